#pragma once

#include <QStyledItemDelegate>

namespace pelidor {

// Draws a quick-open row as the list's own rows are drawn, its highlight across the whole row
// and its symbol and text standing in from the panel's edges by `inset` pixels, in line with the
// search field's text.
class OpenAnythingRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    OpenAnythingRowDelegate(int inset, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_inset;
};

} // namespace pelidor
