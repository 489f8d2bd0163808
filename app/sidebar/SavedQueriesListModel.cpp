/*
 * Keeps a flat copy of the query tree and answers the view from it. Each change signalled by the
 * source rebuilds the copy inside a model reset, so views drop their indexes along with the old
 * rows. Between resets a row number means the same node in data() and in node().
 */
#include "app/sidebar/SavedQueriesListModel.h"

#include "app/base/SymbolName.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/util/LongText.h"

namespace pelidor {

SavedQueriesListModel::SavedQueriesListModel(SavedQueriesModel *savedQueries, QObject *parent)
    : QAbstractListModel(parent)
    , m_savedQueries(savedQueries)
    , m_nodes(SavedQueryNode::flattenedQueries(savedQueries->tree()))
{
    connect(savedQueries, &SavedQueriesModel::changed, this, [this] {
        beginResetModel();
        // The pointer turns null when the source is destroyed; the list is then empty.
        m_nodes = m_savedQueries ? SavedQueryNode::flattenedQueries(m_savedQueries->tree()) : QList<SavedQueryNode>();
        endResetModel();
    });
}

std::optional<SavedQueryNode> SavedQueriesListModel::node(int row) const
{
    if (row < 0 || row >= m_nodes.size())
        return std::nullopt;
    // Returned as a copy, so the caller's node survives a later reset.
    return m_nodes.at(row);
}

int SavedQueriesListModel::rowCount(const QModelIndex &parent) const
{
    // In a flat list only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant SavedQueriesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_nodes.size())
        return {};
    const SavedQueryNode &node = m_nodes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return shownLine(node.name);
    case SymbolRole:
        return QString(SymbolName("doc.text").name());
    case PathRole:
        return node.url.toLocalFile();
    default:
        return {};
    }
}

} // namespace pelidor
