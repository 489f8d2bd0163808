/*
 * Paints a row in two passes: the item panel across the full rectangle, then the symbol and text
 * in one narrowed by the inset on both sides.
 */
#include "app/openanything/OpenAnythingRowDelegate.h"

#include <QApplication>
#include <QPainter>

namespace pelidor {

OpenAnythingRowDelegate::OpenAnythingRowDelegate(int inset, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_inset(inset)
{}

void OpenAnythingRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, view);
    // The highlight is already painted; a brush left set could lay the translucent colour a second
    // time over the narrowed part.
    row.backgroundBrush = Qt::NoBrush;
    row.rect.adjust(m_inset, 0, -m_inset, 0);
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, view);
}

} // namespace pelidor
