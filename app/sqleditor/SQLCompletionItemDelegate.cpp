/*
 * Measures and paints one row of the completion list from the model's roles. Measuring and
 * painting use the same constants and the same smaller detail font, so a change to the layout of
 * one has to be made in the other, or labels get cut in rows that were sized to fit them. The
 * style draws the background and the selection; symbol, label and detail are painted over it.
 */
#include "app/sqleditor/SQLCompletionItemDelegate.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/TextTone.h"
#include "app/sqleditor/SQLCompletionListModel.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace pelidor {

QFont SQLCompletionItemDelegate::detailFont(const QFont &font)
{
    QFont caption = font;
    // A point size has to be above zero, hence the lower bound; 10 points give 8.5.
    caption.setPointSizeF(std::max(1.0, font.pointSizeF() * 0.85));
    return caption;
}

QSize SQLCompletionItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics labelMetrics(option.font);
    const QFontMetrics detailMetrics(detailFont(option.font));
    const int labelWidth = labelMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    const int detailWidth = detailMetrics.horizontalAdvance(index.data(SQLCompletionListModel::DetailRole).toString());
    // A label of 60 and a detail of 40 pixels need 8 + 14 + 6 + 60 + 8 + 40 + 8 = 144, which the
    // minimum then raises to 220.
    const int width = horizontalPadding + symbolWidth + spacing + labelWidth + minimumDetailGap + detailWidth
                      + horizontalPadding;
    const int height = std::max({labelMetrics.height(), detailMetrics.height(), symbolWidth}) + 2 * verticalPadding;
    return {std::max(width, minimumRowWidth), height};
}

void SQLCompletionItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption fills in the display text; left there, the style would draw the label too,
    // under the one painted below.
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    const QColor textColor = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor tertiary = kit::toneColor(palette, kit::Tone::Tertiary);
    if (selected) {
        tertiary = textColor;
        tertiary.setAlphaF(0.7); // the tertiary tone does not read on the selection
    }
    const QColor accent = selected ? textColor : palette.color(QPalette::Highlight);

    const QRect content = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    // The view paints its other rows with this painter, so font and pen are put back at the end.
    painter->save();
    const QRect symbolArea(content.left(), content.top(), symbolWidth, content.height());
    paintSymbol(painter, symbolArea, index.data(SQLCompletionListModel::SymbolNameRole).toString(), accent);

    const QString detail = index.data(SQLCompletionListModel::DetailRole).toString();
    const QFont captionFont = detailFont(option.font);
    const int detailWidth = QFontMetrics(captionFont).horizontalAdvance(detail);
    // QRect::right() is the last pixel inside, hence the + 1. In a row 220 wide starting at 0,
    // content ends at 211 and a detail of 40 starts at 172.
    const QRect detailArea(content.right() - detailWidth + 1, content.top(), detailWidth, content.height());
    const int labelLeft = symbolArea.right() + 1 + spacing;
    // The detail keeps its full width and the label gets what is left: here 172 - 8 - 28 = 136
    // pixels, beyond which it is elided. In a row too narrow for both, the width stops at 0
    // instead of going negative.
    const QRect labelArea(labelLeft, content.top(), std::max(0, detailArea.left() - minimumDetailGap - labelLeft),
                          content.height());

    painter->setFont(option.font);
    painter->setPen(textColor);
    const QString label = index.data(Qt::DisplayRole).toString();
    painter->drawText(labelArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(option.font).elidedText(label, Qt::ElideRight, labelArea.width()));
    painter->setFont(captionFont);
    painter->setPen(tertiary);
    painter->drawText(detailArea, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, detail);
    painter->restore();
}

void SQLCompletionItemDelegate::paintSymbol(QPainter *painter, const QRect &area, const QString &symbolName,
                                            const QColor &color)
{
    // A centred square, so the symbol keeps its proportions however tall the row is.
    const int side = std::min(area.width(), 14);
    QRect box(0, 0, side, side);
    box.moveCenter(area.center());
    systemSymbol(symbolName, color).paint(painter, box);
}

} // namespace pelidor
