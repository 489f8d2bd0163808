/*
 * Builds a cell's texts from its display text, marked where the value was cut; an uncut cell's
 * edit text bypasses that and comes from the value itself.
 */
#include "app/grid/GridCellText.h"

#include "core/util/LineBreaks.h"

namespace pelidor::GridCellText {

namespace {

QString withCutMark(const GridCell &cell)
{
    QString text = cell.displayText();
    if (cell.isTruncated)
        text += QChar(0x2026);
    return text;
}

} // namespace

QString shown(const GridCell &cell)
{
    return lineBreaksAsSpaces(withCutMark(cell));
}

QString measured(const GridCell &cell)
{
    return lineBreaksCollapsed(withCutMark(cell));
}

QString edited(const GridCell &cell)
{
    return cell.isTruncated ? withCutMark(cell) : cell.value.editText();
}

} // namespace pelidor::GridCellText
