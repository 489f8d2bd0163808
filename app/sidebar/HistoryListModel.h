#pragma once

#include "core/models/QueryHistoryEntry.h"

#include <QAbstractListModel>
#include <QPointer>

namespace pelidor {

class ConnectionWorkspace;

// The query history of one workspace as a list model, newest first as the workspace keeps it:
// each row shows its statement on one line, its text as tooltip (a long statement cut in both),
// and a mark for failures. Follows the workspace's history as it changes.
class HistoryListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        SymbolRole = Qt::UserRole + 1, // "exclamationmark.circle" for a failed statement, else "clock"
        IsErrorRole,
        SQLRole, // the statement as it ran, whole
    };

    explicit HistoryListModel(ConnectionWorkspace *workspace, QObject *parent = nullptr);

    // The statement as a shown line, with every line feed turned into a space; all else as it is.
    static QString rowText(const QString &sql);

    // The entry of the row; none outside.
    std::optional<QueryHistoryEntry> entry(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QPointer<ConnectionWorkspace> m_workspace;
    QList<QueryHistoryEntry> m_entries;
};

} // namespace pelidor
