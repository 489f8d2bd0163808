#pragma once

#include "core/models/SavedQueryNode.h"

#include <QAbstractListModel>
#include <QPointer>

namespace pelidor {

class SavedQueriesModel;

// Every saved query file of the saved-query folder as one flat list of names, in the tree's
// walk order, following the tree as it is reloaded. Folders are never rows.
class SavedQueriesListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        SymbolRole = Qt::UserRole + 1, // "doc.text"
        PathRole,                      // the file's local path
    };

    explicit SavedQueriesListModel(SavedQueriesModel *savedQueries, QObject *parent = nullptr);

    // The node of the row; none outside.
    std::optional<SavedQueryNode> node(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QPointer<SavedQueriesModel> m_savedQueries;
    QList<SavedQueryNode> m_nodes;
};

} // namespace pelidor
