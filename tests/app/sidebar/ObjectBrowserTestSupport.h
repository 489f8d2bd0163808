#pragma once

#include "app/base/AppFonts.h"
#include "app/base/BrowserTab.h"
#include "app/sidebar/DatabasePickerButton.h"
#include "app/sidebar/HistorySectionView.h"
#include "app/sidebar/DestructiveConfirmation.h"
#include "app/sidebar/ObjectBrowserActions.h"
#include "app/sidebar/ObjectBrowserModel.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectSearchModel.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "app/sidebar/ObjectTreeModel.h"
#include "app/sidebar/ObjectTreeView.h"
#include "app/sidebar/SectionListView.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/workspace/WorkspaceTestSupport.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace pelidor::test {

// The rows of the object list as text: "schema:NAME" (with "+" when expanded), "# LABEL" for a
// heading, and an object's text.
inline QStringList rowTexts(const ObjectTreeModel &model)
{
    QStringList texts;
    for (const ObjectBrowserRow &row : model.rows()) {
        switch (row.kind) {
        case ObjectBrowserRow::Kind::Schema:
            texts.append(row.key() + (row.isExpanded ? QStringLiteral("+") : QString()));
            break;
        case ObjectBrowserRow::Kind::GroupHeading:
            texts.append(QStringLiteral("# ") + row.label);
            break;
        case ObjectBrowserRow::Kind::Object:
            texts.append(row.text());
            break;
        }
    }
    return texts;
}

// The titles of a menu's items, "—" for a separator.
inline QStringList menuTitles(const QMenu &menu)
{
    QStringList titles;
    for (const QAction *action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

// Runs the menu item with the title; false when the menu has none.
inline bool trigger(QMenu *menu, const QString &title)
{
    const std::unique_ptr<QMenu> owned(menu);
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == title) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Double-clicks the row once the list has laid it out, with the events a real double click
// sends: press, release, double click, release.
inline void doubleClickRow(QListView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    ASSERT_TRUE(waitUntil(
        [&] { return list->isVisible() && list->viewport()->rect().contains(list->visualRect(index).center()); }));
    const QPoint centre = list->visualRect(index).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
}

// An object browser over a workspace, a saved-query folder of its own and recording seams;
// saved queries open as SQL tabs of the workspace.
class BrowserHarness
{
public:
    // Alerts are recorded unless a real asker is given.
    explicit BrowserHarness(ConnectionWorkspace *workspace, std::optional<QString> savedQueriesRoot = std::nullopt,
                            std::shared_ptr<AlertAsker> alertAsker = nullptr)
        : workspace(workspace)
        , savedQueries(std::make_unique<SavedQueriesModel>(savedQueriesRoot.value_or(folder.path())))
    {
        savedQueries->reload();
        AppSeams viewSeams = seams.seams();
        if (alertAsker)
            viewSeams.alertAsker = std::move(alertAsker);
        view = std::make_unique<ObjectBrowserView>(
            workspace, &browserTab, savedQueries.get(),
            [this](const QString &path, const QString &text) {
                opened.append({path, text});
                if (this->workspace)
                    this->workspace->openSQLFile(path, text);
            },
            viewSeams, AppFonts::defaultFonts());
        view->resize(320, 640);
        view->show();
        // The three list models stay consistent however the stores change under them.
        for (QAbstractItemModel *model :
             {static_cast<QAbstractItemModel *>(view->model()->rows()->treeModel()),
              view->historyView()->listView()->list()->model(), view->savedQueriesView()->listView()->list()->model()})
            testers.push_back(
                std::make_unique<QAbstractItemModelTester>(model,
                                                           QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    ObjectTreeModel &tree() const { return *view->model()->rows()->treeModel(); }
    QStringList rows() const { return rowTexts(tree()); }
    int rowOf(const QString &text) const { return int(rows().indexOf(text)); }

    // Clicks where the row takes clicks.
    void click(const QString &text) const
    {
        ObjectTreeView *list = view->objectList();
        const int row = rowOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        list->scrollTo(tree().index(row));
        QCoreApplication::processEvents();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->clickArea(row).center());
    }

    QMenu *menuOf(const QString &text) const { return view->objectList()->makeContextMenu(rowOf(text)); }

    bool waitForLoad() const
    {
        return waitUntil([&] { return workspace && workspace->phase().kind != LoadPhase::Kind::Loading; });
    }

    QTemporaryDir folder;
    QPointer<ConnectionWorkspace> workspace;
    std::unique_ptr<SavedQueriesModel> savedQueries;
    BrowserTabSelection browserTab;
    RecordingSeams seams;
    QList<std::pair<QString, QString>> opened; // saved queries handed to the tab
    std::unique_ptr<ObjectBrowserView> view;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

} // namespace pelidor::test
