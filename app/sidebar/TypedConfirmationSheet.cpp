#include "app/sidebar/TypedConfirmationSheet.h"

#include "app/base/LiftLengthLimit.h"
#include "app/kit/PlainLabel.h"
#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ProductionConfirmation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

QLabel *wrappedLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

TypedConfirmationSheet::TypedConfirmationSheet(const QString &title, const QString &message, const QString &objectName,
                                               const QString &confirmTitle, bool isProduction,
                                               std::function<void()> onConfirm, std::function<void()> onCancel,
                                               const AppFonts &fonts, QWidget *parent)
    : QDialog(parent)
    , m_objectName(objectName)
    , m_onConfirm(std::move(onConfirm))
    , m_onCancel(std::move(onCancel))
    , m_field(liftLengthLimit(new QLineEdit(this)))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_confirm(new QPushButton(confirmTitle, this))
{
    setWindowTitle(title);
    setMinimumWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    QLabel *titleLabel = wrappedLabel(title, fonts.uiSemibold, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    layout->addWidget(titleLabel);
    QLabel *messageLabel = wrappedLabel(message, fonts.ui, this);
    messageLabel->setObjectName(QStringLiteral("message"));
    TextStyles::setTextColor(messageLabel, TextStyles::secondaryText(palette()));
    layout->addWidget(messageLabel);

    if (isProduction) {
        auto *warning = new QWidget(this);
        warning->setObjectName(QStringLiteral("productionWarning"));
        auto *row = new QHBoxLayout(warning);
        row->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(warning);
        icon->setObjectName(QStringLiteral("exclamationmark.triangle.fill"));
        const int iconSize = QFontMetrics(fonts.ui).height();
        icon->setPixmap(systemSymbol("exclamationmark.triangle.fill", TextStyles::red())
                            .pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
        QLabel *text = wrappedLabel(ProductionConfirmation::taggedWarning(), fonts.ui, warning);
        TextStyles::setTextColor(text, TextStyles::red());
        row->addWidget(icon);
        row->addWidget(text, 1);
        layout->addWidget(warning);
    }

    m_field->setFont(fonts.mono);
    // The name as shown; what is typed is compared with the name itself.
    const QString prompt = QStringLiteral("Type “") + nameForDisplay(objectName) + QStringLiteral("” to confirm");
    m_field->setPlaceholderText(prompt);
    // A screen reader does not read a placeholder: the prompt is the field's name too.
    m_field->setAccessibleName(prompt);
    layout->addWidget(m_field);

    // Return is handled in keyPressEvent, so neither button is a default that a disabled
    // confirm button would hand the key to.
    m_cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(false);
    m_confirm->setEnabled(false);
    QPalette destructive = m_confirm->palette();
    destructive.setColor(QPalette::ButtonText, TextStyles::red());
    m_confirm->setPalette(destructive);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &typed) { m_confirm->setEnabled(isConfirmed(typed, m_objectName)); });
    connect(m_cancel, &QPushButton::clicked, this, &TypedConfirmationSheet::cancel);
    connect(m_confirm, &QPushButton::clicked, this, &TypedConfirmationSheet::confirm);
    m_field->setFocus();
}

bool TypedConfirmationSheet::isConfirmed(const QString &typed, const QString &objectName)
{
    return typed.normalized(QString::NormalizationForm_C) == objectName.normalized(QString::NormalizationForm_C);
}

void TypedConfirmationSheet::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        event->accept();
        if (m_confirm->isEnabled())
            confirm();
        return;
    case Qt::Key_Escape:
        event->accept();
        cancel();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void TypedConfirmationSheet::closeEvent(QCloseEvent *event)
{
    // The window manager's close counts as Cancel; the caller decides whether the sheet goes.
    event->ignore();
    cancel();
}

void TypedConfirmationSheet::confirm()
{
    if (m_onConfirm)
        m_onConfirm();
}

void TypedConfirmationSheet::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

} // namespace pelidor
