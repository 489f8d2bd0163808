#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPalette>

#include <chrono>

namespace pelidor::SidebarStyle {

// The band behind the selected row: the unemphasized form of the desktop's selection colour.
QColor selectedRowFill(const QPalette &palette);
// The band behind the row under the pointer: the text colour at 5 %.
QColor hoveredRowFill(const QPalette &palette);

// How rows slide when a drag moves them and when a drag ends.
inline constexpr std::chrono::milliseconds rowAnimationDuration{180};
inline constexpr QEasingCurve::Type rowAnimationCurve = QEasingCurve::InOutQuad;

} // namespace pelidor::SidebarStyle
