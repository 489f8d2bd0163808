/*
 * Draws the rows of the object list and tells the view how tall they are. The row's kind, read
 * from the model, selects one of three painters; schema and object rows lay out their parts inside
 * a band, headings straight in the row. sizeHint() and the painters share their constants, so the
 * space added for a row is the space taken off again in drawing. The view uses the static
 * rectangle methods for hit testing, which keeps clicks and hover in line with what is painted.
 */
#include "app/sidebar/ObjectTreeDelegate.h"

#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "app/kit/RowHeight.h"
#include "app/kit/TextTone.h"
#include "app/sidebar/ObjectBrowserRow.h"
#include "app/sidebar/ObjectTreeModel.h"
#include "app/sidebar/SidebarStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelidor {

using namespace kit;

namespace {

// In points of the list's 13-pixel body font, so in its pixels too.
constexpr int schemaGap = 12;   // above every schema row but the first
constexpr int outerPadding = 1; // above and below each band
constexpr int bandVertical = 3; // the band's insets above and below its content
constexpr int bandInset = 6;    // the band's inset from the list's sides
constexpr int contentInset = 6; // the content's padding inside the band
constexpr int symbolSize = 14;
constexpr int cornerRadius = 6;
constexpr int headingTop = 4;
constexpr int headingBottom = 1;

void fillBand(QPainter *painter, const QRect &band, const QColor &fill)
{
    if (fill.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(band), cornerRadius, cornerRadius);
    painter->fillPath(path, fill);
}

// The chevron pointing right, or down when turned, in the square.
void drawChevron(QPainter *painter, const QRect &square, bool turned, const QColor &color)
{
    const qreal ratio = painter->device()->devicePixelRatioF();
    QPixmap chevron = systemSymbol("chevron.right", color).pixmap(square.size(), ratio);
    if (turned) {
        // A quarter turn of the pixels themselves: exact, where a turned painter would resample.
        chevron = chevron.transformed(QTransform().rotate(90));
        // Without the ratio each image pixel would count as one logical pixel: at ratio 2 the
        // 9-pixel chevron would be drawn 18 wide.
        chevron.setDevicePixelRatio(ratio);
    }
    painter->drawPixmap(square.topLeft(), chevron);
}

} // namespace

// The row heights are worked out once from these fonts, so other fonts need a new delegate.
ObjectTreeDelegate::ObjectTreeDelegate(const AppFonts &fonts, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_fonts(fonts)
    , m_schemaHeight(rowHeight(RowKind::ObjectBrowser, fonts.uiSemibold))
    , m_headingHeight(headingTop + QFontMetrics(fonts.secondary).height() + headingBottom)
    , m_objectHeight(rowHeight(RowKind::ObjectBrowser, fonts.ui))
{}

QRect ObjectTreeDelegate::bandRect(const QRect &rowRect, bool hasGapAbove)
{
    // A 200 by 40 row at (0, 0) with a gap gives a band at (6, 13), 188 wide and 26 high: 12 + 1
    // come off the top, 1 off the bottom and 6 off each side.
    return rowRect.adjusted(bandInset, outerPadding + (hasGapAbove ? schemaGap : 0), -bandInset, -outerPadding);
}

QRect ObjectTreeDelegate::contentRect(const QRect &bandRect)
{
    // A band at (6, 13) of 188 by 26 gives content at (12, 16) of 176 by 20.
    return bandRect.adjusted(contentInset, bandVertical, -contentInset, -bandVertical);
}

QSize ObjectTreeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    switch (ObjectBrowserRow::Kind(index.data(ObjectTreeModel::RowKindRole).toInt())) {
    case ObjectBrowserRow::Kind::Schema:
        // Width 0 keeps long names from widening the list; they are elided instead. The gap added
        // here is the one bandRect() takes off, so the band is equally high with and without it.
        return {0, m_schemaHeight + (index.data(ObjectTreeModel::HasGapAboveRole).toBool() ? schemaGap : 0)};
    case ObjectBrowserRow::Kind::GroupHeading:
        return {0, m_headingHeight};
    case ObjectBrowserRow::Kind::Object:
        return {0, m_objectHeight};
    }
    return {0, m_objectHeight};
}

void ObjectTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painters below change font, pen and render hint; restoring them keeps one row's settings
    // out of the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (ObjectBrowserRow::Kind(index.data(ObjectTreeModel::RowKindRole).toInt())) {
    case ObjectBrowserRow::Kind::Schema:
        paintSchema(painter, option, index);
        break;
    case ObjectBrowserRow::Kind::GroupHeading:
        paintHeading(painter, option, index);
        break;
    case ObjectBrowserRow::Kind::Object:
        paintObject(painter, option, index);
        break;
    }
    painter->restore();
}

void ObjectTreeDelegate::paintSchema(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const QRect band = bandRect(option.rect, index.data(ObjectTreeModel::HasGapAboveRole).toBool());
    fillBand(painter, band,
             index.data(ObjectTreeModel::IsHoveredRole).toBool() ? SidebarStyle::hoveredRowFill(palette)
                                                                 : Qt::transparent);
    const QRect content = contentRect(band);
    const qreal ratio = painter->device()->devicePixelRatioF();
    int x = content.left();
    const QPixmap folder = systemSymbol("folder", TextStyles::blue()).pixmap(QSize(symbolSize, symbolSize), ratio);
    // Centres the 14-pixel symbol. QRect::center() rounds down, so content from 16 to 35 has its
    // centre at 25, and the added 1 puts the symbol at 19 to 32 with 3 pixels free above and
    // below.
    painter->drawPixmap(QPoint(x, content.center().y() - symbolSize / 2 + 1), folder);
    x += symbolSize + 5;

    const QString name = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(m_fonts.uiSemibold);
    const int chevronSize = 9;
    // Keeps room for the chevron and the 5 pixels before it. With content from 12 to 187 the name
    // starts at 31 and may take 187 - 31 - 5 - 9 = 142 pixels; a very narrow list gives 0 rather
    // than a negative width.
    const int available = std::max(0, content.right() - x - 5 - chevronSize);
    const QString elided = metrics.elidedText(name, Qt::ElideRight, available);
    painter->setFont(m_fonts.uiSemibold);
    painter->setPen(palette.color(QPalette::WindowText));
    const QRect textRect(x, content.top(), metrics.horizontalAdvance(elided), content.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    // right() is the last pixel inside the rectangle, hence the 1. The chevron follows the name,
    // not the list's edge: a name filling 142 pixels from 31 ends at 172 and puts the chevron at
    // 178.
    x = textRect.right() + 1 + 5;
    drawChevron(painter, QRect(x, content.center().y() - chevronSize / 2, chevronSize, chevronSize),
                index.data(ObjectTreeModel::IsExpandedRole).toBool(), toneColor(palette, Tone::Secondary));
}

void ObjectTreeDelegate::paintHeading(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // Adds up to 12, so headings line up with the symbols in the bands.
    const int inset = bandInset + contentInset;
    // Leaves exactly the font's height, as m_headingHeight is made of the same three parts.
    const QRect text = option.rect.adjusted(inset, headingTop, -inset, -headingBottom);
    painter->setFont(m_fonts.secondary);
    painter->setPen(toneColor(option.palette, Tone::Secondary));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(m_fonts.secondary)
                          .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
}

void ObjectTreeDelegate::paintObject(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const bool selected = index.data(ObjectTreeModel::IsSelectedRole).toBool();
    const QRect band = bandRect(option.rect, false);
    QColor fill = Qt::transparent;
    // The active object's fill wins over the hover fill.
    if (selected)
        fill = SidebarStyle::selectedRowFill(palette);
    else if (index.data(ObjectTreeModel::IsHoveredRole).toBool())
        fill = SidebarStyle::hoveredRowFill(palette);
    fillBand(painter, band, fill);

    const QRect content = contentRect(band);
    const QColor label = palette.color(QPalette::WindowText);
    const QPixmap symbol = systemSymbol(index.data(ObjectTreeModel::SymbolRole).toString(),
                                        selected ? label : toneColor(palette, Tone::Secondary))
                               .pixmap(QSize(symbolSize, symbolSize), painter->device()->devicePixelRatioF());
    painter->drawPixmap(QPoint(content.left(), content.center().y() - symbolSize / 2 + 1), symbol);
    const QRect text = content.adjusted(symbolSize + 6, 0, 0, 0);
    painter->setFont(m_fonts.ui);
    painter->setPen(label);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(m_fonts.ui)
                          .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
}

} // namespace pelidor
