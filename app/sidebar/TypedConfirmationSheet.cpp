/*
 * Builds a dialog whose confirm button follows its text field: each change of the text is compared
 * with the object's name and switches the button on or off. Clicks, Return, Escape and the
 * window's close all end in confirm() or cancel(), which do nothing but call the functions passed
 * in. Taking the sheet down is therefore part of what those functions have to do.
 */
#include "app/sidebar/TypedConfirmationSheet.h"

#include "app/base/TextStyles.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SearchField.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ProductionConfirmation.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pelidor {

using namespace kit;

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
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_confirm(new QPushButton(confirmTitle, this))
{
    setWindowTitle(title);
    setMinimumWidth(420);
    setFont(fonts.ui);

    QLabel *titleLabel = wrappedLabel(title, fonts.uiSemibold, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    QLabel *messageLabel = secondaryLabel(message, fonts.ui);
    messageLabel->setWordWrap(true);
    messageLabel->setObjectName(QStringLiteral("message"));

    // Left empty outside production; the column below lists it in either case.
    LayoutItem warning;
    if (isProduction) {
        QLabel *text = wrappedLabel(ProductionConfirmation::taggedWarning(), fonts.ui, nullptr);
        setTextColor(text, TextStyles::red()); // the symbol takes the same red
        QWidget *line = withSymbol("exclamationmark.triangle.fill", text);
        line->setObjectName(QStringLiteral("productionWarning"));
        warning = line;
    }

    // The name as shown; what is typed is compared with the name itself, so a paste longer than
    // any name is cut as a search's is.
    auto *typed = new SearchField(QStringLiteral("Type “") + nameForDisplay(objectName) + QStringLiteral("” to confirm"),
                                  this);
    m_field = typed->field();
    m_field->setFont(fonts.mono);
    // The field's note changes the height the layout needs, so the sheet is fitted again when it
    // is toggled.
    connect(typed, &SearchField::noteToggled, this, &QWidget::adjustSize);

    // Return is handled in keyPressEvent, so neither button is a default that a disabled
    // confirm button would hand the key to.
    m_cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(false);
    // textChanged does not fire for the text the field starts with, so the first state is set by
    // hand.
    m_confirm->setEnabled(false);
    QPalette destructive = m_confirm->palette();
    destructive.setColor(QPalette::ButtonText, TextStyles::red());
    m_confirm->setPalette(destructive);

    Column{
        titleLabel, messageLabel, warning, typed, Row{st, m_cancel, m_confirm}.spacing(Space::pt6),
    }
        .margins(Space::pt16)
        .spacing(Space::pt12)
        .attachTo(this);

    // Any edit runs the comparison again, so taking one letter away after a match disables the
    // button at once.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &typed) { m_confirm->setEnabled(isConfirmed(typed, m_objectName)); });
    connect(m_cancel, &QPushButton::clicked, this, &TypedConfirmationSheet::cancel);
    connect(m_confirm, &QPushButton::clicked, this, &TypedConfirmationSheet::confirm);
    m_field->setFocus();
}

// Both sides are brought to the composed form, so an “é” typed as e plus U+0301 matches a name
// that holds U+00E9. Nothing is trimmed or case-folded: “users” does not confirm “Users”, nor does
// the name with a blank after it.
bool TypedConfirmationSheet::isConfirmed(const QString &typed, const QString &objectName)
{
    return typed.normalized(QString::NormalizationForm_C) == objectName.normalized(QString::NormalizationForm_C);
}

void TypedConfirmationSheet::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keypad's Enter carries KeypadModifier, so that one is masked out. With Shift or Ctrl
        // held the key goes on to QDialog instead.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        // Accepted even while the button is disabled, so that the key does not travel on to a
        // parent widget.
        event->accept();
        if (m_confirm->isEnabled())
            confirm();
        return;
    // QDialog would answer Escape with reject(), which hides the sheet; handled here, the key
    // leaves that choice to the caller.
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
    // Calling an empty std::function throws, so the test lets a caller pass none; cancel() does
    // the same.
    if (m_onConfirm)
        m_onConfirm();
}

void TypedConfirmationSheet::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

} // namespace pelidor
