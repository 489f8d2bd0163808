#pragma once

#include "app/base/AppFonts.h"

#include <QStyledItemDelegate>

namespace pelidor {

// Paints the rows of the object list (ObjectTreeModel): schema rows and object rows in their
// rounded bands, filled when hovered or (objects) when showing the active tab's object, and
// the kind groups' headings. Row heights depend only on the row's kind and the fonts.
class ObjectTreeDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ObjectTreeDelegate(const AppFonts &fonts, QObject *parent = nullptr);

    // The rounded band of a schema or object row inside the row's rectangle: without the gap
    // above a schema row and the point of space above and below.
    static QRect bandRect(const QRect &rowRect, bool hasGapAbove);
    // The row's content inside its band: what an object row takes clicks on.
    static QRect contentRect(const QRect &bandRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintSchema(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintHeading(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintObject(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    AppFonts m_fonts;
    int m_schemaHeight;
    int m_headingHeight;
    int m_objectHeight;
};

} // namespace pelidor
