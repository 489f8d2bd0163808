#pragma once

#include "core/models/SecretValues.h"
#include "core/persistence/SecretKind.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace pelidor {

class AppRoot;

// What the connection-failure prompt shows and does, owned by the window that presents it:
// the failed connection's name (its host when unnamed), the failure text, whether a connect is
// under way (the prompt then shows progress and refuses Retry), and its three answers. The
// window keeps one per prompt and replaces the text in place when the connection fails again.
// When the failed attempt went without saved secrets the keyring did not give (or with secrets
// typed here that did not do), the prompt offers a field for each: what is typed there is sent
// by the next Retry in their place, for that connect only, and never saved.
class ReconnectPromptModel : public QObject
{
    Q_OBJECT
public:
    ReconnectPromptModel(AppRoot *root, const QUuid &connectionID, QString message, bool isConnecting,
                         QObject *parent = nullptr);

    const QUuid &connectionID() const { return m_connectionID; }
    // Re-read on every call: a renamed connection shows its new name; a deleted one the empty text.
    QString connectionName() const;
    const QString &message() const { return m_message; }
    bool isConnecting() const { return m_isConnecting; }

    void setMessage(const QString &message);
    void setConnecting(bool connecting);

    // The secrets the user may type for the next attempt (ConnectionsManager::secretsToType),
    // read anew on every call; and the words that ask for them, empty without any.
    QList<SecretKind> secretsToType() const;
    QString typingNote() const;
    const SecretValues &typed() const { return m_typed; }
    void setTyped(const SecretValues &typed);

    // Connects again, with the secrets typed for it (then cleared); the prompt stays up until
    // the connection succeeds or fails again.
    void retry();
    // Ask the window to close the prompt and open the connection editor, or only to close it.
    void edit();
    void close();

Q_SIGNALS:
    void changed();
    void editRequested();
    void closeRequested();

private:
    AppRoot *m_root;
    QUuid m_connectionID;
    QString m_message;
    bool m_isConnecting;
    SecretValues m_typed;
};

} // namespace pelidor
