/*
 * Presents the import store's list of new table columns as an item model that keeps no rows of its
 * own: reads look into the store, and setData writes back to it. The store's signals come back as
 * a model reset or a dataChanged, which is how views learn of an edit, as setData emits nothing
 * itself. Once the store is gone the model has no rows and refuses edits.
 */
#include "app/importexport/NewTableColumnsModel.h"

#include "core/workspace/ImportStore.h"

namespace pelidor {

NewTableColumnsModel::NewTableColumnsModel(ImportStore *store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
    connect(store, &ImportStore::newTableColumnsReplaced, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The store's row number is checked against the present list, and the change covers the whole
    // row, columns 0 to 2.
    connect(store, &ImportStore::newTableColumnChanged, this, [this](qsizetype row) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
    });
}

int NewTableColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_store ? 0 : int(m_store->newTableColumns().size());
}

int NewTableColumnsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant NewTableColumnsModel::data(const QModelIndex &index, int role) const
{
    // Besides an invalid index this turns away one whose row is past the end of the store's list,
    // so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !m_store)
        return {};
    const NewTableColumn &column = m_store->newTableColumns().at(index.row());
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return column.name;
        break;
    case TypeColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return column.typeName;
        break;
    case PrimaryKeyColumn:
        if (role == Qt::CheckStateRole)
            return column.isPrimaryKey ? Qt::Checked : Qt::Unchecked;
        break;
    }
    return {};
}

QVariant NewTableColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("name");
    case TypeColumn:
        return QStringLiteral("type");
    case PrimaryKeyColumn:
        return QStringLiteral("PK");
    }
    return {};
}

Qt::ItemFlags NewTableColumnsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == PrimaryKeyColumn ? base | Qt::ItemIsUserCheckable : base | Qt::ItemIsEditable;
}

bool NewTableColumnsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !m_store)
        return false;
    // The key column takes only a check state and the other two only edited text, matching what
    // flags() offers.
    const bool checking = index.column() == PrimaryKeyColumn && role == Qt::CheckStateRole;
    const bool editing = index.column() != PrimaryKeyColumn && role == Qt::EditRole;
    if (!checking && !editing)
        return false;
    // Rows stand for CSV columns: every entry of this one changes, wherever it is in the list.
    const qsizetype csvIndex = m_store->newTableColumns().at(index.row()).csvIndex;
    // A copy, so the loop reads a list that its own writes to the store do not touch.
    const QList<NewTableColumn> columns = m_store->newTableColumns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        NewTableColumn column = columns.at(i);
        if (column.csvIndex != csvIndex)
            continue;
        if (checking)
            column.isPrimaryKey = value.value<Qt::CheckState>() == Qt::Checked;
        else if (index.column() == NameColumn)
            column.name = value.toString();
        else
            column.typeName = value.toString();
        // The store takes all three values at once, so the two not edited go back as they were.
        // Renaming a row of CSV column 4 renames each entry with csvIndex 4, and each keeps its
        // own type and key flag.
        m_store->setNewTableColumn(i, column.name, column.typeName, column.isPrimaryKey);
    }
    return true;
}

} // namespace pelidor
