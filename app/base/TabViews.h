#pragma once

#include "app/base/AppSeams.h"

#include <QUuid>

#include <functional>

class QWidget;

namespace pelidor {

class ConnectionWorkspace;
class SQLEditorStore;
class SavedQueriesModel;
class StructureEditorStore;
class TableTabStore;

// The views a tab's content is made of, each made through a factory so that the tab area
// never names their types. The shell holds the program's choice for each
// (StandardViews::tabViews()); tests hand in their own. Every factory returns a new widget for
// `parent` over a store the workspace owns.
struct TabViews {
    using TableTab = std::function<QWidget *(ConnectionWorkspace *workspace, TableTabStore *store, const QUuid &tabID,
                                             const AppSeams &seams, QWidget *parent)>;
    using SQLTab = std::function<QWidget *(ConnectionWorkspace *workspace, SQLEditorStore *store, const QUuid &tabID,
                                           SavedQueriesModel *savedQueries, const AppSeams &seams, QWidget *parent)>;
    // The structure editor of a table tab's structure mode and of a new-table tab; its persist
    // and preview commands run the host's `onPersist` and `onPreview`.
    using StructureEditor =
        std::function<QWidget *(ConnectionWorkspace *workspace, StructureEditorStore *store, const QUuid &tabID,
                                std::function<void()> onPersist, std::function<void()> onPreview, const AppSeams &seams,
                                QWidget *parent)>;

    TableTab tableTab;
    SQLTab sqlTab;
    StructureEditor structureEditor;
};

} // namespace pelidor
