#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "core/models/SavedQueryNode.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;

namespace pelidor {

class SavedQueriesListModel;
class SavedQueriesModel;
class SectionListView;

// Every saved query file as one flat list of names ("No saved queries" while there is none). A
// double-click or "Open" reads the file and hands it to `openFile` (a beep when it cannot be
// read); "Show in Folder" shows it in the file manager; "Delete" removes it at once.
class SavedQueriesSectionView final : public QWidget
{
    Q_OBJECT
public:
    // Opens a file's text, given its path, as an SQL tab.
    using OpenFile = std::function<void(const QString &path, const QString &text)>;

    SavedQueriesSectionView(SavedQueriesModel *savedQueries, OpenFile openFile, AppSeams seams, const AppFonts &fonts,
                            QWidget *parent = nullptr);

    SectionListView *listView() const { return m_list; }
    // The context menu of the row, or null outside the rows; the caller owns it.
    QMenu *makeContextMenu(int row, QWidget *parent = nullptr);
    // Reads the query file and opens it; finishes even when the view has gone.
    void open(const SavedQueryNode &node);

private:
    QPointer<SavedQueriesModel> m_savedQueries;
    OpenFile m_openFile;
    AppSeams m_seams;
    SavedQueriesListModel *m_model;
    SectionListView *m_list;
};

} // namespace pelidor
