#pragma once

#include "app/sidebar/DestructiveAction.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace pelidor {

class ConnectionWorkspace;

// A drop or truncation chosen from an object's menu while it waits for its typed confirmation,
// and the error of the last one that failed until its alert is closed. A confirmed action runs
// in a task that holds this weakly and runs to its end.
class DestructiveConfirmation final : public QObject
{
    Q_OBJECT
public:
    explicit DestructiveConfirmation(ConnectionWorkspace *workspace, QObject *parent = nullptr);

    const std::optional<DestructiveAction> &pending() const { return m_pending; }
    // The action waits for its confirmation, in place of any other, once what the workspace's
    // views hold typed is staged; a value refused there asks nothing.
    void ask(DestructiveAction action);
    // The confirmation was answered: confirming clears the pending action, then runs it.
    void confirm();
    void cancel();
    // Whether the confirmation warns of a production connection (read when it is asked).
    bool isProduction() const;
    // The error text of the last drop or truncation that failed, until the alert is closed.
    const std::optional<QString> &error() const { return m_error; }
    void clearError();

Q_SIGNALS:
    void pendingChanged();
    void errorChanged();

private:
    void setError(std::optional<QString> error);

    QPointer<ConnectionWorkspace> m_workspace;
    std::optional<DestructiveAction> m_pending;
    std::optional<QString> m_error;
};

} // namespace pelidor
