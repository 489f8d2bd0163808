/*
 * Stacks rows by hand, setting their geometry and then its own fixed height. New rows, a resize, a
 * show, a removed child or a layout request from a row all lead to place, which measures the whole
 * list again.
 */
#include "app/structureview/StructureRowStack.h"

#include <QChildEvent>
#include <QEvent>

#include <algorithm>

namespace pelidor {

StructureRowStack::StructureRowStack(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Only rows new to the stack are reparented. setParent hides a widget, so on a visible stack they
// must be shown again, unless they were shown or hidden explicitly.
void StructureRowStack::setRows(const QList<QWidget *> &rows)
{
    for (QWidget *row : rows) {
        if (row->parentWidget() != this) {
            row->setParent(this);
            if (isVisible() && !row->testAttribute(Qt::WA_WState_ExplicitShowHide))
                row->show();
        }
    }
    m_rows = rows;
    place();
}

// A row without a layout has a size hint of -1, so its minimum height wins.
int StructureRowStack::rowHeight(const QWidget *row, int width)
{
    const int asked = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    return std::max(asked, row->minimumHeight());
}

QSize StructureRowStack::minimumSizeHint() const
{
    int width = 0;
    for (const QWidget *row : m_rows)
        width = std::max(width, row->minimumSizeHint().width());
    return {width, minimumHeight()};
}

bool StructureRowStack::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest: // a row changed the size it asks for
        updateGeometry();
        place();
        break;
    case QEvent::Show:
        place();
        break;
    case QEvent::ChildRemoved:
        // The child may be partly destroyed by now, so its pointer is only compared, not used.
        if (m_rows.removeAll(static_cast<QChildEvent *>(event)->child()) > 0)
            place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StructureRowStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Rows of height 30, 30 and 48 get tops 0, 30 and 60, and the stack becomes 108 high. Setting that
// height can resize the stack and lead back here; the second pass finds the same total and sets
// nothing, which ends the loop.
void StructureRowStack::place()
{
    const int width = this->width();
    int top = 0;
    for (QWidget *row : std::as_const(m_rows)) {
        const int height = rowHeight(row, width);
        const QRect frame(0, top, width, height);
        if (row->geometry() != frame)
            row->setGeometry(frame);
        top += height;
    }
    // The stack is exactly as high as its rows at its width.
    if (top != minimumHeight() || top != maximumHeight())
        setFixedHeight(top);
}

} // namespace pelidor
