#pragma once

#include "app/base/TabViews.h"
#include "app/shell/StandardViews.h"
#include "core/models/DBError.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QLabel>
#include <QStringList>

#include <memory>

namespace pelidor::test {

// A workspace whose connection is never reached: every connection request fails. Enough for
// tabs, and for new-table drafts until they run.
inline std::unique_ptr<ConnectionWorkspace> offlineWorkspace(EnvironmentTag tag = EnvironmentTag::Dev)
{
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
    std::function<void()> structurePersist;
    std::function<void()> structurePreview;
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
            structurePersist = onPersist;
            structurePreview = onPreview;
            return StandardViews::tabViews().structureEditor(workspace, store, tabID, std::move(onPersist),
                                                             std::move(onPreview), seams, parent);
        };
        return views;
    }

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
    workspace.ensureStructureStore(tabID)->setTableName(name);
}

inline QStringList titles(const ConnectionWorkspace &workspace)
{
    QStringList all;
    for (const WorkspaceTab &tab : workspace.tabs().tabs())
        all.append(tab.title);
    return all;
}

} // namespace pelidor::test
