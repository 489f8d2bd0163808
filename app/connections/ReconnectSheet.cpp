/*
 * Builds the dialog that shows a failed connection with Retry, Edit and Close, plus password
 * fields that stay hidden until setSecretsToType names the kinds to ask for. The dialog decides
 * nothing itself: clicks and typing go out through callbacks, and new content comes in through the
 * setters. Retry and Edit leave it open, so its owner has to close it, while Close goes through
 * reject. The function over wires both directions to a ReconnectPromptModel, whose changed signal
 * refreshes the whole sheet.
 */
#include "app/connections/ReconnectSheet.h"

#include "app/base/ReconnectPromptModel.h"
#include "app/base/TextStyles.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SheetPage.h"
#include "app/kit/SymbolLabel.h"
#include "app/base/LiftLengthLimit.h"
#include "app/kit/ShowText.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

ReconnectSheet::ReconnectSheet(QString connectionName, QString message, bool isConnecting,
                               std::function<void()> onRetry, std::function<void()> onEdit,
                               std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_onRetry(std::move(onRetry))
    , m_onEdit(std::move(onEdit))
    , m_onClose(std::move(onClose))
    , m_name(new QLabel)
    , m_message(new QLabel)
    , m_retry(sheetButton(QStringLiteral("Retry")))
{
    setObjectName(QStringLiteral("reconnectSheet"));
    setWindowTitle(QStringLiteral("Connection Failed"));
    setFixedWidth(420);

    auto *heading = new QLabel(QStringLiteral("Connection Failed"));
    heading->setFont(TextStyles::title3(font()));

    m_name->setObjectName(QStringLiteral("connectionName"));
    // Plain text here and for the message: by default a QLabel guesses the format, so a name or
    // error containing tags could be rendered as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(TextStyles::headline(font()));
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(TextStyles::callout(font()));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextColor(m_message, TextStyles::red());

    m_progress = busyIndicator(BusySize::Small, this);
    m_progress->setAccessibleName(QStringLiteral("Connecting"));
    QPushButton *edit = sheetButton(QStringLiteral("Edit…"));
    QPushButton *close = sheetButton(QStringLiteral("Close"));
    m_retry->setDefault(true);
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit();
    });
    // Escape reaches reject too, so both ways of closing report through m_onClose.
    connect(close, &QPushButton::clicked, this, &ReconnectSheet::reject);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });

    // Secret fields as the connection sheet names them.
    const auto secretField = [this](const QString &name, QString SecretValues::*field) {
        QLineEdit *edit = liftLengthLimit(new QLineEdit(this));
        edit->setObjectName(name);
        edit->setAccessibleName(name);
        edit->setEchoMode(QLineEdit::Password);
        // textEdited follows the user's typing and not a setText, so text set by the program is
        // not reported as typed.
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
            // The field pointer picks one member and the other two keep their values, so the
            // callback gets all three secrets each time, not just the changed one.
            m_typed.*field = text;
            if (m_onTyped)
                m_onTyped(m_typed);
        });
        return edit;
    };
    m_password = secretField(QStringLiteral("Password"), &SecretValues::dbPassword);
    m_sshPassword = secretField(QStringLiteral("SSH Password"), &SecretValues::sshPassword);
    m_keyPassphrase = secretField(QStringLiteral("Key Passphrase"), &SecretValues::sshKeyPassphrase);
    m_typingNote = secondaryLabel(QString(), TextStyles::callout(font()));
    m_typingNote->setObjectName(QStringLiteral("typingNote"));
    m_typingNote->setWordWrap(true);
    m_secrets = new QWidget;
    m_secretsForm =
        Form{
            {QStringLiteral("Password"), m_password},
            {QStringLiteral("SSH Password"), m_sshPassword},
            {QStringLiteral("Key Passphrase"), m_keyPassphrase},
            {m_typingNote},
        }
            .attachTo(m_secrets);
    m_secrets->hide();

    Column{
        withSymbol("exclamationmark.triangle", heading), m_name, m_message, m_secrets,
        Row{m_progress, st, edit, close, m_retry},
    }
        .margins(Space::pt20)
        .spacing(14)
        .attachTo(this);

    // The setters use the labels, the indicator and the Retry button, so they run once those
    // exist.
    setConnectionName(connectionName);
    setMessage(message);
    setConnecting(isConnecting);
}

ReconnectSheet::~ReconnectSheet() = default;

void ReconnectSheet::setConnectionName(const QString &name)
{
    m_name->setText(name);
}

void ReconnectSheet::setMessage(const QString &message)
{
    m_message->setText(shownText(message));
}

// Only Retry is blocked during an attempt; Edit and Close stay usable.
void ReconnectSheet::setConnecting(bool connecting)
{
    m_progress->setVisible(connecting);
    m_retry->setEnabled(!connecting);
}

// Replaces the typed values as a whole, then shows a row for each kind asked for. With only
// SshPassword in `kinds`, the SSH row and the note show and the other two rows are hidden, though
// their fields still receive their text. An empty list hides the whole block, note included.
void ReconnectSheet::setSecretsToType(const QList<SecretKind> &kinds, const QString &note, const SecretValues &typed)
{
    // Set along with the fields, so that the next keystroke in one of them sends the current
    // values of the others.
    m_typed = typed;
    showText(m_password, typed.dbPassword);
    showText(m_sshPassword, typed.sshPassword);
    showText(m_keyPassphrase, typed.sshKeyPassphrase);
    m_secretsForm->setRowVisible(m_password, kinds.contains(SecretKind::DbPassword));
    m_secretsForm->setRowVisible(m_sshPassword, kinds.contains(SecretKind::SshPassword));
    m_secretsForm->setRowVisible(m_keyPassphrase, kinds.contains(SecretKind::SshKeyPassphrase));
    m_typingNote->setText(note);
    m_secrets->setVisible(!kinds.isEmpty());
    // The width is fixed, so only the height follows the rows that came or went.
    adjustSize();
}

void ReconnectSheet::reject()
{
    // The callback may hide the sheet and schedule its deletion, but must not delete it at once:
    // QDialog::reject still runs on it afterwards.
    if (m_onClose)
        m_onClose();
    QDialog::reject();
}

// `prompt` must not be null, as it is read right away. The sheet is returned unopened; showing it
// is up to the caller.
ReconnectSheet *ReconnectSheet::over(ReconnectPromptModel *prompt, QWidget *parent)
{
    const QPointer<ReconnectPromptModel> model(prompt);
    // Wraps a model method as a button callback. The sheet can outlive the model, and a click then
    // does nothing.
    const auto answer = [model](void (ReconnectPromptModel::*answer)()) {
        return [model, answer] {
            if (model)
                (model->*answer)();
        };
    };
    auto *sheet = new ReconnectSheet(prompt->connectionName(), prompt->message(), prompt->isConnecting(),
                                     answer(&ReconnectPromptModel::retry), answer(&ReconnectPromptModel::edit),
                                     answer(&ReconnectPromptModel::close), parent);
    sheet->setSecretsToType(prompt->secretsToType(), prompt->typingNote(), prompt->typed());
    sheet->setOnTyped([model](const SecretValues &typed) {
        if (model)
            model->setTyped(typed);
    });
    // The plain pointer is enough here: Qt drops the connection when either the model or the sheet
    // is destroyed, so the handler cannot run without both.
    connect(prompt, &ReconnectPromptModel::changed, sheet, [sheet, prompt] {
        sheet->setConnectionName(prompt->connectionName());
        sheet->setMessage(prompt->message());
        sheet->setConnecting(prompt->isConnecting());
        sheet->setSecretsToType(prompt->secretsToType(), prompt->typingNote(), prompt->typed());
    });
    return sheet;
}

} // namespace pelidor
