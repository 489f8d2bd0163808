#pragma once

#include "app/base/SQLEditorActions.h"
#include "app/base/StructureEditActions.h"
#include "app/base/TabViews.h"
#include "app/base/TableEditActions.h"
#include "app/shell/StandardViews.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QLabel>
#include <QStringList>

#include <functional>
#include <memory>

namespace pelidor::test {

// A workspace whose connection is never reached: every connection request fails. Enough for
// tabs, and for new-table drafts until they run.
inline std::unique_ptr<ConnectionWorkspace> offlineWorkspace(EnvironmentTag tag = EnvironmentTag::Dev)
{
    // The co_return after the throw is never reached, but it makes this lambda a coroutine. The
    // error therefore travels in the task and appears where the task is awaited; without it, the
    // throw would escape from the call itself.
    ConnectionProvider unreachable = [](QString) -> QCoro::Task<std::shared_ptr<DatabaseConnection>> {
        throw DBError(DBError::Stage::Network, QStringLiteral("no server in this test"));
        co_return std::shared_ptr<DatabaseConnection>();
    };
    return std::make_unique<ConnectionWorkspace>(
        QUuid::createUuid(), QStringLiteral("app"), std::make_shared<PostgresSQLDialect>(), tag,
        [] { return AppPreferences(); }, std::nullopt, std::move(unreachable), 8);
}

// Tab views that say what they are, and the real structure editor, whose persist and preview
// actions they keep, so a test can run them as the editor's own commands would.
struct LabelledTabViews {
    // Both callbacks are empty until a structure editor is made through views(), and each further
    // editor overwrites them, so they belong to the latest one. Check them before calling, since
    // an empty std::function throws.
    std::function<void()> structurePersist;
    std::function<void()> structurePreview;
    // Counts the label views only; structure editors do not raise it.
    int made = 0;

    TabViews views()
    {
        TabViews views;
        views.tableTab = [this](ConnectionWorkspace *, TableTabStore *, const QUuid &tabID, const AppSeams &,
                                QWidget *parent) { return label(QStringLiteral("table"), tabID, parent); };
        views.sqlTab = [this](ConnectionWorkspace *, SQLEditorStore *, const QUuid &tabID, SavedQueriesModel *,
                              const AppSeams &,
                              QWidget *parent) { return label(QStringLiteral("sql"), tabID, parent); };
        views.structureEditor = [this](ConnectionWorkspace *workspace, StructureEditorStore *store, const QUuid &tabID,
                                       std::function<void()> onPersist, std::function<void()> onPreview,
                                       const AppSeams &seams, QWidget *parent) {
            // Copied before the originals are moved into the real editor below; the other order
            // would leave nothing to keep.
            structurePersist = onPersist;
            structurePreview = onPreview;
            return StandardViews::tabViews().structureEditor(workspace, store, tabID, std::move(onPersist),
                                                             std::move(onPreview), seams, parent);
        };
        return views;
    }

    // The object name is the bare kind, such as "table" or "sql", so tests can compare it without
    // knowing the tab's ID, which appears only in the text.
    QWidget *label(const QString &kind, const QUuid &tabID, QWidget *parent)
    {
        ++made;
        auto *view = new QLabel(kind + QLatin1Char(' ') + tabID.toString(), parent);
        view->setObjectName(kind);
        return view;
    }
};

// Gives a new-table tab a staged change: its table renamed.
inline void stageRename(ConnectionWorkspace &workspace, const QUuid &tabID, const QString &name = QStringLiteral("t"))
{
    // Goes through the store, not the name field, so no editor has to be shown.
    workspace.ensureStructureStore(tabID)->setTableName(name);
}

// Records which action of which record ran.
struct ActionLog {
    // Names in the order the actions ran; an action run twice appears twice.
    QStringList ran;

    // The closure keeps its own copy of the name but only a pointer to this log.
    std::function<void()> record(const QString &name)
    {
        return [this, name] { ran.append(name); };
    }

    // Takes the record by value and replaces just its callbacks, so whatever else the caller set
    // in it comes back unchanged. The prefix tells apart actions that several records share:
    // persist is logged as "table.persist" or "structure.persist".
    SQLEditorActions sql(SQLEditorActions actions)
    {
        actions.runCurrent = record("sql.runCurrent");
        actions.runAll = record("sql.runAll");
        actions.cancel = record("sql.cancel");
        actions.beautify = record("sql.beautify");
        actions.toggleComment = record("sql.toggleComment");
        actions.save = record("sql.save");
        actions.saveAs = record("sql.saveAs");
        actions.commit = record("sql.commit");
        actions.rollback = record("sql.rollback");
        actions.persistResultEdits = record("sql.persistResultEdits");
        actions.previewResultSQL = record("sql.previewResultSQL");
        actions.discardResultEdits = record("sql.discardResultEdits");
        return actions;
    }
    TableEditActions table(TableEditActions actions)
    {
        actions.persist = record("table.persist");
        actions.previewSQL = record("table.previewSQL");
        actions.discardAll = record("table.discardAll");
        actions.addRow = record("table.addRow");
        actions.duplicateRows = record("table.duplicateRows");
        actions.deleteRows = record("table.deleteRows");
        actions.pasteRows = record("table.pasteRows");
        return actions;
    }
    StructureEditActions structure(StructureEditActions actions)
    {
        actions.persist = record("structure.persist");
        actions.previewSQL = record("structure.previewSQL");
        actions.discardAll = record("structure.discardAll");
        return actions;
    }
};

// Titles in the order the workspace lists its tabs, so a test can compare order and content at
// once.
inline QStringList titles(const ConnectionWorkspace &workspace)
{
    QStringList all;
    for (const WorkspaceTab &tab : workspace.tabs().tabs())
        all.append(tab.title);
    return all;
}

} // namespace pelidor::test
