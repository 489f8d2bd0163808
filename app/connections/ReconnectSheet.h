#pragma once

#include "core/models/SecretValues.h"
#include "core/persistence/SecretKind.h"

#include <QDialog>
#include <QList>

#include <functional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class ReconnectPromptModel;

// The prompt shown when the selected connection failed: its name, the failure's message and
// "Edit…", "Close" (Escape) and "Retry" (Return, disabled while an attempt runs). A plain view:
// each button calls its callback and the host decides; the host updates the prompt in place.
// When the host asks for secrets to be typed (a connect that went without saved ones), masked
// fields named as in the connection sheet ("Password", "SSH Password", "Key Passphrase") and a
// note below the message take them; every edit is handed to `onTyped`.
class ReconnectSheet : public QDialog
{
    Q_OBJECT
public:
    ReconnectSheet(QString connectionName, QString message, bool isConnecting, std::function<void()> onRetry,
                   std::function<void()> onEdit, std::function<void()> onClose, QWidget *parent = nullptr);
    ~ReconnectSheet() override;

    // A sheet that shows the window's prompt and follows it; its buttons answer through it.
    static ReconnectSheet *over(ReconnectPromptModel *prompt, QWidget *parent = nullptr);

    void setConnectionName(const QString &name);
    void setMessage(const QString &message);
    void setConnecting(bool connecting);
    // The secret fields shown (none hides them and the note), and what they hold.
    void setSecretsToType(const QList<SecretKind> &kinds, const QString &note, const SecretValues &typed);
    void setOnTyped(std::function<void(const SecretValues &)> onTyped) { m_onTyped = std::move(onTyped); }

    // Escape and closing the window are "Close".
    void reject() override;

private:
    std::function<void()> m_onRetry;
    std::function<void()> m_onEdit;
    std::function<void()> m_onClose;
    std::function<void(const SecretValues &)> m_onTyped;
    QLabel *m_name;
    QLabel *m_message;
    QWidget *m_secrets = nullptr;
    QFormLayout *m_secretsForm = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_sshPassword = nullptr;
    QLineEdit *m_keyPassphrase = nullptr;
    QLabel *m_typingNote = nullptr;
    SecretValues m_typed;
    kit::BusyIndicator *m_progress = nullptr;
    QPushButton *m_retry;
};

} // namespace pelidor
