#include "app/connections/ReconnectSheet.h"

#include "app/base/ReconnectPromptModel.h"
#include "app/base/TextStyles.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SheetPage.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"

#include <QLabel>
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
    connect(close, &QPushButton::clicked, this, &ReconnectSheet::reject);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });

    Column{
        withSymbol("exclamationmark.triangle", heading),
        m_name,
        m_message,
        Row{m_progress, st, edit, close, m_retry},
    }
        .margins(Space::pt20)
        .spacing(14)
        .attachTo(this);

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

void ReconnectSheet::setConnecting(bool connecting)
{
    m_progress->setVisible(connecting);
    m_retry->setEnabled(!connecting);
}

void ReconnectSheet::reject()
{
    if (m_onClose)
        m_onClose();
    QDialog::reject();
}

ReconnectSheet *ReconnectSheet::over(ReconnectPromptModel *prompt, QWidget *parent)
{
    const QPointer<ReconnectPromptModel> model(prompt);
    const auto answer = [model](void (ReconnectPromptModel::*answer)()) {
        return [model, answer] {
            if (model)
                (model->*answer)();
        };
    };
    auto *sheet = new ReconnectSheet(prompt->connectionName(), prompt->message(), prompt->isConnecting(),
                                     answer(&ReconnectPromptModel::retry), answer(&ReconnectPromptModel::edit),
                                     answer(&ReconnectPromptModel::close), parent);
    connect(prompt, &ReconnectPromptModel::changed, sheet, [sheet, prompt] {
        sheet->setConnectionName(prompt->connectionName());
        sheet->setMessage(prompt->message());
        sheet->setConnecting(prompt->isConnecting());
    });
    return sheet;
}

} // namespace pelidor
