#include "app/connections/ConnectionSheet.h"

#include "app/base/LiftLengthLimit.h"
#include "app/base/WhenDone.h"
#include "app/base/TextStyles.h"
#include "app/connections/ColorSwatchButton.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/connections/TestConnectionModel.h"
#include "app/connections/TestConnectionResultsStrip.h"
#include "core/workspace/ConnectionsManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

QFrame *divider(QWidget *parent, QFrame::Shape shape = QFrame::HLine)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Writes the text only when it differs, so a field the user is typing in keeps its cursor.
void showText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

// A field that shares its row with a fixed-width one takes the width left over, so the row fits
// the sheet's fixed width whatever the font.
void fillRest(QLineEdit *field)
{
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    field->setMinimumWidth(60);
}

QPushButton *plainButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

const QStringList &ConnectionSheet::colorPalette()
{
    static const QStringList colors{
        QStringLiteral("#E5484D"), QStringLiteral("#F76B15"), QStringLiteral("#FFB224"),
        QStringLiteral("#46A758"), QStringLiteral("#12A594"), QStringLiteral("#0091FF"),
        QStringLiteral("#6E56CF"), QStringLiteral("#E93D82"), QStringLiteral("#8D8D8D"),
    };
    return colors;
}

ConnectionSheet::ConnectionSheet(ConnectionsManager *manager, std::optional<ConnectionConfig> existing, AppSeams seams,
                                 QWidget *parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_seams(std::move(seams))
    , m_model(new ConnectionSheetModel(manager, std::move(existing), this))
    , m_testModel(new TestConnectionModel(this))
{
    setFixedSize(480, 620);
    setWindowTitle(m_model->isEditing() ? QStringLiteral("Edit Connection") : QStringLiteral("New Connection"));

    auto *form = new QWidget;
    auto *sections = new QVBoxLayout(form);
    sections->addWidget(makeURLSection());
    sections->addWidget(makeConnectionSection());
    sections->addWidget(makeAppearanceSection());
    sections->addWidget(makeSSHSection());
    sections->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);

    m_strip = new TestConnectionResultsStrip(m_testModel, this);
    m_stripDivider = divider(this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll, 1);
    root->addWidget(divider(this));
    root->addWidget(m_strip);
    root->addWidget(m_stripDivider);
    root->addWidget(makeFooter());

    connect(m_model, &ConnectionSheetModel::changed, this, &ConnectionSheet::refresh);
    connect(m_model, &ConnectionSheetModel::saved, this, &QDialog::accept);
    connect(m_testModel, &TestConnectionModel::stagesChanged, this, &ConnectionSheet::refresh);
    connect(m_testModel, &TestConnectionModel::runningChanged, this, &ConnectionSheet::refresh);
    refresh();
}

ConnectionSheet::~ConnectionSheet() = default;

QLineEdit *ConnectionSheet::makeField(const QString &name, QString ConnectionDraft::*field, bool masked)
{
    QLineEdit *edit = liftLengthLimit(new QLineEdit(this));
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString &text) { m_model->editDraft([&](ConnectionDraft &d) { d.*field = text; }); });
    return edit;
}

QLineEdit *ConnectionSheet::makeSecretField(const QString &name, QString SecretValues::*field)
{
    QLineEdit *edit = liftLengthLimit(new QLineEdit(this));
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    edit->setEchoMode(QLineEdit::Password);
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        m_model->editDraft([&](ConnectionDraft &d) { d.secretValues.*field = text; });
    });
    return edit;
}

QWidget *ConnectionSheet::makeURLSection()
{
    auto *section = new QGroupBox(QStringLiteral("From URL"), this);
    auto *layout = new QVBoxLayout(section);
    m_url = liftLengthLimit(new QLineEdit(section));
    m_url->setObjectName(QStringLiteral("url"));
    m_url->setAccessibleName(QStringLiteral("From URL"));
    m_url->setPlaceholderText(QStringLiteral("postgresql://user@host:5432/db"));
    m_url->installEventFilter(this);
    connect(m_url, &QLineEdit::textEdited, m_model, &ConnectionSheetModel::setURLText);
    m_urlRejected = new QLabel(QStringLiteral("Not a postgresql:// URL"), section);
    m_urlRejected->setObjectName(QStringLiteral("urlRejected"));
    m_urlRejected->setFont(TextStyles::callout(font()));
    TextStyles::setTextColor(m_urlRejected, TextStyles::red());
    layout->addWidget(m_url);
    layout->addWidget(m_urlRejected);
    return section;
}

QWidget *ConnectionSheet::makeConnectionSection()
{
    auto *section = new QGroupBox(QStringLiteral("Connection"), this);
    auto *layout = new QFormLayout(section);

    m_name = makeField(QStringLiteral("Name"), &ConnectionDraft::name);
    m_name->setPlaceholderText(QStringLiteral("Optional"));
    layout->addRow(QStringLiteral("Name"), m_name);

    m_host = makeField(QStringLiteral("Host"), &ConnectionDraft::host);
    m_port = makeField(QStringLiteral("Port"), &ConnectionDraft::portText);
    m_port->setFixedWidth(110);
    fillRest(m_host);
    auto *hostRow = new QHBoxLayout;
    hostRow->setSpacing(12);
    hostRow->addWidget(m_host, 1);
    hostRow->addWidget(divider(section, QFrame::VLine));
    hostRow->addWidget(new QLabel(QStringLiteral("Port"), section));
    hostRow->addWidget(m_port);
    layout->addRow(QStringLiteral("Host"), hostRow);

    m_database = makeField(QStringLiteral("Database"), &ConnectionDraft::database);
    layout->addRow(QStringLiteral("Database"), m_database);

    m_user = makeField(QStringLiteral("User"), &ConnectionDraft::user);
    m_password = makeSecretField(QStringLiteral("Password"), &SecretValues::dbPassword);
    m_password->setFixedWidth(180);
    fillRest(m_user);
    auto *userRow = new QHBoxLayout;
    userRow->setSpacing(12);
    userRow->addWidget(m_user, 1);
    userRow->addWidget(divider(section, QFrame::VLine));
    userRow->addWidget(new QLabel(QStringLiteral("Password"), section));
    userRow->addWidget(m_password);
    layout->addRow(QStringLiteral("User"), userRow);

    m_tls = new QComboBox(section);
    m_tls->setObjectName(QStringLiteral("TLS"));
    m_tls->setAccessibleName(QStringLiteral("TLS"));
    m_tls->addItem(QStringLiteral("Disable"), int(TLSMode::Disable));
    m_tls->addItem(QStringLiteral("Prefer"), int(TLSMode::Prefer));
    m_tls->addItem(QStringLiteral("Require"), int(TLSMode::Require));
    connect(m_tls, &QComboBox::activated, this, [this](int index) {
        const auto mode = TLSMode(m_tls->itemData(index).toInt());
        m_model->editDraft([&](ConnectionDraft &d) { d.tlsMode = mode; });
    });
    layout->addRow(QStringLiteral("TLS"), m_tls);
    return section;
}

QWidget *ConnectionSheet::makeAppearanceSection()
{
    auto *section = new QGroupBox(QStringLiteral("Appearance"), this);
    auto *layout = new QFormLayout(section);

    auto *segments = new QWidget(section);
    segments->setObjectName(QStringLiteral("Environment"));
    segments->setAccessibleName(QStringLiteral("Environment"));
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_environment = new QButtonGroup(this);
    m_environment->setExclusive(true);
    for (const EnvironmentTag tag : allEnvironmentTags) {
        static const char *const titles[] = {"LOCAL", "DEV", "STAGING", "PROD"};
        auto *segment = new QToolButton(segments);
        segment->setText(QString::fromLatin1(titles[int(tag)]));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_environment->addButton(segment, int(tag));
        segmentRow->addWidget(segment);
    }
    // Segments and boxes also follow the draft; only a change it does not have yet is an edit.
    connect(m_environment, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && EnvironmentTag(id) != m_model->draft().environmentTag)
            m_model->editDraft([&](ConnectionDraft &d) { d.environmentTag = EnvironmentTag(id); });
    });
    layout->addRow(segments);

    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    QList<std::optional<QString>> colors{std::nullopt};
    for (const QString &color : colorPalette())
        colors.append(color);
    for (const std::optional<QString> &color : colors) {
        auto *swatch = new ColorSwatchButton(color, section);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, color] { m_model->editDraft([&](ConnectionDraft &d) { d.colorHex = color; }); });
        m_swatches.append(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    layout->addRow(QStringLiteral("Color"), swatches);
    return section;
}

QWidget *ConnectionSheet::makeSSHSection()
{
    auto *section = new QGroupBox(this);
    auto *layout = new QVBoxLayout(section);
    m_useSSH = new QCheckBox(QStringLiteral("Connect over SSH"), section);
    m_useSSH->setObjectName(QStringLiteral("Connect over SSH"));
    connect(m_useSSH, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_model->draft().useSSH)
            m_model->editDraft([&](ConnectionDraft &d) { d.useSSH = on; });
    });
    layout->addWidget(m_useSSH);

    m_sshFields = new QWidget(section);
    m_sshForm = new QFormLayout(m_sshFields);
    m_sshForm->setContentsMargins(0, 0, 0, 0);
    m_sshHost = makeField(QStringLiteral("SSH Host"), &ConnectionDraft::sshHost);
    m_sshPort = makeField(QStringLiteral("SSH Port"), &ConnectionDraft::sshPortText);
    m_sshUser = makeField(QStringLiteral("SSH User"), &ConnectionDraft::sshUser);
    m_sshForm->addRow(QStringLiteral("SSH Host"), m_sshHost);
    m_sshForm->addRow(QStringLiteral("SSH Port"), m_sshPort);
    m_sshForm->addRow(QStringLiteral("SSH User"), m_sshUser);

    m_sshAuth = new QComboBox(m_sshFields);
    m_sshAuth->setObjectName(QStringLiteral("Authentication"));
    m_sshAuth->setAccessibleName(QStringLiteral("Authentication"));
    for (const SSHAuthChoice choice : allSSHAuthChoices)
        m_sshAuth->addItem(displayName(choice), int(choice));
    connect(m_sshAuth, &QComboBox::activated, this, [this](int index) {
        const auto choice = SSHAuthChoice(m_sshAuth->itemData(index).toInt());
        m_model->editDraft([&](ConnectionDraft &d) { d.sshAuth = choice; });
    });
    m_sshForm->addRow(QStringLiteral("Authentication"), m_sshAuth);

    m_keyFileRow = new QWidget(m_sshFields);
    auto *keyRow = new QHBoxLayout(m_keyFileRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    m_keyPath = makeField(QStringLiteral("Key File"), &ConnectionDraft::sshKeyPath);
    m_keyPath->setPlaceholderText(QStringLiteral("~/.ssh/id_ed25519"));
    m_browse = plainButton(QStringLiteral("Browse…"), m_keyFileRow);
    connect(m_browse, &QPushButton::clicked, this, &ConnectionSheet::chooseKeyFile);
    keyRow->addWidget(m_keyPath, 1);
    keyRow->addWidget(m_browse);
    m_sshForm->addRow(QStringLiteral("Key File"), m_keyFileRow);

    m_keyPassphrase = makeSecretField(QStringLiteral("Key Passphrase"), &SecretValues::sshKeyPassphrase);
    m_keyPassphrase->setPlaceholderText(QStringLiteral("Optional"));
    m_sshForm->addRow(QStringLiteral("Key Passphrase"), m_keyPassphrase);
    m_sshPassword = makeSecretField(QStringLiteral("SSH Password"), &SecretValues::sshPassword);
    m_sshForm->addRow(QStringLiteral("SSH Password"), m_sshPassword);

    m_automaticNote = new QLabel(QStringLiteral("Tries: ssh-agent → ~/.ssh/config identity → default keys → password"),
                                 m_sshFields);
    m_automaticNote->setWordWrap(true);
    m_automaticNote->setFont(TextStyles::callout(font()));
    TextStyles::setTextColor(m_automaticNote, TextStyles::secondaryText(m_automaticNote->palette()));
    m_sshForm->addRow(m_automaticNote);

    layout->addWidget(m_sshFields);
    return section;
}

QWidget *ConnectionSheet::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);

    m_test = plainButton(QStringLiteral("Test Connection"), footer);
    connect(m_test, &QPushButton::clicked, this, &ConnectionSheet::runTest);
    m_progress = new QProgressBar(footer);
    m_progress->setObjectName(QStringLiteral("testProgress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 10);
    m_stop = plainButton(QStringLiteral("Stop"), footer);
    connect(m_stop, &QPushButton::clicked, m_testModel, &TestConnectionModel::cancel);
    m_message = new QLabel(footer);
    m_message->setObjectName(QStringLiteral("footerMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(TextStyles::callout(font()));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_cancel = plainButton(QStringLiteral("Cancel"), footer);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(m_model->confirmTitle(), footer);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, m_model, &ConnectionSheetModel::save);

    row->addWidget(m_test);
    row->addWidget(m_progress);
    row->addWidget(m_stop);
    row->addWidget(m_message, 1);
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
    return footer;
}

void ConnectionSheet::refresh()
{
    const ConnectionDraft &draft = m_model->draft();
    showText(m_url, m_model->urlText());
    m_urlRejected->setVisible(m_model->urlRejected());
    showText(m_name, draft.name);
    showText(m_host, draft.host);
    showText(m_port, draft.portText);
    showText(m_database, draft.database);
    showText(m_user, draft.user);
    showText(m_password, draft.secretValues.dbPassword);
    {
        const QSignalBlocker blocker(m_tls);
        m_tls->setCurrentIndex(m_tls->findData(int(draft.tlsMode)));
    }
    if (QAbstractButton *segment = m_environment->button(int(draft.environmentTag)))
        segment->setChecked(true);
    for (ColorSwatchButton *swatch : std::as_const(m_swatches))
        swatch->setRinged(swatch->colorHex() == draft.colorHex);

    m_useSSH->setChecked(draft.useSSH);
    m_sshFields->setVisible(draft.useSSH);
    showText(m_sshHost, draft.sshHost);
    showText(m_sshPort, draft.sshPortText);
    showText(m_sshUser, draft.sshUser);
    {
        const QSignalBlocker blocker(m_sshAuth);
        m_sshAuth->setCurrentIndex(m_sshAuth->findData(int(draft.sshAuth)));
    }
    showText(m_keyPath, draft.sshKeyPath);
    showText(m_keyPassphrase, draft.secretValues.sshKeyPassphrase);
    showText(m_sshPassword, draft.secretValues.sshPassword);
    const SSHAuthChoice auth = draft.sshAuth;
    m_sshForm->setRowVisible(m_keyFileRow, auth == SSHAuthChoice::KeyFile);
    m_sshForm->setRowVisible(m_keyPassphrase, auth == SSHAuthChoice::KeyFile || auth == SSHAuthChoice::Automatic);
    m_sshForm->setRowVisible(m_sshPassword, auth == SSHAuthChoice::Password || auth == SSHAuthChoice::Automatic);
    m_sshPassword->setPlaceholderText(auth == SSHAuthChoice::Automatic ? QStringLiteral("Optional fallback")
                                                                       : QString());
    m_sshForm->setRowVisible(m_automaticNote, auth == SSHAuthChoice::Automatic);

    const bool hasStages = !m_testModel->stages().isEmpty();
    m_strip->setVisible(hasStages);
    m_stripDivider->setVisible(hasStages);
    const bool testing = m_testModel->isRunning();
    m_test->setEnabled(!testing && m_model->canTest());
    m_progress->setVisible(testing);
    m_stop->setVisible(testing);

    const std::optional<ConnectionSheetModel::FooterMessage> message = m_model->footerMessage();
    m_message->setText(message ? message->text : QString());
    TextStyles::setTextColor(m_message,
                             message && message->isError ? TextStyles::red() : TextStyles::secondaryText(palette()));
    m_confirm->setEnabled(m_model->canSave());
}

void ConnectionSheet::runTest()
{
    if (!m_manager)
        return;
    m_testModel->run(m_model->draft(), m_manager->driver(), m_manager->tuning());
}

void ConnectionSheet::chooseKeyFile()
{
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenFile;
    request.showHidden = true;
    whenDone(this, m_seams.fileChooser->choose(this, request),
             [](ConnectionSheet &sheet, const std::optional<QString> &path) {
                 if (path)
                     sheet.m_model->editDraft([&](ConnectionDraft &d) { d.sshKeyPath = *path; });
             });
}

void ConnectionSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_secretsRequested) {
        m_secretsRequested = true;
        m_model->loadStoredSecrets();
    }
}

bool ConnectionSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_url && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_model->submitURL();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ConnectionSheet::done(int result)
{
    m_testModel->cancel();
    QDialog::done(result);
}

} // namespace pelidor
