#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class ReconnectPromptModel;

// The prompt shown when the selected connection failed: its name, the failure's message and
// "Edit…", "Close" (Escape) and "Retry" (Return, disabled while an attempt runs). A plain view:
// each button calls its callback and the host decides; the host updates the prompt in place.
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

    // Escape and closing the window are "Close".
    void reject() override;

private:
    std::function<void()> m_onRetry;
    std::function<void()> m_onEdit;
    std::function<void()> m_onClose;
    QLabel *m_name;
    QLabel *m_message;
    kit::BusyIndicator *m_progress = nullptr;
    QPushButton *m_retry;
};

} // namespace pelidor
