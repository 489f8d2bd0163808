#pragma once

#include "app/base/AppSeams.h"
#include "core/driver/ConnectionStateMachine.h"
#include "core/driver/DatabaseConnection.h"
#include "core/models/ConnectionConfig.h"
#include "core/util/KeptTask.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace pelidor {

class ConnectionSheet;
class ConnectionsManager;
class EnvironmentBadge;

namespace kit {
class BusyIndicator;
class ColorDot;
} // namespace kit

// The pane of a selected connection that has no workspace yet: its colour, name and tag, its
// live state with the actions that fit it ("Connect", "Cancel", "Disconnect", "Retry") and
// "Edit…", and a summary of its settings. Everything shown follows the manager, whoever
// changed the state; the record follows the manager's saved copy.
class ConnectionDetailView : public QWidget
{
    Q_OBJECT
public:
    // `onDisconnected` runs when the user disconnects here (the host clears its selection).
    ConnectionDetailView(ConnectionsManager *manager, ConnectionConfig config, std::function<void()> onDisconnected,
                         AppSeams seams, QWidget *parent = nullptr);
    ~ConnectionDetailView() override;

    const ConnectionConfig &config() const { return m_config; }
    void setConfig(ConnectionConfig config);
    // How the live connection's tunnel authenticated, once it has said so.
    const std::optional<QString> &sshAuthDescription() const { return m_sshAuthDescription; }
    // The edit sheet while it is open.
    ConnectionSheet *editSheet() const { return m_editSheet; }

private:
    struct TaskKey {
        QUuid connectionID;
        ConnectionStateMachine::State state;
        friend bool operator==(const TaskKey &, const TaskKey &) = default;
    };

    QWidget *makeHeader();
    QWidget *makeSummary();
    QLabel *makeValue(QWidget *parent);
    void refresh();
    void restartSSHAuthTaskIfKeyChanged();
    void openEditSheet();
    // Disconnects once DisconnectGuard agrees; `endsSelection` also runs `onDisconnected`.
    void disconnectAfterAsking(bool endsSelection);

    QPointer<ConnectionsManager> m_manager;
    ConnectionConfig m_config;
    std::function<void()> m_onDisconnected;
    AppSeams m_seams;
    std::optional<QString> m_sshAuthDescription;
    std::optional<TaskKey> m_taskKey;
    KeptTask m_sshAuthTask;
    QPointer<ConnectionSheet> m_editSheet;

    QWidget *m_header = nullptr;
    kit::ColorDot *m_colorDot = nullptr;
    QLabel *m_title = nullptr;
    EnvironmentBadge *m_badge = nullptr;
    QPushButton *m_connect = nullptr;
    kit::BusyIndicator *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_edit = nullptr;
    kit::ColorDot *m_statusDot = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_host = nullptr;
    QLabel *m_database = nullptr;
    QLabel *m_user = nullptr;
    QLabel *m_tls = nullptr;
    QLabel *m_ssh = nullptr;
    QLabel *m_sshAuth = nullptr;
    QGridLayout *m_summary = nullptr;
};

} // namespace pelidor
