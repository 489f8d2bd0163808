#include "app/connections/ReconnectSheet.h"

#include "app/base/ReconnectPromptModel.h"
#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

ReconnectSheet::ReconnectSheet(QString connectionName, QString message, bool isConnecting,
                               std::function<void()> onRetry, std::function<void()> onEdit,
                               std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_onRetry(std::move(onRetry))
    , m_onEdit(std::move(onEdit))
    , m_onClose(std::move(onClose))
    , m_name(new QLabel(this))
    , m_message(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setObjectName(QStringLiteral("reconnectSheet"));
    setWindowTitle(QStringLiteral("Connection Failed"));
    setFixedWidth(420);

    auto *title = new QWidget(this);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(title);
    icon->setObjectName(QStringLiteral("exclamationmark.triangle"));
    const QFont titleFont = TextStyles::title3(font());
    const int iconSize = QFontMetrics(titleFont).height();
    icon->setPixmap(systemSymbol("exclamationmark.triangle").pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    auto *heading = new QLabel(QStringLiteral("Connection Failed"), title);
    heading->setFont(titleFont);
    titleRow->addWidget(icon);
    titleRow->addWidget(heading, 1);

    m_name->setObjectName(QStringLiteral("connectionName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(TextStyles::headline(font()));
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(TextStyles::callout(font()));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    TextStyles::setTextColor(m_message, TextStyles::red());

    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 10);
    auto *edit = new QPushButton(QStringLiteral("Edit…"), this);
    edit->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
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
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_progress);
    buttons->addStretch(1);
    buttons->addWidget(edit);
    buttons->addWidget(close);
    buttons->addWidget(m_retry);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(14);
    root->addWidget(title);
    root->addWidget(m_name);
    root->addWidget(m_message);
    root->addLayout(buttons);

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
    m_message->setText(message);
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
