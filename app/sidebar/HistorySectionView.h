#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "core/models/QueryHistoryEntry.h"

#include <QPointer>
#include <QWidget>

class QMenu;

namespace pelidor {

class ConnectionWorkspace;
class HistoryListModel;
class SavedQueriesModel;
class SectionListView;

// The query history of one connection, one line per statement, newest first: "No history yet"
// while there is none. A double-click or "Insert into Editor" puts the statement into the SQL
// editor, "Copy" puts it on the clipboard as plain text, and "Save as Query…" asks for a name
// and saves it at the top of the saved-query folder (a beep and an alert saying why when that
// fails).
class HistorySectionView final : public QWidget
{
    Q_OBJECT
public:
    HistorySectionView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, AppSeams seams,
                       const AppFonts &fonts, QWidget *parent = nullptr);

    SectionListView *listView() const { return m_list; }
    // The context menu of the row, or null outside the rows; the caller owns it.
    QMenu *makeContextMenu(int row, QWidget *parent = nullptr);
    // Asks for a name; unless cancelled, saves the statement under it.
    void saveAsQuery(const QueryHistoryEntry &entry);

private:
    void insert(const QueryHistoryEntry &entry);

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<SavedQueriesModel> m_savedQueries;
    AppSeams m_seams;
    HistoryListModel *m_model;
    SectionListView *m_list;
};

} // namespace pelidor
