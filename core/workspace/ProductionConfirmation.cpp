/*
 * Decides whether data-changing work may start and builds the texts shown to the user. A TagReader
 * supplies the tag whenever it is called, stepFor() turns it into a step, and the two coroutines
 * ask, tell or go ahead by that step. The tag is read both before a question and after its answer,
 * since the connection can change while the coroutine is suspended. The question builders only
 * compose text and leave the asking to their caller.
 */
#include "core/workspace/ProductionConfirmation.h"

#include "core/ddl/TableDraft.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QFileInfo>
#include <QPointer>

namespace pelidor::ProductionConfirmation {

namespace {

// Every question opens with the tag's warning line.
QString tagged(const QString &text)
{
    return taggedWarning() + QLatin1Char(' ') + text;
}

ProductionQuestion persistQuestion(QString title, QString text)
{
    return {std::move(title), tagged(text), QStringLiteral("Persist")};
}

} // namespace

Step stepFor(const std::optional<EnvironmentTag> &tag)
{
    if (!tag)
        return Step::Refuse;
    return *tag == EnvironmentTag::Production ? Step::Ask : Step::Proceed;
}

TagReader tagOf(const ConnectionWorkspace *workspace)
{
    // The guarded pointer lets the reader be kept longer than the workspace. A null workspace
    // reads like a destroyed one: no tag, which stepFor() turns into a refusal.
    return [workspace = QPointer(workspace)]() -> std::optional<EnvironmentTag> {
        if (!workspace)
            return std::nullopt;
        return workspace->environmentTag();
    };
}

// The parameters are taken by value so that they live in the coroutine's frame. References could
// dangle once the coroutine suspends at the question.
QCoro::Task<bool> confirm(TagReader tagNow, ProductionQuestion question, Ask ask, Tell tell)
{
    switch (stepFor(tagNow())) {
    case Step::Proceed:
        co_return true;
    case Step::Refuse:
        tell(refusal());
        co_return false;
    case Step::Ask:
        break;
    }
    const bool confirmed = co_await ask(std::move(question));
    if (!confirmed)
        co_return false;
    // The answer was given for a connection that may have gone while the question was open.
    if (!tagNow()) {
        tell(refusal());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> confirmEveryTime(TagReader tagNow, ProductionQuestion question, Ask ask, Tell tell)
{
    // The tag is read again once the question is answered: the answer was given for a connection
    // that may have gone, or been tagged production, while the question was open. Tagged
    // production since, it is asked again, now with the tag's warning.
    bool asked = false;
    bool warned = false;
    for (;;) {
        // For example, under another tag the first round shows the plain question. If the tag is
        // Production by the time of the answer, the second round asks with the warning, and the
        // third returns true. A tag gone in between ends in the refusal, even after a yes.
        const Step step = stepFor(tagNow());
        if (step == Step::Refuse) {
            tell(refusal());
            co_return false;
        }
        const bool warns = step == Step::Ask;
        // A yes counts unless it was given without the warning and the tag now calls for one. A
        // yes given with the warning stands even if the tag has since changed to something else,
        // so there are at most two questions.
        if (asked && (warned || !warns))
            co_return true;
        // A fresh copy is taken each round. Adding the warning to the original, or moving it away,
        // would spoil the text for a second round.
        ProductionQuestion shown = question;
        if (warns)
            shown.text = tagged(shown.text);
        if (!co_await ask(std::move(shown)))
            co_return false;
        asked = true;
        warned = warns;
    }
}

ProductionQuestion runQuestion(qint64 statementCount)
{
    return {QStringLiteral("Run against a production database?"),
            tagged(QString::number(statementCount)
                   + QStringLiteral(" statement(s) in this run can modify data or schema.")),
            QStringLiteral("Run")};
}

ProductionQuestion resultPersistQuestion(qint64 editCount)
{
    return persistQuestion(QStringLiteral("Persist to a production database?"),
                           QString::number(editCount) + QStringLiteral(" staged result edit(s) will be written."));
}

ProductionQuestion tablePersistQuestion(qint64 changeCount, const TableIdentifier &table)
{
    return persistQuestion(QStringLiteral("Persist to a production database?"),
                           QString::number(changeCount) + QStringLiteral(" staged change(s) will be written to ")
                               + nameForDisplay(table.displayName()) + QLatin1Char('.'));
}

ProductionQuestion structurePersistQuestion(const TableDraft &draft)
{
    return persistQuestion(QStringLiteral("Run DDL on a production database?"),
                           QString::number(draft.changeCount())
                               + QStringLiteral(" staged structure change(s) will run against ")
                               + nameForDisplay(draft.identifier().displayName()) + QLatin1Char('.'));
}

ProductionQuestion importQuestion(const QString &fileName, const QString &targetDisplayName)
{
    return {QStringLiteral("Import into a production database?"),
            tagged(fileName + QStringLiteral(" will be imported into ") + targetDisplayName + QLatin1Char('.')),
            QStringLiteral("Import")};
}

ProductionQuestion restoreQuestion(const std::optional<QString> &dumpFile, const QString &database)
{
    // Only the last part of the path is shown: /data/shop.dump appears as shop.dump.
    const QString dump = dumpFile ? QFileInfo(*dumpFile).fileName() : QStringLiteral("The dump");
    // The last value sets proceedIsDestructive, which the other questions leave false.
    return {QStringLiteral("Restore into a production database?"),
            tagged(dump + QStringLiteral(" will be restored into ") + nameForDisplay(database) + QLatin1Char('.')),
            QStringLiteral("Restore"), true};
}

// The text carries no production warning, because confirmEveryTime() puts it in front when the tag
// calls for it; adding it here too would show it twice. The row count appears only for FirstRows
// and is ignored for the other reasons.
ProductionQuestion exportRerunQuestion(qint64 heldRows, RerunReason reason)
{
    QString held;
    switch (reason) {
    case RerunReason::FirstRows:
        held = QStringLiteral("This tab holds only the first %1 rows of the result").arg(heldRows);
        break;
    case RerunReason::CutValues:
        held = QStringLiteral("Values of this result are cut in the tab");
        break;
    case RerunReason::PersistedEdits:
        held = QStringLiteral("Rows of this result were changed by edits persisted from the tab");
        break;
    }
    return {QStringLiteral("Run the statement again?"),
            held
                + QStringLiteral(", so exporting it runs the statement again, in full, on this tab's session. The "
                                 "statement may change data: running it again may change it again."),
            QStringLiteral("Run Again and Export")};
}

ProductionRefusal refusal()
{
    return {QStringLiteral("The connection is gone"),
            QStringLiteral("Nothing was run or written: the connection this work belongs to is no longer open, so "
                           "whether it is tagged Production cannot be checked.")};
}

QString taggedWarning()
{
    return QStringLiteral("This connection is tagged Production.");
}

} // namespace pelidor::ProductionConfirmation
