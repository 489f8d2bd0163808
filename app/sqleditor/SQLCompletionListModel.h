#pragma once

#include "app/sqleditor/SQLCompletionItem.h"

#include <QAbstractListModel>
#include <QList>

namespace pelidor {

// The rows of the completion popup: the label as display text, the detail and the symbol name
// under roles of their own.
class SQLCompletionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        DetailRole = Qt::UserRole + 1,
        SymbolNameRole,
    };

    using QAbstractListModel::QAbstractListModel;

    const QList<SQLCompletionItem> &items() const { return m_items; }
    void setItems(QList<SQLCompletionItem> items);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SQLCompletionItem> m_items;
};

} // namespace pelidor
