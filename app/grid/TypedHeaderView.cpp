/*
 * Draws a horizontal table header whose sections show a column name on the left and, where there
 * is room, its type on the right. The host passes the sort in through `setSort`, and the model
 * supplies both texts through `headerData`. `paintSection` lets the style draw the frame and the
 * sort arrow, then paints the texts itself, asking `showsTypeName` whether the type fits.
 */
#include "app/grid/TypedHeaderView.h"

#include "app/grid/GridFonts.h"
#include "app/kit/TextTone.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>

namespace pelidor {

namespace {

constexpr int innerInset = 5;
// Kept free at the right end of every section, sorted or not, so the texts do not shift when the
// arrow appears.
constexpr int sortIndicatorRoom = 12;
constexpr int typeGap = 10;

} // namespace

TypedHeaderView::TypedHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false); // drawn from the host's sort, never changed by a click
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TypedHeaderView::setSort(std::optional<Qt::SortOrder> order, int section)
{
    if (m_sortOrder == order && m_sortSection == section)
        return;
    m_sortOrder = order;
    // Without an order no section is sorted, and -1 matches no logical index.
    m_sortSection = order ? section : -1;
    viewport()->update();
}

int TypedHeaderView::headerWidth(const QString &name, const QString &typeName)
{
    int width = QFontMetrics(GridFonts::headerName()).horizontalAdvance(name) + 16;
    if (!typeName.isEmpty())
        width += QFontMetrics(GridFonts::headerType()).horizontalAdvance(typeName) + typeGap;
    return width;
}

bool TypedHeaderView::showsTypeName(int sectionWidth, const QString &name, const QString &typeName)
{
    if (typeName.isEmpty())
        return false;
    // With a name 60 wide and a type 40 wide, the inner width must be at least 60 + 40 + 10 + 12 =
    // 122, so the section at least 132.
    const int inner = sectionWidth - 2 * innerInset;
    return inner >= QFontMetrics(GridFonts::headerName()).horizontalAdvance(name)
                        + QFontMetrics(GridFonts::headerType()).horizontalAdvance(typeName) + typeGap
                        + sortIndicatorRoom;
}

void TypedHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // The style would draw the text as well; with it cleared, only the frame and the arrow come
    // from the style.
    opt.text.clear();
    opt.state |= QStyle::State_Raised;
    if (isEnabled())
        opt.state |= QStyle::State_Enabled;
    opt.sortIndicator = QStyleOptionHeader::None;
    if (m_sortOrder && m_sortSection == logicalIndex)
        opt.sortIndicator = *m_sortOrder == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                               : QStyleOptionHeader::SortDown;
    const int visual = visualIndex(logicalIndex);
    // Tested first, since a lone section is both the first and the last. The rest go by visual
    // index, because the style draws edges by place on screen.
    if (count() == 1)
        opt.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        opt.position = QStyleOptionHeader::Beginning;
    else if (visual == count() - 1)
        opt.position = QStyleOptionHeader::End;
    else
        opt.position = QStyleOptionHeader::Middle;
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();

    const QAbstractItemModel *m = model();
    if (!m)
        return;
    const QString name = m->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    // A model that has no value for this role gives an empty string, and only the name is drawn.
    const QString typeName = m->headerData(logicalIndex, Qt::Horizontal, TypeNameRole).toString();
    const QRect inner = rect.adjusted(innerInset, 0, -innerInset, 0);
    int nameWidth = inner.width() - sortIndicatorRoom;

    painter->save();
    if (showsTypeName(rect.width(), name, typeName)) {
        const int typeWidth = QFontMetrics(GridFonts::headerType()).horizontalAdvance(typeName);
        // The + 1 is there because QRect::right() is left + width - 1. In a section 200 wide at x
        // = 0, a type 40 wide covers 143 to 182, and the name gets 190 - 12 - 50 = 128, from 5 to
        // 132, which leaves the gap of 10.
        const QRect typeRect(inner.right() - sortIndicatorRoom - typeWidth + 1, rect.top(), typeWidth, rect.height());
        painter->setFont(GridFonts::headerType());
        painter->setPen(kit::toneColor(palette(), kit::Tone::Secondary));
        painter->drawText(typeRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, typeName);
        nameWidth -= typeWidth + typeGap;
    }
    // A very narrow section goes below zero: 15 wide gives 5 - 12 = -7.
    nameWidth = std::max(nameWidth, 0);
    painter->setFont(GridFonts::headerName());
    painter->setPen(palette().color(QPalette::ButtonText));
    const QRect nameRect(inner.left(), rect.top(), nameWidth, rect.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(GridFonts::headerName()).elidedText(name, Qt::ElideRight, nameWidth));
    painter->restore();
}

} // namespace pelidor
