#pragma once

#include "app/app/AppSeams.h"
#include "core/driver/ConnectionStateMachine.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QWidget;

namespace pelidor {

class ConnectionSheet;
class ConnectionsManager;
class ReconnectSheet;

// Decides when the reconnect prompt of a window shows, and carries out its buttons. It follows
// the state of the window's selected connection: a failure opens the prompt (or replaces its
// message when it is open), a successful connect closes it, other states change nothing. The
// state found when a connection becomes selected counts as a change; the one current when the
// host is made does not.
class ReconnectPromptHost : public QObject
{
    Q_OBJECT
public:
    struct Prompt {
        QUuid connectionID;
        QString message;
        friend bool operator==(const Prompt &, const Prompt &) = default;
    };

    // The prompt and the edit sheet it opens are window-modal sheets of `window`.
    ReconnectPromptHost(ConnectionsManager *manager, AppSeams seams, QWidget *window,
                        std::optional<QUuid> selected = std::nullopt);
    ~ReconnectPromptHost() override;

    void setSelectedConnection(std::optional<QUuid> id);

    const std::optional<Prompt> &prompt() const { return m_prompt; }
    ReconnectSheet *sheet() const { return m_sheet; }
    // The connection sheet that "Edit…" opened, while it is open.
    ConnectionSheet *editSheet() const { return m_editSheet; }

    // The saved name, else the saved host; empty for a connection that no longer exists.
    QString connectionName(const QUuid &id) const;

Q_SIGNALS:
    void promptChanged();

private:
    std::optional<ConnectionStateMachine::State> selectedState() const;
    void selectedStateMayHaveChanged();
    void setPrompt(std::optional<Prompt> prompt);
    void retry();
    void edit();
    bool isConnecting() const;

    QPointer<ConnectionsManager> m_manager;
    AppSeams m_seams;
    QPointer<QWidget> m_window;
    std::optional<QUuid> m_selected;
    std::optional<ConnectionStateMachine::State> m_lastSelectedState;
    std::optional<Prompt> m_prompt;
    QPointer<ReconnectSheet> m_sheet;
    QPointer<ConnectionSheet> m_editSheet;
};

} // namespace pelidor
