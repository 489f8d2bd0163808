#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;

namespace pelidor::TextStyles {

// The desktop's text styles used by the connection views, derived from the widget's own font.
QFont title3(const QFont &base);   // larger, semibold
QFont headline(const QFont &base); // body size, semibold
QFont callout(const QFont &base);  // a little smaller than the body

// Secondary text: the window text at reduced opacity.
QColor secondaryText(const QPalette &palette);
// The named colours of states and tags, readable on light and dark windows alike.
QColor red();
QColor orange();
QColor green();
QColor blue();
QColor gray();

// Sets the label's text colour.
void setTextColor(QLabel *label, const QColor &color);

} // namespace pelidor::TextStyles
