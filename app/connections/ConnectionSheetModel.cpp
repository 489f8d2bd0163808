#include "app/connections/ConnectionSheetModel.h"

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
    m_urlText = text;
    applyURLIfParseable();
    Q_EMIT changed();
}

void ConnectionSheetModel::applyURLIfParseable()
{
    if (m_urlText == m_lastRenderedURL)
        return;
    m_urlRejected = false;
    const std::optional<ParsedPostgresURL> parsed = PostgresURLParser::parse(m_urlText);
    ConnectionDraft applied = m_draft;
    if (!parsed || !applied.applyURL(m_urlText))
        return;
    m_lastRenderedURL = applied.urlRepresentation();
    setDraft(std::move(applied));
    // The password a URL carries lands in the masked field and leaves the URL field.
    if (parsed->password && !parsed->password->isEmpty())
        m_urlText = m_lastRenderedURL;
}

void ConnectionSheetModel::submitURL()
{
    const bool rejected = !m_urlText.isEmpty() && !PostgresURLParser::parse(m_urlText);
    if (rejected == m_urlRejected)
        return;
    m_urlRejected = rejected;
    Q_EMIT changed();
}

std::optional<ConnectionSheetModel::FooterMessage> ConnectionSheetModel::footerMessage() const
{
    if (const std::optional<QString> problem = m_draft.validationError())
        return FooterMessage{*problem, false};
    if (m_saveError)
        return FooterMessage{*m_saveError, true};
    return std::nullopt;
}

void ConnectionSheetModel::loadStoredSecrets()
{
    if (!m_existing || !m_manager)
        return;
    runLoad(QPointer(this), m_loadTask.start(), m_manager, m_existing->id);
}

QCoro::Task<> ConnectionSheetModel::runLoad(QPointer<ConnectionSheetModel> self, KeptTask::Ticket ticket,
                                            QPointer<ConnectionsManager> manager, QUuid id)
{
    const SecretValues stored = co_await manager->storedSecretValues(id);
    if (!self || !self->m_loadTask.isCurrent(ticket))
        co_return;
    self->m_loadTask.finish(ticket);
    const TouchedSecrets touched = self->m_touchedSecrets;
    self->m_secretsLoaded = true;
    ConnectionDraft draft = self->m_draft;
    if (!touched.dbPassword)
        draft.secretValues.dbPassword = stored.dbPassword;
    if (!touched.sshPassword)
        draft.secretValues.sshPassword = stored.sshPassword;
    if (!touched.sshKeyPassphrase)
        draft.secretValues.sshKeyPassphrase = stored.sshKeyPassphrase;
    self->setDraft(std::move(draft));
    Q_EMIT self->changed();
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
    runSave(QPointer(this), m_manager, std::move(*config), m_draft.secretValues);
}

QCoro::Task<> ConnectionSheetModel::runSave(QPointer<ConnectionSheetModel> self, QPointer<ConnectionsManager> manager,
                                            ConnectionConfig config, SecretValues secrets)
{
    std::exception_ptr failure;
    try {
        co_await manager->save(std::move(config), std::move(secrets));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->m_saving = false;
    if (failure)
        self->m_saveError = errorDescription(failure);
    Q_EMIT self->changed();
    if (!failure)
        Q_EMIT self->saved();
}

} // namespace pelidor
