#pragma once

#include "app/base/FocusedValues.h"
#include "app/grid/DataGridView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/sqleditor/ResultsFooter.h"
#include "app/sqleditor/ResultsPanelView.h"
#include "app/sqleditor/SQLEditorView.h"
#include "app/sqleditor/SQLTabToolbar.h"
#include "app/sqleditor/SQLTabView.h"
#include "app/sqleditor/SQLTextView.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/RecordingUserDefaults.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/sqleditor/SQLEditorTestSupport.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "support/ConnectionHandOver.h"
#include "support/ServerSchemaTest.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pelidor::test {

// An SQL tab's view over a real workspace, shown as the active tab of a main window (its
// commands, no root): its one SQL tab runs against `connection`, inside the test's schema.
// Alerts and panels answer from the recording seams.
class SQLTabTest : public ServerSchemaTest
{
protected:
    SQLTabTest() : ServerSchemaTest(QStringLiteral("sql tab ")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        ASSERT_TRUE(savedQueriesRoot.isValid());
        savedQueries = std::make_unique<SavedQueriesModel>(savedQueriesRoot.path());
        workspace = std::make_unique<ConnectionWorkspace>(
            QUuid::createUuid(), QStringLiteral("app"), std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Dev,
            [this] { return workspacePreferences; }, std::nullopt, tabProvider(), 8);
        tabID = workspace->openSQLTab();
        store = workspace->ensureSQLStore(tabID);
        ASSERT_NE(store, nullptr);
        window = std::make_unique<MainWindow>();
        window->resize(900, 600);
        open();
    }

    void TearDown() override
    {
        view.reset();
        window.reset();
        if (workspace) {
            workspace->teardown();
            workspace.reset();
            EXPECT_TRUE(waitUntil([&] { return connection->leasedSessionCount() == 0; }));
        }
        ServerSchemaTest::TearDown();
    }

    // How the workspace reaches the server: `connection`, unless a fixture says otherwise.
    virtual ConnectionProvider tabProvider() { return providerOf(connection); }

    // Shows a new view of the tab as the window's active tab.
    void open()
    {
        view = std::make_unique<SQLTabView>(workspace.get(), store, tabID, savedQueries.get(), seams.seams(), nullptr,
                                            &preferences);
        window->setCentralWidget(view.get());
        FocusedValues::of(window.get())->setActiveTab(view.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Runs the whole text and waits for the run to end.
    void runAll(const QString &sql)
    {
        store->setText(sql);
        store->runAll();
        ASSERT_TRUE(waitUntil([&] { return !store->isRunning(); }));
    }

    // The leased session's search path is the server's default: name tables with the schema.
    QString sqlIn(QString sql) const { return expandTables(std::move(sql)); }

    MenuCommands *commands() const { return window->menuCommands(); }
    SQLTabToolbar *toolbar() const { return view->toolbar(); }
    ResultsPanelView *panel() const { return view->resultsPanel(); }
    ResultsFooter *footer() const { return panel()->footer(); }
    bool shows(QWidget *widget) const { return widget->isVisibleTo(view.get()); }

    // What the workspace reads as the preferences (a fixture may set them before SetUp).
    AppPreferences workspacePreferences;
    RecordingUserDefaults defaults;
    PreferencesStore preferences{std::shared_ptr<UserDefaults>(&defaults, [](UserDefaults *) {})};
    QTemporaryDir savedQueriesRoot;
    std::unique_ptr<SavedQueriesModel> savedQueries;
    std::unique_ptr<ConnectionWorkspace> workspace;
    QUuid tabID;
    SQLEditorStore *store = nullptr;
    RecordingSeams seams;
    std::unique_ptr<MainWindow> window;
    // In the window; the test may delete it before the window.
    std::unique_ptr<SQLTabView> view;
};

} // namespace pelidor::test
