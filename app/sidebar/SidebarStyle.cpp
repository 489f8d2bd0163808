#include "app/sidebar/SidebarStyle.h"

namespace pelidor::SidebarStyle {

QColor selectedRowFill(const QPalette &palette)
{
    // The desktop's selection colour is the emphasized one; a light wash of it keeps the row's
    // text and its accent-tinted icon readable, as an unfocused selection is drawn.
    QColor fill = palette.color(QPalette::Inactive, QPalette::Highlight);
    fill.setAlphaF(0.25f);
    return fill;
}

QColor hoveredRowFill(const QPalette &palette)
{
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    return fill;
}

} // namespace pelidor::SidebarStyle
