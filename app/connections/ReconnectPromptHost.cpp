/*
 * Turns state changes of the window's selected connection into a window-modal reconnect sheet, and
 * that sheet's buttons into calls on the manager. A change arrives through the manager's signal or
 * a new selection, is compared with the last state seen, and may reach setPrompt, which creates,
 * updates or drops the sheet. Retry leaves the sheet open and waits for the next state; edit
 * replaces it with a ConnectionSheet.
 */
#include "app/connections/ReconnectPromptHost.h"

#include "app/connections/ConnectionSheet.h"
#include "app/connections/ReconnectSheet.h"
#include "core/workspace/ConnectionsManager.h"

namespace pelidor {

using Kind = ConnectionStateMachine::State::Kind;

ReconnectPromptHost::ReconnectPromptHost(ConnectionsManager *manager, AppSeams seams, QWidget *window,
                                         std::optional<QUuid> selected)
    : QObject(window)
    , m_manager(manager)
    , m_seams(std::move(seams))
    , m_window(window)
    , m_selected(selected)
{
    m_lastSelectedState = selectedState();
    QObject::connect(manager, &ConnectionsManager::stateChanged, this, [this](const QUuid &id) {
        if (id == m_selected)
            selectedStateMayHaveChanged();
    });
}

ReconnectPromptHost::~ReconnectPromptHost()
{
    // The sheet is a child of the window, yet its callbacks capture this host, so it must not
    // outlive the host. The QPointer is null when the window deleted the sheet first.
    delete m_sheet;
}

void ReconnectPromptHost::setSelectedConnection(std::optional<QUuid> id)
{
    if (id == m_selected)
        return;
    m_selected = id;
    selectedStateMayHaveChanged();
}

QString ReconnectPromptHost::connectionName(const QUuid &id) const
{
    const std::optional<ConnectionConfig> config = m_manager ? m_manager->connection(id) : std::nullopt;
    if (!config)
        return {};
    return config->name.isEmpty() ? config->host : config->name;
}

std::optional<ConnectionStateMachine::State> ReconnectPromptHost::selectedState() const
{
    if (!m_selected || !m_manager)
        return std::nullopt;
    return m_manager->state(*m_selected);
}

bool ReconnectPromptHost::isConnecting() const
{
    const std::optional<ConnectionStateMachine::State> state = selectedState();
    return state && (state->kind() == Kind::Connecting || state->kind() == Kind::Reconnecting);
}

void ReconnectPromptHost::selectedStateMayHaveChanged()
{
    const std::optional<ConnectionStateMachine::State> state = selectedState();
    // A prompt the user closed stays closed while the same state is reported again.
    if (state == m_lastSelectedState)
        return;
    m_lastSelectedState = state;
    // Comes before setPrompt, which returns early for an equal prompt: when a retry fails with the
    // same message, this call is what enables Retry again.
    if (m_sheet)
        m_sheet->setConnecting(isConnecting());
    if (!state)
        return;
    if (state->kind() == Kind::Failed)
        setPrompt(Prompt{*m_selected, state->failureMessage()});
    else if (state->kind() == Kind::Connected)
        setPrompt(std::nullopt);
}

void ReconnectPromptHost::setPrompt(std::optional<Prompt> prompt)
{
    if (prompt == m_prompt)
        return;
    const bool sameConnection = prompt && m_prompt && prompt->connectionID == m_prompt->connectionID;
    m_prompt = std::move(prompt);
    // Deletion is deferred because this can run inside the sheet's own Close or Edit click, which
    // still uses the sheet afterwards. The pointer is cleared first so that the block below builds
    // a new sheet for another connection.
    if (m_sheet && !sameConnection) {
        ReconnectSheet *closing = m_sheet;
        m_sheet = nullptr;
        closing->hide();
        closing->deleteLater();
    }
    if (m_prompt) {
        if (m_sheet) {
            m_sheet->setMessage(m_prompt->message);
        } else {
            m_sheet = new ReconnectSheet(
                connectionName(m_prompt->connectionID), m_prompt->message, isConnecting(), [this] { retry(); },
                [this] { edit(); }, [this] { setPrompt(std::nullopt); }, m_window);
            m_sheet->setWindowModality(Qt::WindowModal);
            m_sheet->open();
        }
    }
    Q_EMIT promptChanged();
}

void ReconnectPromptHost::retry()
{
    if (m_prompt && m_manager)
        m_manager->connect(m_prompt->connectionID);
}

void ReconnectPromptHost::edit()
{
    if (!m_prompt)
        return;
    // Copied because setPrompt empties m_prompt.
    const QUuid id = m_prompt->connectionID;
    setPrompt(std::nullopt);
    const std::optional<ConnectionConfig> config = m_manager ? m_manager->connection(id) : std::nullopt;
    if (!config || m_editSheet)
        return;
    m_editSheet = new ConnectionSheet(m_manager, *config, m_seams, m_window);
    // Closing deletes the sheet, which nulls m_editSheet and so lets a later edit open a new one.
    m_editSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editSheet->setWindowModality(Qt::WindowModal);
    m_editSheet->open();
}

} // namespace pelidor
