#pragma once

#include "app/sidebar/ObjectBrowserRow.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace pelidor {

// The object list as a flat list model: the rows the browser model built, with the key of the
// row under the pointer and of the active tab's object, which decide the rows' fills. Rows are
// replaced as a whole; a change of either key only restyles.
class ObjectTreeModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        RowKindRole = Qt::UserRole + 1, // ObjectBrowserRow::Kind as int
        KeyRole,                        // ObjectBrowserRow::key()
        SymbolRole,                     // the symbol name, empty for a heading
        IsSelectedRole,                 // an object row showing the active tab's object
        IsHoveredRole,                  // the row under the pointer (not when selected)
        IsExpandedRole,                 // a schema row whose objects are shown
        HasGapAboveRole,                // a schema row after the first
    };

    using QAbstractListModel::QAbstractListModel;

    const QList<ObjectBrowserRow> &rows() const { return m_rows; }
    // The row at the position; null outside.
    const ObjectBrowserRow *rowAt(int row) const;
    void setRows(QList<ObjectBrowserRow> rows);

    void setActiveObjectKey(const std::optional<QString> &key);
    void setHoveredKey(const std::optional<QString> &key);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void restyle();

    QList<ObjectBrowserRow> m_rows;
    std::optional<QString> m_activeObjectKey;
    std::optional<QString> m_hoveredKey;
};

} // namespace pelidor
