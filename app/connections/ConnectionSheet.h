#pragma once

#include "app/base/AppSeams.h"
#include "core/models/ConnectionConfig.h"
#include "core/models/ConnectionDraft.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
class ColorDot;
class Divider;
} // namespace kit

class ConnectionSheetModel;
class ConnectionsManager;
class TestConnectionModel;
class TestConnectionResultsStrip;

// The sheet that adds a saved connection (no record given) or edits one: the form with its
// "From URL" field, the connection test and the save. The form's rules live in
// ConnectionSheetModel and the test in TestConnectionModel; this widget shows them and passes
// the user's edits on. It closes itself (accept) when a save succeeded, and rejects on "Cancel"
// or Escape; closing it abandons a running test.
class ConnectionSheet : public QDialog
{
    Q_OBJECT
public:
    ConnectionSheet(ConnectionsManager *manager, std::optional<ConnectionConfig> existing, AppSeams seams,
                    QWidget *parent = nullptr);
    ~ConnectionSheet() override;

    ConnectionSheetModel *model() const { return m_model; }
    TestConnectionModel *testModel() const { return m_testModel; }

    // The colours offered besides "Default", in their order.
    static const QStringList &colorPalette();
    // The colour swatches, "Default" first, and the colour text a swatch stands for (none for
    // "Default").
    const QList<kit::ColorDot *> &swatches() const { return m_swatches; }
    static std::optional<QString> swatchColor(const QWidget *swatch);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeURLSection();
    QWidget *makeConnectionSection();
    QWidget *makeAppearanceSection();
    QWidget *makeSSHSection();
    QWidget *makeFooter();
    QLineEdit *makeField(const QString &name, QString ConnectionDraft::*field, bool masked = false);
    QLineEdit *makeSecretField(const QString &name, QString SecretValues::*field);
    void refresh();
    void runTest();
    // Saves once DisconnectGuard agrees (saving disconnects the connection).
    void saveAfterAsking();
    void chooseKeyFile();

    QPointer<ConnectionsManager> m_manager;
    AppSeams m_seams;
    ConnectionSheetModel *m_model;
    TestConnectionModel *m_testModel;
    bool m_secretsRequested = false;

    QLineEdit *m_url = nullptr;
    QLabel *m_urlRejected = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_database = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QComboBox *m_tls = nullptr;
    QButtonGroup *m_environment = nullptr;
    QList<kit::ColorDot *> m_swatches;
    QCheckBox *m_useSSH = nullptr;
    QWidget *m_sshFields = nullptr;
    QFormLayout *m_connectionForm = nullptr;
    QFormLayout *m_appearanceForm = nullptr;
    QFormLayout *m_sshForm = nullptr;
    QLineEdit *m_sshHost = nullptr;
    QLineEdit *m_sshPort = nullptr;
    QLineEdit *m_sshUser = nullptr;
    QComboBox *m_sshAuth = nullptr;
    QWidget *m_keyFileRow = nullptr;
    QLineEdit *m_keyPath = nullptr;
    QPushButton *m_browse = nullptr;
    QLineEdit *m_keyPassphrase = nullptr;
    QLineEdit *m_sshPassword = nullptr;
    QLabel *m_automaticNote = nullptr;
    TestConnectionResultsStrip *m_strip = nullptr;
    kit::Divider *m_stripDivider = nullptr;
    QPushButton *m_test = nullptr;
    kit::BusyIndicator *m_progress = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace pelidor
