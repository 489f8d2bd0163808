/*
 * Serves the completion rows to a list view, which reads them by role; the rows are only ever
 * replaced as a whole.
 */
#include "app/sqleditor/SQLCompletionListModel.h"

#include "core/util/NameForDisplay.h"

namespace pelidor {

void SQLCompletionListModel::setItems(QList<SQLCompletionItem> items)
{
    // The reset also clears the current index of an attached view, so a row has to be selected
    // again afterwards.
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int SQLCompletionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SQLCompletionListModel::data(const QModelIndex &index, int role) const
{
    // Keeps the row within m_items for the access below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SQLCompletionItem &item = m_items[index.row()];
    switch (role) {
    // Catalog names as shown; what is inserted stays as it is.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return nameForDisplay(item.label);
    case DetailRole:
        return nameForDisplay(item.detail);
    case SymbolNameRole:
        return item.symbolName;
    default:
        return {};
    }
}

} // namespace pelidor
