#pragma once

#include <QColor>
#include <QFont>

namespace pelidor::TextStyles {

// The desktop's text styles used by the connection views, derived from the widget's own font.
QFont title3(const QFont &base);   // larger, semibold
QFont headline(const QFont &base); // body size, semibold
QFont callout(const QFont &base);  // a little smaller than the body

// The named colours of states and tags, readable on light and dark windows alike.
QColor red();
QColor orange();
QColor green();
QColor blue();
QColor gray();

} // namespace pelidor::TextStyles
