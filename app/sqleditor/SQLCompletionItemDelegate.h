#pragma once

#include <QStyledItemDelegate>

namespace pelidor {

// Paints a completion row: the kind's symbol in a 14-pixel column, the label, and the detail in
// a smaller, paler font at the right edge, at least 8 pixels after the label; 8 pixels of
// padding left and right, 2 above and below, and at least 220 pixels wide. All texts are plain.
class SQLCompletionItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int minimumRowWidth = 220;
    static constexpr int symbolWidth = 14;
    static constexpr int spacing = 6;
    static constexpr int minimumDetailGap = 8;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QFont detailFont(const QFont &font);

private:
    static void paintSymbol(QPainter *painter, const QRect &area, const QString &symbolName, const QColor &color);
};

} // namespace pelidor
