/*
 * Serves a flat list of rows to the view and works out a row's hover and selection by comparing
 * its key with two stored keys. New rows reset the model, while a new key only announces changed
 * styles for the whole list. The stored keys outlive a reset, so a new row with the same key is
 * hovered or selected at once.
 */
#include "app/sidebar/ObjectTreeModel.h"

#include "core/util/NameForDisplay.h"

namespace pelidor {

const ObjectBrowserRow *ObjectTreeModel::rowAt(int row) const
{
    // Callers also pass the row of an invalid index, which is -1 and gives null.
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

void ObjectTreeModel::setRows(QList<ObjectBrowserRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ObjectTreeModel::setActiveObjectKey(const std::optional<QString> &key)
{
    if (m_activeObjectKey == key)
        return;
    m_activeObjectKey = key;
    restyle();
}

void ObjectTreeModel::setHoveredKey(const std::optional<QString> &key)
{
    if (m_hoveredKey == key)
        return;
    m_hoveredKey = key;
    restyle();
}

void ObjectTreeModel::restyle()
{
    // An empty list has no first or last index to name.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {IsSelectedRole, IsHoveredRole});
}

int ObjectTreeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ObjectTreeModel::data(const QModelIndex &index, int role) const
{
    const ObjectBrowserRow *row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return nameForDisplay(row->text());
    case RowKindRole:
        return int(row->kind);
    case KeyRole:
        return row->key();
    case SymbolRole:
        return row->symbol();
    case IsSelectedRole:
        // An unset key equals no row's key, not even an empty one.
        return row->kind == ObjectBrowserRow::Kind::Object && m_activeObjectKey == row->key();
    case IsHoveredRole:
        return row->kind != ObjectBrowserRow::Kind::GroupHeading && m_hoveredKey == row->key();
    case IsExpandedRole:
        return row->isExpanded;
    case HasGapAboveRole:
        return row->hasGapAbove;
    default:
        return {};
    }
}

} // namespace pelidor
