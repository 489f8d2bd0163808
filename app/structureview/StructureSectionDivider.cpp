/*
 * Lays a sunken horizontal QFrame into a layout whose only margin is 6 pixels on top, so the line
 * stretches with the widget.
 */
#include "app/structureview/StructureSectionDivider.h"

#include <QFrame>
#include <QVBoxLayout>

namespace pelidor {

StructureSectionDivider::StructureSectionDivider(QWidget *parent) : QWidget(parent)
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(line);
}

} // namespace pelidor
