/*
 * Makes the small labels and colours them by tone.
 */
#include "app/sqleditor/SQLTabText.h"

#include "app/base/AppFonts.h"
#include "app/base/TextStyles.h"

#include <QApplication>
#include <QLabel>

namespace pelidor::SQLTabText {

QLabel *smallLabel(const QString &text, Tone tone, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps text that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::defaultFonts().secondary);
    setTone(label, tone);
    return label;
}

void setTone(QLabel *label, Tone tone)
{
    // Read from the application, not from the label's own palette, so that a repeated call starts
    // from the undimmed colour.
    const QPalette palette = QApplication::palette(label);
    QColor color = palette.color(QPalette::WindowText);
    if (tone == Tone::Secondary)
        color = TextStyles::secondaryText(palette);
    else if (tone == Tone::Tertiary)
        color.setAlphaF(0.4f);
    TextStyles::setTextColor(label, color);
}

} // namespace pelidor::SQLTabText
