/*
 * Edits a connection as a draft held by ConnectionSheetModel, with the widgets serving only as its
 * view. User input goes into the draft through editDraft(), and the model's changed signal leads
 * to refresh(), which writes the whole draft back into the widgets. That round trip ends because
 * the handlers either listen to signals that only user input sends or compare with the draft
 * before editing. A second model runs the connection test, and its signals lead to the same
 * refresh(). Saving may first ask about open work, and the saved signal closes the sheet; stored
 * secrets are requested on first show.
 */
#include "app/connections/ConnectionSheet.h"

#include "app/base/DisconnectGuard.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/connections/TestConnectionModel.h"
#include "app/connections/TestConnectionResultsStrip.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "app/kit/Divider.h"
#include "app/kit/EnvironmentBadge.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SegmentedPicker.h"
#include "app/kit/SheetPage.h"
#include "app/kit/ShowText.h"
#include "app/kit/TextTone.h"
#include "core/models/HexColor.h"
#include "core/util/LongText.h"
#include "core/workspace/ConnectionsManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

// The dynamic property under which each swatch carries its colour text; makeAppearanceSection()
// writes it and swatchColor() reads it.
const char *const swatchColorProperty = "colorHex";

// A swatch's face: its colour, or the accent colour for "Default" and a text that does not parse.
QColor swatchFill(const std::optional<QString> &colorHex, const QPalette &palette)
{
    if (const std::optional<RGBAColor> parsed = colorHex ? HexColor::parse(*colorHex) : std::nullopt)
        return QColor::fromRgbF(float(parsed->red), float(parsed->green), float(parsed->blue), float(parsed->alpha));
    return palette.color(QPalette::Highlight);
}

// A field that shares its row with a fixed-width one takes the width left over, so the row fits
// the sheet's fixed width whatever the font.
void fillRest(QLineEdit *field)
{
    // Ignored makes the layout disregard the field's own size hint, which grows with the font, and
    // stretch it over what is left. The minimum keeps it from shrinking to nothing.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    field->setMinimumWidth(60);
}

// Inside a section's frame.
constexpr Space sectionPadding = Space::pt10;

} // namespace

// The "Default" swatch never gets the property, so an invalid variant means no colour. This keeps
// it distinct from a swatch with an empty text.
std::optional<QString> ConnectionSheet::swatchColor(const QWidget *swatch)
{
    const QVariant color = swatch->property(swatchColorProperty);
    return color.isValid() ? std::optional(color.toString()) : std::nullopt;
}

const QStringList &ConnectionSheet::colorPalette()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // order here is the order of the swatches in the row.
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
    // The sheet does not grow with its content; the sections scroll vertically between fixed
    // edges, while the test results and the footer stay outside the scroll area and in view.
    setFixedSize(480, 620);
    setWindowTitle(m_model->isEditing() ? QStringLiteral("Edit Connection") : QStringLiteral("New Connection"));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal scrolling, a row wider than the sheet would be cut off. This is why the
    // paired fields go through fillRest().
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(Column{makeURLSection(), makeConnectionSection(), makeAppearanceSection(), makeSSHSection(), st}
                          .margins(Space::pt12)
                          .emerge());

    m_strip = new TestConnectionResultsStrip(m_testModel);
    m_stripDivider = divider();

    Column{grow(scroll), divider(), m_strip, m_stripDivider, makeFooter()}.spacing(0).attachTo(this);
    // The tunnel's longer labels keep a column of their own: sharing it would squeeze the user
    // field beside the fixed-width password field out of the sheet's fixed width.
    alignLabelColumns({m_connectionForm, m_appearanceForm});

    // Connected only after the sections are built, since refresh() uses their widgets unchecked.
    // The closing call to refresh() fills them for the first time.
    connect(m_model, &ConnectionSheetModel::changed, this, &ConnectionSheet::refresh);
    // accept() ends in done(), so a successful save also cancels a test that is still running.
    connect(m_model, &ConnectionSheetModel::saved, this, &QDialog::accept);
    connect(m_testModel, &TestConnectionModel::stagesChanged, this, &ConnectionSheet::refresh);
    connect(m_testModel, &TestConnectionModel::runningChanged, this, &ConnectionSheet::refresh);
    refresh();
}

ConnectionSheet::~ConnectionSheet() = default;

// Binds a line edit to one text member of the draft, chosen by a pointer to member, so that each
// field needs no handler of its own. The name is both object name and accessible name.
QLineEdit *ConnectionSheet::makeField(const QString &name, QString ConnectionDraft::*field, bool masked)
{
    QLineEdit *edit = liftLengthLimit(new QLineEdit(this));
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    // textEdited is sent for typing but not for setText(), so a refresh that rewrites the field
    // does not come back as an edit.
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString &text) { m_model->editDraft([&](ConnectionDraft &d) { d.*field = text; }); });
    return edit;
}

// Secrets sit one level deeper, in the draft's secretValues, which a pointer to a ConnectionDraft
// member cannot reach. Hence this twin of makeField(), which also masks the text in every case.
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
    m_url = liftLengthLimit(new QLineEdit);
    m_url->setObjectName(QStringLiteral("url"));
    m_url->setAccessibleName(QStringLiteral("From URL"));
    m_url->setPlaceholderText(QStringLiteral("postgresql://user@host:5432/db"));
    // The filter sees Return and loss of focus before the field does; eventFilter() turns both
    // into calls on the model.
    m_url->installEventFilter(this);
    // Typing only hands the text to the model. Return and leaving the field are reported
    // separately, through submitURL() and finishURLEditing().
    connect(m_url, &QLineEdit::textEdited, m_model, &ConnectionSheetModel::setURLText);
    m_urlRejected = new QLabel(QStringLiteral("Not a postgresql:// URL"));
    m_urlRejected->setObjectName(QStringLiteral("urlRejected"));
    m_urlRejected->setFont(TextStyles::callout(font()));
    setTextColor(m_urlRejected, TextStyles::red());

    auto *section = new QGroupBox(QStringLiteral("From URL"));
    Column{m_url, m_urlRejected}.margins(sectionPadding).attachTo(section);
    return section;
}

QWidget *ConnectionSheet::makeConnectionSection()
{
    m_name = makeField(QStringLiteral("Name"), &ConnectionDraft::name);
    m_name->setPlaceholderText(QStringLiteral("Optional"));
    m_host = makeField(QStringLiteral("Host"), &ConnectionDraft::host);
    m_port = makeField(QStringLiteral("Port"), &ConnectionDraft::portText);
    // The port's width is fixed and the host takes the remainder; the user and password pair
    // further down divides its row the same way.
    m_port->setFixedWidth(110);
    fillRest(m_host);
    m_database = makeField(QStringLiteral("Database"), &ConnectionDraft::database);
    m_user = makeField(QStringLiteral("User"), &ConnectionDraft::user);
    m_password = makeSecretField(QStringLiteral("Password"), &SecretValues::dbPassword);
    m_password->setFixedWidth(180);
    fillRest(m_user);

    m_tls = new QComboBox;
    m_tls->setObjectName(QStringLiteral("TLS"));
    m_tls->setAccessibleName(QStringLiteral("TLS"));
    // Each item carries its mode as data. Both the handler and refresh() go by that data and not
    // by position, so items can be reordered freely.
    m_tls->addItem(QStringLiteral("Disable"), int(TLSMode::Disable));
    m_tls->addItem(QStringLiteral("Prefer"), int(TLSMode::Prefer));
    m_tls->addItem(QStringLiteral("Require"), int(TLSMode::Require));
    // activated is sent only when the user picks an item, not when refresh() sets the index.
    connect(m_tls, &QComboBox::activated, this, [this](int index) {
        const auto mode = TLSMode(m_tls->itemData(index).toInt());
        m_model->editDraft([&](ConnectionDraft &d) { d.tlsMode = mode; });
    });

    // The second field of a row, named by a label of its own.
    const auto named = [](const QString &name, QWidget *field) {
        auto *label = new QLabel(name);
        label->setTextFormat(Qt::PlainText);
        // The form layout labels just the first field of a row; the buddy ties this extra label to
        // the second one for accessibility tools.
        label->setBuddy(field);
        return label;
    };
    auto *section = new QGroupBox(QStringLiteral("Connection"));
    m_connectionForm =
        Form{
            {QStringLiteral("Name"), m_name},
            {QStringLiteral("Host"),
             Row{grow(m_host), divider(Qt::Vertical), named(QStringLiteral("Port"), m_port), m_port}.spacing(
                 Space::pt12)},
            {QStringLiteral("Database"), m_database},
            {QStringLiteral("User"),
             Row{grow(m_user), divider(Qt::Vertical), named(QStringLiteral("Password"), m_password), m_password}.spacing(
                 Space::pt12)},
            {QStringLiteral("TLS"), m_tls},
        }
            .margins(sectionPadding)
            .attachTo(section);
    return section;
}

QWidget *ConnectionSheet::makeAppearanceSection()
{
    QList<std::pair<QString, int>> tags;
    // The tag's number becomes the button's id in the group, which lets the handler cast an id
    // back to a tag and lets refresh() find the button to check.
    for (const EnvironmentTag tag : allEnvironmentTags)
        tags.append({EnvironmentBadge::title(tag), int(tag)});
    const SegmentedPicker environment = segmentedPicker(QStringLiteral("Environment"), tags, SegmentWidth::Fill);
    environment.row->setObjectName(QStringLiteral("Environment"));
    m_environment = environment.group;
    // Segments and boxes also follow the draft; only a change it does not have yet is an edit.
    connect(m_environment, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A switch toggles two buttons, the one going off and the one going on, and only the
        // latter counts. When refresh() checks a segment the draft already has that tag, so the
        // comparison stops a loop.
        if (checked && EnvironmentTag(id) != m_model->draft().environmentTag)
            m_model->editDraft([&](ConnectionDraft &d) { d.environmentTag = EnvironmentTag(id); });
    });

    auto *swatches = new QWidget;
    QHBoxLayout *swatchRow = Row{}.spacing(Space::pt6).attachTo(swatches);
    // The absent colour comes first, so the row holds "Default" followed by the nine palette
    // colours, ten swatches in all.
    QList<std::optional<QString>> colors{std::nullopt};
    for (const QString &color : colorPalette())
        colors.append(color);
    for (const std::optional<QString> &color : colors) {
        ColorDot *swatch = colorDot(Qt::transparent, 16, this);
        swatch->setObjectName(QStringLiteral("colorSwatch"));
        swatch->setClickable(true);
        // "Default" is left without the property on purpose, as swatchColor() reads its absence as
        // no colour.
        if (color)
            swatch->setProperty(swatchColorProperty, *color);
        const QString help = color.value_or(QStringLiteral("Default"));
        swatch->setToolTip(help);
        swatch->setAccessibleName(help);
        // The colour is captured by value because the loop variable is gone when the click comes.
        // For "Default" the click stores an absent colour in the draft.
        connect(swatch, &QAbstractButton::clicked, this,
                [this, color] { m_model->editDraft([&](ConnectionDraft &d) { d.colorHex = color; }); });
        m_swatches.append(swatch);
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);

    auto *section = new QGroupBox(QStringLiteral("Appearance"));
    m_appearanceForm =
        Form{{environment.row}, {QStringLiteral("Color"), swatches}}.margins(sectionPadding).attachTo(section);
    return section;
}

QWidget *ConnectionSheet::makeSSHSection()
{
    m_useSSH = new QCheckBox(QStringLiteral("Connect over SSH"));
    m_useSSH->setObjectName(QStringLiteral("Connect over SSH"));
    // toggled also fires when refresh() sets the box, so only a value that differs from the draft
    // is taken as an edit.
    connect(m_useSSH, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_model->draft().useSSH)
            m_model->editDraft([&](ConnectionDraft &d) { d.useSSH = on; });
    });

    m_sshHost = makeField(QStringLiteral("SSH Host"), &ConnectionDraft::sshHost);
    m_sshPort = makeField(QStringLiteral("SSH Port"), &ConnectionDraft::sshPortText);
    m_sshUser = makeField(QStringLiteral("SSH User"), &ConnectionDraft::sshUser);
    m_sshAuth = new QComboBox;
    m_sshAuth->setObjectName(QStringLiteral("Authentication"));
    m_sshAuth->setAccessibleName(QStringLiteral("Authentication"));
    // As with TLS, the choice itself is stored as item data, and lookups do not depend on the
    // order of the list.
    for (const SSHAuthChoice choice : allSSHAuthChoices)
        m_sshAuth->addItem(displayName(choice), int(choice));
    connect(m_sshAuth, &QComboBox::activated, this, [this](int index) {
        const auto choice = SSHAuthChoice(m_sshAuth->itemData(index).toInt());
        m_model->editDraft([&](ConnectionDraft &d) { d.sshAuth = choice; });
    });
    m_keyPath = makeField(QStringLiteral("Key File"), &ConnectionDraft::sshKeyPath);
    m_keyPath->setPlaceholderText(QStringLiteral("~/.ssh/id_ed25519"));
    m_browse = sheetButton(QStringLiteral("Browse…"));
    connect(m_browse, &QPushButton::clicked, this, &ConnectionSheet::chooseKeyFile);
    // The path field and its button are wrapped in one widget so that refresh() can show or hide
    // them as a single form row.
    m_keyFileRow = Row{grow(m_keyPath), m_browse}.spacing(Space::pt6).emerge();
    m_keyPassphrase = makeSecretField(QStringLiteral("Key Passphrase"), &SecretValues::sshKeyPassphrase);
    m_sshPassword = makeSecretField(QStringLiteral("SSH Password"), &SecretValues::sshPassword);
    m_automaticNote = secondaryLabel(QStringLiteral(
                                         "Tries: ssh-agent → ~/.ssh/config identity → default keys → password"),
                                     TextStyles::callout(font()));
    m_automaticNote->setWordWrap(true);

    // A container of their own lets the SSH fields disappear with one call when the box is off,
    // leaving only the checkbox in the section.
    m_sshFields = new QWidget;
    m_sshForm =
        Form{
            {QStringLiteral("SSH Host"), m_sshHost},         {QStringLiteral("SSH Port"), m_sshPort},
            {QStringLiteral("SSH User"), m_sshUser},         {QStringLiteral("Authentication"), m_sshAuth},
            {QStringLiteral("Key File"), m_keyFileRow},      {QStringLiteral("Key Passphrase"), m_keyPassphrase},
            {QStringLiteral("SSH Password"), m_sshPassword}, {m_automaticNote},
        }
            .attachTo(m_sshFields);

    auto *section = new QGroupBox;
    Column{m_useSSH, m_sshFields}.margins(sectionPadding).attachTo(section);
    return section;
}

QWidget *ConnectionSheet::makeFooter()
{
    m_test = sheetButton(QStringLiteral("Test Connection"));
    connect(m_test, &QPushButton::clicked, this, &ConnectionSheet::runTest);
    m_progress = busyIndicator(BusySize::Small, this);
    m_progress->setObjectName(QStringLiteral("testProgress"));
    m_progress->setAccessibleName(QStringLiteral("Testing the connection"));
    m_stop = sheetButton(QStringLiteral("Stop"));
    connect(m_stop, &QPushButton::clicked, m_testModel, &TestConnectionModel::cancel);
    // The message takes the free width between the test controls and the closing buttons and wraps
    // there, so a long error does not push the buttons out of the sheet.
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("footerMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(TextStyles::callout(font()));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_cancel = sheetButton(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(m_model->confirmTitle());
    // Return in an ordinary field presses this button, and so goes through saveAfterAsking() like
    // a click. The URL field is the exception, because eventFilter() consumes the key there.
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &ConnectionSheet::saveAfterAsking);

    return Row{m_test, m_progress, m_stop, grow(m_message), m_cancel, m_confirm}.margins(Space::pt12).emerge(this);
}

// Brings all widgets in line with the two models and keeps no state of its own, so it can run
// after any change. It must not edit the draft, or it would set itself off again through the
// changed signal.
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
        // Keeps the combo box silent while its index is set from the draft; the blocker's scope
        // ends right after, so later picks by the user are reported again.
        const QSignalBlocker blocker(m_tls);
        m_tls->setCurrentIndex(m_tls->findData(int(draft.tlsMode)));
    }
    // button() returns null for an id the group does not have, in which case the selection is left
    // as it is.
    if (QAbstractButton *segment = m_environment->button(int(draft.environmentTag)))
        segment->setChecked(true);
    for (ColorDot *swatch : std::as_const(m_swatches)) {
        const std::optional<QString> color = swatchColor(swatch);
        // The ring compares texts, with an absent colour matching "Default". A draft colour that
        // is not in the palette rings no swatch.
        swatch->setRinged(color == draft.colorHex);
        // The fill is computed anew each time because "Default" takes the palette's highlight
        // colour.
        swatch->setColor(swatchFill(color, palette()));
    }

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
    // The choice decides the rows: KeyFile shows the key file and its passphrase, Password shows
    // the SSH password alone, and Automatic shows the passphrase, the password and the note on the
    // order tried. With any other choice all four rows are hidden. setRowVisible() takes the row's
    // label along with the field.
    m_sshForm->setRowVisible(m_keyFileRow, auth == SSHAuthChoice::KeyFile);
    m_sshForm->setRowVisible(m_keyPassphrase, auth == SSHAuthChoice::KeyFile || auth == SSHAuthChoice::Automatic);
    m_sshForm->setRowVisible(m_sshPassword, auth == SSHAuthChoice::Password || auth == SSHAuthChoice::Automatic);
    // A secret the keyring did not give shows that saving keeps it.
    const auto placeholder = [this](SecretKind kind, const QString &otherwise) {
        // An unread secret leaves its field empty, which would otherwise look as if none had been
        // saved; the placeholder tells the two cases apart.
        return m_model->isUnread(kind) ? QStringLiteral("Kept as saved") : otherwise;
    };
    m_password->setPlaceholderText(placeholder(SecretKind::DbPassword, QString()));
    m_keyPassphrase->setPlaceholderText(placeholder(SecretKind::SshKeyPassphrase, QStringLiteral("Optional")));
    m_sshPassword->setPlaceholderText(placeholder(SecretKind::SshPassword, auth == SSHAuthChoice::Automatic
                                                                               ? QStringLiteral("Optional fallback")
                                                                               : QString()));
    m_sshForm->setRowVisible(m_automaticNote, auth == SSHAuthChoice::Automatic);

    // The strip and the divider under it appear together once there are stages, so an untested
    // sheet has no doubled line above the footer.
    const bool hasStages = !m_testModel->stages().isEmpty();
    m_strip->setVisible(hasStages);
    m_stripDivider->setVisible(hasStages);
    const bool testing = m_testModel->isRunning();
    // A running test blocks a second one; the button comes back when the run ends and the draft
    // can be tested.
    m_test->setEnabled(!testing && m_model->canTest());
    m_progress->setVisible(testing);
    m_stop->setVisible(testing);

    const std::optional<ConnectionSheetModel::FooterMessage> message = m_model->footerMessage();
    m_message->setText(message ? shownText(message->text) : QString());
    // The label is reused for errors and plain hints, so the colour is set on both paths and an
    // earlier red does not linger.
    if (message && message->isError)
        setTextColor(m_message, TextStyles::red());
    else
        setTone(m_message, Tone::Secondary);
    m_confirm->setEnabled(m_model->canSave());
}

// Tests the draft as it stands, including values not saved yet. The driver and tuning come from
// the manager, and without one no test starts.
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
    // Hidden entries are shown because keys usually lie in ~/.ssh, whose name begins with a dot.
    request.showHidden = true;
    whenDone(this, m_seams.fileChooser->choose(this, request),
             [](ConnectionSheet &sheet, const std::optional<QString> &path) {
                 // An absent path leaves the draft untouched. A chosen one goes through the model
                 // like typed text and reaches the field by refresh().
                 if (path)
                     sheet.m_model->editDraft([&](ConnectionDraft &d) { d.sshKeyPath = *path; });
             });
}

void ConnectionSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for instance after being hidden, so the flag limits
    // the request to the first time. It is set before the call, so a nested show event would not
    // ask again.
    if (!m_secretsRequested) {
        m_secretsRequested = true;
        m_model->loadStoredSecrets();
    }
}

bool ConnectionSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_url && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Qt reports the main key as Return and the keypad's as Enter. Returning true consumes the
        // press; passed on, it would reach the dialog and press the default button, saving the
        // connection instead of just taking over the URL.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_model->submitURL();
            return true;
        }
    }
    // The user leaves the field; a context menu or another window taking the keyboard for a
    // while is no leaving: the user comes back to the caret where it was.
    if (watched == m_url && event->type() == QEvent::FocusOut) {
        // Unlike Return, this event is passed on afterwards: the line edit needs it to hide its
        // caret and finish its own handling.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_model->finishURLEditing();
    }
    return QDialog::eventFilter(watched, event);
}

// Puts the question about open work in front of the model's save(). The sheet does not close here
// but when the model sends saved, so it stays open if the user declines.
void ConnectionSheet::saveAfterAsking()
{
    // Saving a connected connection disconnects it: its open transactions are not rolled back
    // unasked. A new connection has nothing open.
    if (!m_model->isEditing() || !m_manager || m_model->isSaving() || !m_model->canSave()) {
        // No question is asked when there is nothing to lose or when the save could not go ahead
        // anyway; the call is simply passed to the model.
        m_model->save();
        return;
    }
    // The guard looks up the connection by the draft's id, so the question concerns the saved
    // connection being edited, and the Save route is passed to say what prompted it.
    whenDone(this,
             DisconnectGuard::confirm(*m_manager, m_model->draft().id, m_seams, this, DisconnectGuard::Route::Save),
             [](ConnectionSheet &sheet, bool agreed) {
                 if (agreed)
                     sheet.m_model->save();
             });
}

// Saving, "Cancel", Escape and closing the window all pass through here, which makes it the one
// place to stop a running test before the dialog is hidden.
void ConnectionSheet::done(int result)
{
    m_testModel->cancel();
    QDialog::done(result);
}

} // namespace pelidor
