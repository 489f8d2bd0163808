/*
 * Serves the rows from its own list of entries, which is replaced as a whole whenever the
 * workspace reports a change. Between two changes rowCount(), data() and entry() therefore agree
 * with each other, and rows stay readable even if the workspace goes away.
 */
#include "app/sidebar/HistoryListModel.h"

#include "app/base/SymbolName.h"
#include "core/util/LongText.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

// The workspace must exist here, as its history is read at once. Later it may be gone, which the
// handler below meets with an empty list.
HistoryListModel::HistoryListModel(ConnectionWorkspace *workspace, QObject *parent)
    : QAbstractListModel(parent)
    , m_workspace(workspace)
    , m_entries(workspace->history())
{
    connect(workspace, &ConnectionWorkspace::historyChanged, this, [this] {
        // The list may change only between these two calls; views drop their selection and indexes
        // at the reset.
        beginResetModel();
        m_entries = m_workspace ? m_workspace->history() : QList<QueryHistoryEntry>();
        endResetModel();
    });
}

QString HistoryListModel::rowText(const QString &sql)
{
    // The text is shortened before the replacement, so a very long statement is not searched in
    // full.
    QString text = shownLine(sql);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

std::optional<QueryHistoryEntry> HistoryListModel::entry(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return std::nullopt;
    return m_entries.at(row);
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has to give 0, as Qt expects of a list model.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QueryHistoryEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rowText(entry.sql);
    case Qt::ToolTipRole:
        return shownText(entry.sql);
    case SQLRole:
        return entry.sql;
    case SymbolRole:
        return QString(entry.isError ? SymbolName("exclamationmark.circle").name() : SymbolName("clock").name());
    case IsErrorRole:
        return entry.isError;
    default:
        return {};
    }
}

} // namespace pelidor
