#include "app/connections/ConnectionSheetModel.h"

#include "app/base/WhenDone.h"
#include "core/models/ErrorDescription.h"
#include "core/models/PostgresURLParser.h"
#include "core/workspace/ConnectionsManager.h"

namespace pelidor {

ConnectionSheetModel::ConnectionSheetModel(ConnectionsManager *manager, std::optional<ConnectionConfig> existing,
                                           QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_existing(std::move(existing))
    , m_draft(m_existing ? ConnectionDraft(*m_existing) : ConnectionDraft())
    , m_urlText(m_draft.urlRepresentation())
    , m_lastRenderedURL(m_urlText)
    , m_secretsLoaded(!m_existing)
{}

ConnectionSheetModel::~ConnectionSheetModel() = default;

QString ConnectionSheetModel::confirmTitle() const
{
    return isEditing() ? QStringLiteral("Save") : QStringLiteral("Add");
}

void ConnectionSheetModel::editDraft(const std::function<void(ConnectionDraft &)> &change)
{
    ConnectionDraft draft = m_draft;
    change(draft);
    if (draft == m_draft)
        return;
    // The form changed in another control: the URL field shows the form again, and its next
    // change begins a new edit.
    m_urlEditBase.reset();
    setDraft(std::move(draft));
}

void ConnectionSheetModel::setDraft(ConnectionDraft draft)
{
    if (draft == m_draft)
        return;
    if (!m_secretsLoaded) {
        const SecretValues &before = m_draft.secretValues;
        const SecretValues &after = draft.secretValues;
        m_touchedSecrets.dbPassword |= before.dbPassword != after.dbPassword;
        m_touchedSecrets.sshPassword |= before.sshPassword != after.sshPassword;
        m_touchedSecrets.sshKeyPassphrase |= before.sshKeyPassphrase != after.sshKeyPassphrase;
    }
    m_draft = std::move(draft);
    syncURLFromDraft();
    Q_EMIT changed();
}

void ConnectionSheetModel::syncURLFromDraft()
{
    const QString rendering = m_draft.urlRepresentation();
    if (rendering == m_lastRenderedURL)
        return;
    m_lastRenderedURL = rendering;
    if (m_urlText == rendering)
        return;
    m_urlText = rendering;
    m_urlRejected = false;
}

void ConnectionSheetModel::setURLText(const QString &text)
{
    if (text == m_urlText)
        return;
    if (!m_urlEditBase)
        m_urlEditBase = m_draft;
    m_urlText = text;
    applyURLIfParseable();
    Q_EMIT changed();
}

// Runs for the user's own texts only (the model writes the field without coming here), so even a
// text equal to the form's rendering is read: it may have lost a part the rendering never shows,
// such as a password or an "sslmode".
void ConnectionSheetModel::applyURLIfParseable()
{
    m_urlRejected = false;
    ConnectionDraft applied = m_draft;
    if (!applied.applyURL(m_urlText, m_urlEditBase.value_or(m_draft)))
        return;
    m_lastRenderedURL = applied.urlRepresentation();
    setDraft(std::move(applied));
}

void ConnectionSheetModel::finishURLEditing()
{
    m_urlEditBase.reset();
    // The password of a URL that parsed is in the masked field already; it leaves the URL field
    // now, which then shows the form's own URL. That is `lastRenderedURL`, so it is not parsed
    // back.
    const std::optional<ParsedPostgresURL> parsed = PostgresURLParser::parse(m_urlText);
    if (!parsed || !parsed->password || parsed->password->isEmpty())
        return;
    m_urlText = m_lastRenderedURL;
    Q_EMIT changed();
}

void ConnectionSheetModel::submitURL()
{
    const bool rejected = !m_urlText.isEmpty() && !PostgresURLParser::parse(m_urlText);
    if (rejected != m_urlRejected) {
        m_urlRejected = rejected;
        Q_EMIT changed();
    }
    finishURLEditing();
}

std::optional<ConnectionSheetModel::FooterMessage> ConnectionSheetModel::footerMessage() const
{
    if (const std::optional<QString> problem = m_draft.validationError())
        return FooterMessage{*problem, false};
    if (m_saveError)
        return FooterMessage{*m_saveError, true};
    if (!m_unreadSecrets.isEmpty()) {
        const bool one = m_unreadSecrets.size() == 1;
        // A record of an older file may have saved none.
        const QString kept = m_unreadKnown ? QStringLiteral("Its saved %1 could not be shown; saving keeps %2 unless "
                                                            "you type %3.")
                                                 .arg(secretKindsInWords(m_unreadSecrets),
                                                      one ? QStringLiteral("it") : QStringLiteral("them"),
                                                      one ? QStringLiteral("a new one") : QStringLiteral("new ones"))
                                           : QStringLiteral("Any passwords it saved could not be shown; saving keeps "
                                                            "them unless you type new ones.");
        return FooterMessage{m_unreadReason + QStringLiteral(". ") + kept, false};
    }
    if (!m_missingSecrets.isEmpty()) {
        // Else the empty fields would read as secrets never saved.
        const QString them = m_missingSecrets.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
        return FooterMessage{QStringLiteral("The keyring no longer holds its saved %1; type %2 here to save %2 again.")
                                 .arg(secretKindsInWords(m_missingSecrets), them),
                             false};
    }
    return std::nullopt;
}

void ConnectionSheetModel::loadStoredSecrets()
{
    if (!m_existing || !m_manager)
        return;
    whenDone(this, m_manager->storedSecretValues(m_existing->id),
             [ticket = m_loadTask.start()](ConnectionSheetModel &model, ConnectionsManager::StoredSecrets stored) {
                 if (!model.m_loadTask.isCurrent(ticket))
                     return;
                 model.setUnread(std::move(stored.unread), std::move(stored.unreadReason), stored.unreadKnown);
                 model.m_missingSecrets = std::move(stored.missing);
                 model.applyStoredSecrets(ticket, stored.values);
             });
}

void ConnectionSheetModel::setUnread(QList<SecretKind> kinds, QString reason, bool known)
{
    m_unreadSecrets = std::move(kinds);
    m_unreadReason = std::move(reason);
    m_unreadKnown = known;
    if (m_unreadReason.endsWith(QLatin1Char('.')))
        m_unreadReason.chop(1);
}

void ConnectionSheetModel::applyStoredSecrets(const KeptTask::Ticket &ticket, const SecretValues &stored)
{
    m_loadTask.finish(ticket);
    m_secretsLoaded = true;
    const auto fillUntouched = [this, &stored](SecretValues &secrets) {
        if (!m_touchedSecrets.dbPassword)
            secrets.dbPassword = stored.dbPassword;
        if (!m_touchedSecrets.sshPassword)
            secrets.sshPassword = stored.sshPassword;
        if (!m_touchedSecrets.sshKeyPassphrase)
            secrets.sshKeyPassphrase = stored.sshKeyPassphrase;
    };
    // A URL edit under way gives the stored password back, not the empty one of before.
    if (m_urlEditBase)
        fillUntouched(m_urlEditBase->secretValues);
    ConnectionDraft draft = m_draft;
    fillUntouched(draft.secretValues);
    setDraft(std::move(draft));
    Q_EMIT changed();
}

void ConnectionSheetModel::save()
{
    if (m_saving || !canSave() || !m_manager)
        return;
    std::optional<ConnectionConfig> config = m_draft.makeConfig();
    if (!config)
        return;
    m_saving = true;
    Q_EMIT changed();
    // The manager's save runs to its end even when the model is gone.
    whenDone(
        this, m_manager->save(std::move(*config), m_draft.secretValues, m_unreadSecrets),
        [](ConnectionSheetModel &model) { model.finishSave(std::nullopt); },
        [](ConnectionSheetModel &model, std::exception_ptr failure) { model.finishSave(errorDescription(failure)); });
}

void ConnectionSheetModel::finishSave(std::optional<QString> error)
{
    m_saving = false;
    const bool failed = error.has_value();
    if (failed)
        m_saveError = std::move(error);
    Q_EMIT changed();
    if (!failed)
        Q_EMIT saved();
}

} // namespace pelidor
