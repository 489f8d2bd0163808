// The settings a SQL tab's session keeps in fixed forms, told in its log: a statement that would
// set one away from its form is refused before it is sent; one changed where no statement's words
// showed it is told once it was put back, after that statement (or at the start of the next run,
// when no run's statement changed it); defaults the session changed as it opened are told at the
// first run on it.

#include "core/workspace/SQLEditorStore.h"

#include "core/util/LongText.h"

namespace pelidor {

using Kind = SQLStatementOutcome::Kind;

namespace {

QString valueText(const KeptSetting &setting)
{
    return setting.value ? quotedValue(*setting.value) : QStringLiteral("a value known only as it runs");
}

} // namespace

bool SQLEditorStore::refuseKeptSettingChange(const RunStatement &statement, const DatabaseConnection &session)
{
    const QList<KeptSetting> away = session.keptSettingsChangedBy(statement.text);
    if (away.isEmpty())
        return false;
    QStringList changes, kept;
    for (const KeptSetting &setting : away) {
        changes.append(setting.name + QStringLiteral(" to ") + valueText(setting));
        kept.append(setting.kept);
    }
    appendMessage(statement.range,
                  Kind::error(QStringLiteral("not run: it would set %1; this tab keeps %2, so that the values it "
                                             "copies, exports and writes back read the same in any session")
                                  .arg(changes.join(QStringLiteral(" and ")), kept.join(QStringLiteral(" and ")))),
                  0);
    if (statement.range)
        setErrorHighlight(SQLErrorHighlight{*statement.range, std::nullopt, ++m_highlightGeneration});
    return true;
}

void SQLEditorStore::tellKeptSettingsChangedAtStart(const DatabaseConnection &session)
{
    if (!std::exchange(m_keptSettingsAtStartUntold, false))
        return;
    for (const KeptSetting &setting : session.keptSettingsChangedAtStart()) {
        appendMessage(std::nullopt,
                      Kind::info(QStringLiteral("this session's default %1 is %2; this tab keeps %3")
                                     .arg(setting.name, valueText(setting), setting.kept)),
                      0);
    }
}

QCoro::Task<> SQLEditorStore::tellKeptSettingsPutBack(QPointer<SQLEditorStore> self,
                                                      std::shared_ptr<DatabaseConnection> session,
                                                      std::optional<UTF16Range> range, qint64 generation)
{
    if (!self || self->m_session != session)
        co_return;
    const QList<KeptSetting> putBack = co_await session->keptSettingsPutBack();
    // Told even when a newer run has started meanwhile: it was put back all the same.
    if (!self || self->m_session != session)
        co_return;
    if (self->m_runGeneration != generation)
        range.reset();
    for (const KeptSetting &setting : putBack) {
        self->appendMessage(range,
                            Kind::info(QStringLiteral("%1 was found set to %2 on the server and was put back: this "
                                                      "tab keeps %3")
                                           .arg(setting.name, valueText(setting), setting.kept)),
                            0);
    }
}

} // namespace pelidor
