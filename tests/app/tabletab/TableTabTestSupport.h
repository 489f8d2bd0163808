#pragma once

// A table tab over a real workspace and table store on the test PostgreSQL: the fixture makes
// tables in its own schema, opens one in the workspace as the tab area does, and shows its view
// as the active tab of a main window (its commands, no root), and keeps its parts at hand: the
// header, the data pane and the questions. Questions are answered from the recording seams.

#include "app/base/FocusedValues.h"
#include "app/shell/MainWindow.h"
#include "app/tabletab/TableDataPane.h"
#include "app/tabletab/TableTabHeader.h"
#include "app/tabletab/TableTabQuestions.h"
#include "app/tabletab/TableTabView.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/TableTabStore.h"
#include "support/ConnectionHandOver.h"
#include "support/ServerSchemaTest.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <QLabel>
#include <QTest>

#include <memory>

namespace pelidor::test {

class TableTabTest : public ServerSchemaTest
{
protected:
    TableTabTest() : ServerSchemaTest(QStringLiteral("tabletab_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        resetWorkspace(providerOf(connection));
    }

    void TearDown() override
    {
        window.reset();
        if (workspace)
            workspace->teardown();
        workspace.reset();
        ServerSchemaTest::TearDown();
    }

    // A new workspace, no tab open, whose tabs reach the server through `provider`.
    void resetWorkspace(ConnectionProvider provider)
    {
        window.reset();
        if (workspace)
            workspace->teardown();
        AppPreferences preferences;
        preferences.gridPageSize = 100;
        workspace = std::make_unique<ConnectionWorkspace>(
            QUuid::createUuid(), pg.database, std::make_shared<PostgresSQLDialect>(), EnvironmentTag::Dev,
            [preferences] { return preferences; }, std::nullopt, std::move(provider), 8);
    }

    // Runs statements with "%1" standing for the quoted schema.
    void run(std::initializer_list<const char *> statements)
    {
        for (const char *sql : statements)
            await(connection->execute(QString::fromUtf8(sql).arg(quotedSchema())));
    }

    // Opens the table's tab and shows its view; waits for the first page unless told not to.
    TableTabView *open(const QString &name, bool waitForPage = true)
    {
        workspace->openTable(table(name), pg.database);
        tabID = *workspace->tabs().activeTabID();
        store = workspace->tableStores().value(tabID);
        window = std::make_unique<MainWindow>();
        window->resize(1000, 640);
        AppSeams viewSeams = seams.seams();
        if (alertAsker)
            viewSeams.alertAsker = alertAsker;
        view = new TableTabView(workspace.get(), store, tabID, viewSeams, structureEditorStub(), nullptr);
        header = view->header();
        pane = view->dataPane();
        questions = view->questions();
        // Before the event loop runs, which may bring the first page from a local server.
        contentAtStart = pane->currentContent();
        window->setCentralWidget(view);
        FocusedValues::of(view)->setActiveTab(view);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        if (waitForPage)
            EXPECT_TRUE(waitForLoad());
        return view;
    }

    bool waitForLoad()
    {
        return waitUntil([&] {
            return store->phase().kind == LoadPhase::Kind::Loaded || store->phase().kind == LoadPhase::Kind::Failed;
        });
    }

    // Stands in for the structure editor: remembers the host's persist and preview.
    TabViews::StructureEditor structureEditorStub()
    {
        return [this](ConnectionWorkspace *, StructureEditorStore *, const QUuid &, std::function<void()> onPersist,
                      std::function<void()> onPreview, const AppSeams &, QWidget *parent) -> QWidget * {
            structurePersist = std::move(onPersist);
            structurePreview = std::move(onPreview);
            auto *editor = new QLabel(QStringLiteral("structure editor"), parent);
            editor->setObjectName(QStringLiteral("structureEditorStub"));
            return editor;
        };
    }

    void screenshot(const QString &name) { EXPECT_TRUE(saveScreenshot(window.get(), name)) << name.toStdString(); }

    DBValue serverValue(const QString &sql) { return scalar(connection, expandTables(sql)); }

    RecordingSeams seams;
    // Replaces the recording asker when set before open().
    std::shared_ptr<AlertAsker> alertAsker;
    std::unique_ptr<ConnectionWorkspace> workspace;
    std::unique_ptr<MainWindow> window;
    QUuid tabID;
    TableTabStore *store = nullptr;
    TableTabView *view = nullptr;
    TableTabHeader *header = nullptr;
    TableDataPane *pane = nullptr;
    TableTabQuestions *questions = nullptr;
    QWidget *contentAtStart = nullptr;
    std::function<void()> structurePersist;
    std::function<void()> structurePreview;
};

} // namespace pelidor::test
