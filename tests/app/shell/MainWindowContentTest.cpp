/*
 * Drives the main window's content from a real AppRoot and checks what it shows for the selection,
 * quick open, the tool sheets, the reconnect prompt and the start-up notices. A test changes the
 * root or clicks, then waits where the window follows later. RecordedViews puts labels in place of
 * several views and logs their making; a test that needs the real behaviour of one puts the
 * program's own factory back. The window reads the root while it lives, so it has to be destroyed
 * first.
 */
#include "app/backup/ToolRunSheet.h"
#include "app/base/AppRoot.h"
#include "app/base/BrowserTab.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/NoticeBar.h"
#include "app/base/ReconnectPromptModel.h"
#include "app/base/TextStyles.h"
#include "app/connections/ConnectionDetailView.h"
#include "app/connections/ConnectionSheet.h"
#include "app/shell/MainWindowContent.h"
#include "app/shell/OpenAnythingOverlay.h"
#include "app/sidebar/DatabasePickerButton.h"
#include "app/sidebar/ObjectBrowserView.h"
#include "core/models/SecretValues.h"
#include "core/workspace/AppSession.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "ShellTestHome.h"
#include "core/persistence/KeychainSecretsStore.h"
#include "core/postgres/PostgresTestSupport.h"
#include "support/TestFiles.h"
#include "support/TestServices.h"
#include "support/ToolTestSupport.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/ShellPlaceholders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Views that say what they are and for which connection, and count how often they were made.
struct RecordedViews {
    // Slot names in the order the factories ran. Repeats are kept, so `made.count("browser")`
    // tells how many browsers were made.
    QStringList made;

    // The slot doubles as the object name, which is how `shownDetail` and `openDialog` find the
    // label again.
    QWidget *label(const QString &slot, const QUuid &id, QWidget *parent)
    {
        made.append(slot);
        auto *view = new QLabel(slot + QLatin1Char(' ') + id.toString(), parent);
        view->setObjectName(slot);
        return view;
    }

    // The lambdas capture `this`, so the object must outlive a window that was given these views.
    // Slots not replaced here keep their placeholder.
    ShellViews views()
    {
        ShellViews views = ShellPlaceholders::views();
        views.objectBrowser = [this](AppRoot *, const QUuid &id, BrowserTabSelection *, const AppSeams &,
                                     QWidget *parent) { return label("browser", id, parent); };
        views.workspace = [this](AppRoot *, const QUuid &id, const AppSeams &, QWidget *parent) {
            return label("workspace", id, parent);
        };
        views.connectionDetail = [this](AppRoot *, const QUuid &id, const AppSeams &, QWidget *parent) {
            return label("detail", id, parent);
        };
        views.openAnything = [this](AppRoot *, const QUuid &id, const AppSeams &, QWidget *parent) {
            return label("openAnything", id, parent);
        };
        views.connectionSheet = [this](AppRoot *, const QUuid &id, const AppSeams &, QWidget *parent) {
            return label("connectionSheet", id, parent);
        };
        // This factory gets no id and takes it from the root's tool sheet config, so it may run
        // only while a tool sheet is being presented.
        views.backupSheet = [this](AppRoot *root, const AppSeams &, QWidget *parent) {
            return label("backupSheet", root->toolSheetConfig()->id, parent);
        };
        return views;
    }
};

// The RecordingSeams object is gone once this returns, so this suits tests that have no answers to
// queue; the restore test keeps its own for that.
AppSeams recordingSeams()
{
    return RecordingSeams().seams();
}

// Returns the first visible one of the three possible detail views, or null when none is visible.
// A selected workspace is recognised by its browser.
QWidget *shownDetail(MainWindowContent &content)
{
    for (const char *name : {"browser", "detail", "noConnectionSelected"}) {
        QWidget *widget = content.findChild<QWidget *>(QString::fromLatin1(name));
        if (widget && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Finds a visible top-level dialog by its own name or by that of a widget inside it, since a sheet
// may just wrap a recorded label. A closed dialog that is not yet deleted is passed over, because
// it is no longer visible.
QDialog *openDialog(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible()
            && (dialog->objectName() == objectName || dialog->findChild<QWidget *>(objectName)))
            return dialog;
    }
    return nullptr;
}

class MainWindowContentTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the home outlives the root made from it.
    ShellTestHome home;
    ConnectionConfig first = ShellTestHome::connection(QStringLiteral("first"));
    // It has no name, so what the window calls it must come from its host.
    ConnectionConfig unnamed = ShellTestHome::connection(QString(), QStringLiteral("127.0.0.1"));
    std::unique_ptr<AppRoot> root;
    RecordedViews recorded;

    void SetUp() override
    {
        // The connections are written before the root is made, so that it finds them when it
        // loads.
        home.saveConnections({first, unnamed});
        root = home.makeRoot();
    }

    // The recorded views with the program's own failure prompt.
    ShellViews viewsWithPrompt()
    {
        // Only the prompt is the program's own. The connection editor stays a recorded label, so a
        // test can count how often "Edit…" opened it.
        ShellViews views = recorded.views();
        views.reconnectPrompt = ShellViews::standard().reconnectPrompt;
        return views;
    }
};

} // namespace

TEST_F(MainWindowContentTest, SelectionMakesAndActivatesTheWorkspaceAndClearingShowsThePlaceholder)
{
    MainWindowContent content(root.get(), recorded.views(), recordingSeams());
    content.resize(1000, 640);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    // Kept for later: clearing the selection must bring back this very widget, which is checked by
    // pointer.
    QWidget *placeholder = shownDetail(content);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->objectName(), QStringLiteral("noConnectionSelected"));
    const QStringList texts = [&] {
        QStringList all;
        for (const QLabel *label : placeholder->findChildren<QLabel *>())
            all.append(label->text());
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("No Connection Selected")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Select a connection in the sidebar.")));
    EXPECT_TRUE(root->manager()->workspaces().isEmpty()) << "no view makes a workspace by itself";
    saveScreenshot(&content, QStringLiteral("shell-no-connection-selected"));

    root->setSelectedConnectionID(first.id);
    ConnectionWorkspace *workspace = root->manager()->workspaces().value(first.id);
    ASSERT_NE(workspace, nullptr);
    // Leaving Idle is all that is asked, so this holds whether the load is under way or has
    // already failed, and the test needs no server.
    EXPECT_TRUE(waitUntil([&] { return workspace->phase().kind != LoadPhase::Kind::Idle; }))
        << "selecting activates the workspace";
    ASSERT_TRUE(waitUntil([&] { return shownDetail(content) && shownDetail(content)->objectName() == "browser"; }));
    // The exact list also proves that the detail pane was not made on the way, and that neither
    // view was made twice.
    EXPECT_EQ(recorded.made, (QStringList{"browser", "workspace"}));

    root->setSelectedConnectionID(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return shownDetail(content) == placeholder; }));
    EXPECT_TRUE(root->manager()->workspaces().contains(first.id)) << "the workspace stays";

    // Back again: the kept workspace is shown with fresh views.
    root->setSelectedConnectionID(first.id);
    ASSERT_TRUE(waitUntil([&] { return shownDetail(content) != placeholder; }));
    // `made` runs on through the whole test: one browser from the first selection and one from
    // this. The views were built anew though the workspace was kept.
    EXPECT_EQ(recorded.made.count("browser"), 2);
}

// The window asks for these views only while their connection and workspace exist; one asked
// for too late (a deletion between the question and the view) shows what the window would.
TEST_F(MainWindowContentTest, TheProgramsViewsOfAConnectionThatIsGoneShowTheWindowsEmptyState)
{
    // The program's own factories are called directly, without a window, to reach the case in
    // which the window would no longer ask.
    const ShellViews views = ShellViews::standard();
    const AppSeams seams = recordingSeams();
    BrowserTabSelection browserTab;
    const QUuid gone = QUuid::createUuid();
    // With a null parent nothing else owns the views, so each goes straight into a unique_ptr. The
    // first three ask for an id that was never saved; the last asks for the browser of a saved
    // connection that has no workspace, which must come out just as empty.
    const std::vector<std::unique_ptr<QWidget>> made = [&] {
        std::vector<std::unique_ptr<QWidget>> all;
        all.emplace_back(views.connectionDetail(root.get(), gone, seams, nullptr));
        all.emplace_back(views.workspace(root.get(), gone, seams, nullptr));
        all.emplace_back(views.objectBrowser(root.get(), gone, &browserTab, seams, nullptr));
        all.emplace_back(views.objectBrowser(root.get(), first.id, &browserTab, seams, nullptr));
        return all;
    }();
    for (const std::unique_ptr<QWidget> &view : made) {
        const auto *empty = qobject_cast<ContentUnavailableView *>(view.get());
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->title(), QStringLiteral("No Connection Selected"));
        EXPECT_EQ(empty->description(), QStringLiteral("Select a connection in the sidebar."));
    }

    // A saved connection without a workspace shows its detail pane, and none is made for it.
    const std::unique_ptr<QWidget> detail(views.workspace(root.get(), first.id, seams, nullptr));
    EXPECT_NE(qobject_cast<ConnectionDetailView *>(detail.get()), nullptr);
    EXPECT_TRUE(root->manager()->workspaces().isEmpty());
}

// The overlay is visible only when two things hold: the root's request flag is set and a workspace
// is selected. The test sets the flag first and the selection second, then closes the overlay by
// backdrop, by Escape and by the flag itself.
TEST_F(MainWindowContentTest, QuickOpenShowsOnlyOverASelectedWorkspaceAndDismisses)
{
    MainWindowContent content(root.get(), recorded.views(), recordingSeams());
    content.resize(1000, 640);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    auto *overlay = content.findChild<OpenAnythingOverlay *>();
    ASSERT_NE(overlay, nullptr);

    root->setShowOpenAnything(true);
    EXPECT_FALSE(overlay->isVisible()) << "nothing selected";
    EXPECT_TRUE(root->showOpenAnything()) << "the request waits";

    root->setSelectedConnectionID(first.id);
    // No new request is made: the one that was waiting takes effect with the selection, and
    // already within the call, as nothing is waited for.
    ASSERT_TRUE(overlay->isVisible());
    ASSERT_NE(overlay->panel(), nullptr);
    // The overlay fills the content, so a click near the lower left corner, at (5, 635) for a
    // height of 640, hits the backdrop and not the panel near the top.
    EXPECT_EQ(overlay->geometry(), content.rect());
    EXPECT_EQ(overlay->panel()->y(), OpenAnythingOverlay::panelTopMargin);
    saveScreenshot(&content, QStringLiteral("shell-quick-open"));

    // A click on the backdrop, outside the panel.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, content.height() - 5));
    // The flag has to be cleared along with the overlay; left set, it would still count as a
    // request.
    EXPECT_FALSE(root->showOpenAnything());
    EXPECT_FALSE(overlay->isVisible());

    root->setShowOpenAnything(true);
    ASSERT_TRUE(overlay->isVisible());
    QTest::keyClick(overlay->panel(), Qt::Key_Escape);
    EXPECT_FALSE(root->showOpenAnything());

    // The panel itself dismisses after opening something.
    root->setShowOpenAnything(true);
    ASSERT_TRUE(overlay->isVisible());
    root->setShowOpenAnything(false);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(MainWindowContentTest, EveryFocusRequestReachesTheBrowsersDatabasePicker)
{
    ShellViews views = recorded.views();
    // A recorded label has no picker to focus, so the program's own browser is used here.
    views.objectBrowser = ShellViews::standard().objectBrowser;
    MainWindowContent content(root.get(), views, recordingSeams());
    content.show();
    // A widget has the focus only while its window is active, so the checks on `hasFocus` depend
    // on this.
    content.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&content));
    root->setSelectedConnectionID(first.id);
    ObjectBrowserView *browser = nullptr;
    // The predicate also stores what it finds, so `browser` is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (browser = content.findChild<ObjectBrowserView *>()) != nullptr; }));
    // The second round moves the focus away and sends the same request again. A request kept as a
    // flag that stays set would pass the first round and do nothing in the second.
    for (int i = 0; i < 2; ++i) {
        browser->searchField()->setFocus();
        root->requestDatabasePickerFocus();
        EXPECT_TRUE(waitUntil([&] { return browser->databasePicker()->hasFocus(); })) << i;
    }
}

TEST_F(MainWindowContentTest, ClosingAToolSheetByAnyMeansTearsItsStoreDown)
{
    MainWindowContent content(root.get(), recorded.views(), recordingSeams());
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));

    root->presentBackup(first.id);
    QDialog *sheet = openDialog(QStringLiteral("backupSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Escape closes the dialog itself without a call to the root, so this shows that the dialog's
    // closing reaches the root and drops the store.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(root->backupStore(), nullptr);

    root->presentBackup(first.id);
    ASSERT_NE(openDialog(QStringLiteral("backupSheet")), nullptr);
    root->presentRestore(first.id); // one sheet at a time
    // The two come from the two calls of `presentBackup`; the restore request did not rebuild the
    // sheet on show.
    EXPECT_EQ(recorded.made.count("backupSheet"), 2);
    root->dismissToolSheets();
    // The dialog may close after the dismissing call has returned, hence the wait.
    EXPECT_TRUE(waitUntil([] { return openDialog(QStringLiteral("backupSheet")) == nullptr; }));
}

// A restore run through the window's own sheet reloads the connection's catalog when it ends,
// and "Done" lets the store go.
TEST_F(MainWindowContentTest, AFinishedRestoreReloadsTheCatalog)
{
    PELIDOR_REQUIRE_KEYRING();
    PELIDOR_REQUIRE_POSTGRES(pg);
    ScratchDatabase target(pg, false, QStringLiteral("pelidor_shell_"));
    // The copy keeps the id of `first`, so saving it replaces that record and the root goes on
    // knowing it by the same id.
    ConnectionConfig config = first;
    config.host = pg.host;
    config.port = pg.plainPort;
    config.user = pg.user;
    config.database = target.name();
    config.tlsMode = TLSMode::Disable;
    await(root->manager()->save(config, SecretValues{.dbPassword = pg.password}));
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("restored.sql"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE restored_here (id int);\n");
    // Closing flushes the file's buffer, so the restore finds the complete script on disk.
    file.close();

    // Kept as a local because the path of the dump is queued in its file chooser further down.
    RecordingSeams seams;
    ShellViews views = recorded.views();
    views.restoreSheet = ShellViews::standard().restoreSheet;
    MainWindowContent content(root.get(), views, seams.seams());
    content.show();
    root->presentRestore(first.id);
    ConnectionWorkspace *workspace = root->activeWorkspace();
    ASSERT_NE(workspace, nullptr);
    // The first catalog must be in before the restore runs. Otherwise the new table could appear
    // through that first load, and the test would pass without a reload.
    ASSERT_TRUE(waitUntil([&] { return workspace->catalog().has_value(); }, std::chrono::seconds(30)));
    // Reads the catalog without a check, so it may be called only while there is one. The wait
    // after the run tests that first.
    const auto restoredTableListed = [&] {
        const QList<DatabaseObject> objects = workspace->catalog()->objects(QStringLiteral("public"));
        return std::any_of(objects.begin(), objects.end(),
                           [](const DatabaseObject &object) { return object.name == "restored_here"; });
    };
    ASSERT_FALSE(restoredTableListed());

    ToolRunSheet *sheet = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<ToolRunSheet *>(widget); candidate && candidate->isVisible())
            sheet = candidate;
    ASSERT_NE(sheet, nullptr);
    // The answer is queued before the click that opens the chooser, which then takes it instead of
    // asking a user.
    seams.fileChooser->answers.push_back(script);
    QTest::mouseClick(sheet->button(QStringLiteral("Choose Dump…")), Qt::LeftButton);
    // A click on a disabled button does nothing, so the test waits until the chosen dump has been
    // accepted.
    ASSERT_TRUE(waitUntil([&] { return sheet->button(QStringLiteral("Continue…"))->isEnabled(); }));
    QTest::mouseClick(sheet->button(QStringLiteral("Continue…")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->phaseText() == QStringLiteral("reviewing"); }));
    QTest::mouseClick(sheet->button(QStringLiteral("Run")), Qt::LeftButton);
    // The restore really runs against the server here, so this wait is given a full minute.
    ASSERT_TRUE(waitUntil([&] { return sheet->phaseText() == QStringLiteral("finished"); }, std::chrono::seconds(60)))
        << sheet->phaseText().toStdString();
    // The sheet's "finished" says nothing about the catalog, which is reloaded on its own time, so
    // this is waited for separately.
    EXPECT_TRUE(waitUntil([&] { return workspace->catalog() && restoredTableListed(); }));

    QTest::mouseClick(sheet->button(QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_EQ(root->restoreStore(), nullptr);
}

// Looks for the button by its exact text. A missing one is recorded with ADD_FAILURE, since FAIL
// returns without a value and cannot be used in a function that has a result.
QPushButton *promptButton(QDialog *sheet, const QString &text)
{
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A connection that fails (nothing listens on its port) prompts with its host for a name;
// Retry is refused while connecting and a new failure replaces the text in the same prompt.
// Escape closes the prompt without ending the attempt. The program's own sheet shows it.
TEST_F(MainWindowContentTest, AFailureOfTheSelectedConnectionPrompts)
{
    PELIDOR_REQUIRE_KEYRING();
    MainWindowContent content(root.get(), viewsWithPrompt(), recordingSeams());
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    const auto kind = [&](const QUuid &id) { return root->manager()->state(id).kind(); };
    using Kind = ConnectionStateMachine::State::Kind;

    root->manager()->connect(first.id);
    // The failure is awaited first; without that, the missing prompt below could just mean that
    // the attempt was still running.
    ASSERT_TRUE(waitUntil([&] { return kind(first.id) == Kind::Failed; }));
    EXPECT_EQ(content.reconnectPrompt(), nullptr) << "not selected: no prompt";

    // Selecting is enough to start the attempt: nothing here calls `connect` for this connection.
    root->setSelectedConnectionID(unnamed.id);
    ASSERT_TRUE(waitUntil([&] { return content.reconnectPrompt() != nullptr; }));
    ReconnectPromptModel *prompt = content.reconnectPrompt();
    EXPECT_EQ(prompt->connectionID(), unnamed.id);
    EXPECT_EQ(prompt->connectionName(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(prompt->message().isEmpty());
    QDialog *sheet = openDialog(QStringLiteral("reconnectSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("connectionName"))->text(), QStringLiteral("127.0.0.1"));
    auto *message = sheet->findChild<QLabel *>(QStringLiteral("message"));
    EXPECT_EQ(message->text(), prompt->message());
    // An error text can contain characters such as "<". As plain text it is shown literally and
    // not read as markup.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), TextStyles::red());
    saveScreenshot(sheet, QStringLiteral("shell-connection-failed"));

    // Another port fails with another text: Retry shows progress, then the new text in place.
    const QString firstMessage = prompt->message();
    // The copy keeps the id, so the save changes the very record the open prompt is about, and
    // Retry picks up the new port.
    ConnectionConfig moved = unnamed;
    moved.port = 2;
    await(root->manager()->save(moved, {}));
    QPushButton *retry = promptButton(sheet, QStringLiteral("Retry"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    // Checked right after the click with no wait: the prompt must be busy before control returns,
    // so that a second click finds Retry disabled.
    EXPECT_TRUE(prompt->isConnecting());
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_TRUE(sheet->findChild<kit::BusyIndicator *>()->isVisible());
    saveScreenshot(sheet, QStringLiteral("shell-connection-retrying"));
    ASSERT_TRUE(waitUntil([&] { return !prompt->isConnecting(); }));
    // Both the model and the dialog are compared by pointer, so a prompt that was closed and
    // reopened with the new text would fail here.
    EXPECT_EQ(content.reconnectPrompt(), prompt) << "the same prompt";
    EXPECT_EQ(openDialog(QStringLiteral("reconnectSheet")), sheet);
    EXPECT_NE(message->text(), firstMessage);
    EXPECT_EQ(message->text(), root->manager()->state(unnamed.id).failureMessage());
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_FALSE(sheet->findChild<kit::BusyIndicator *>()->isVisible());

    // Escape while connecting closes the prompt; the attempt goes on, and its failure prompts again.
    QTest::mouseClick(retry, Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(content.reconnectPrompt(), nullptr);
    // Still connecting right after Escape: closing the prompt is not a cancel. That is why the
    // wait below can see a prompt come back without another Retry.
    EXPECT_EQ(kind(unnamed.id), Kind::Connecting);
    ASSERT_TRUE(waitUntil([&] { return content.reconnectPrompt() != nullptr; }));
    EXPECT_EQ(kind(unnamed.id), Kind::Failed);
    // The first sheet was closed by Escape, so its pointer is of no more use and the new one is
    // looked up.
    sheet = openDialog(QStringLiteral("reconnectSheet"));
    ASSERT_NE(sheet, nullptr);

    // "Edit…" closes the prompt and opens the editor for that connection.
    QTest::mouseClick(promptButton(sheet, QStringLiteral("Edit…")), Qt::LeftButton);
    EXPECT_EQ(content.reconnectPrompt(), nullptr);
    ASSERT_TRUE(content.reconnectEditConfig());
    EXPECT_EQ(content.reconnectEditConfig()->id, unnamed.id);
    // The editor is the recorded label, so its making is the proof that it was opened, and just
    // once.
    EXPECT_EQ(recorded.made.count("connectionSheet"), 1);
}

// "Edit…" for a connection deleted while the prompt was up closes the prompt and opens nothing.
TEST_F(MainWindowContentTest, EditingADeletedConnectionOpensNothing)
{
    PELIDOR_REQUIRE_KEYRING();
    MainWindowContent content(root.get(), viewsWithPrompt(), recordingSeams());
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    root->setSelectedConnectionID(first.id);
    // As in the test above, selecting starts an attempt that fails, which brings up the prompt.
    ASSERT_TRUE(waitUntil([&] { return content.reconnectPrompt() != nullptr; }));
    QDialog *sheet = openDialog(QStringLiteral("reconnectSheet"));
    ASSERT_NE(sheet, nullptr);

    await(root->manager()->deleteConnection(first.id));
    // Deleting the record leaves the prompt up. Its name is empty now, which shows that the prompt
    // looks the name up when asked and keeps no copy.
    ASSERT_NE(content.reconnectPrompt(), nullptr);
    EXPECT_EQ(content.reconnectPrompt()->connectionName(), QString());
    QTest::mouseClick(promptButton(sheet, QStringLiteral("Edit…")), Qt::LeftButton);
    EXPECT_EQ(content.reconnectPrompt(), nullptr);
    // With no record left there is nothing to edit, so the config stays empty and the editor's
    // factory is not run.
    EXPECT_FALSE(content.reconnectEditConfig());
    EXPECT_EQ(recorded.made.count("connectionSheet"), 0);
    EXPECT_TRUE(waitUntil([] { return openDialog(QStringLiteral("reconnectSheet")) == nullptr; }));
}

// Retry after the record was put right: connecting closes the prompt.
TEST_F(MainWindowContentTest, ASuccessfulRetryClosesThePrompt)
{
    PELIDOR_REQUIRE_KEYRING();
    PELIDOR_REQUIRE_POSTGRES(pg);
    MainWindowContent content(root.get(), viewsWithPrompt(), recordingSeams());
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    // Host, user, database, TLS mode and password are right from the start and only the port is
    // wrong. Changing that one value is then what turns the failure into a success.
    ConnectionConfig config = first;
    config.host = pg.host;
    config.user = pg.user;
    config.database = pg.database;
    config.tlsMode = TLSMode::Require;
    await(root->manager()->save(config, SecretValues{.dbPassword = pg.password}));

    root->setSelectedConnectionID(first.id); // port 1: nothing listens there
    ASSERT_TRUE(waitUntil([&] { return content.reconnectPrompt() != nullptr; }));
    config.port = pg.tlsPort;
    await(root->manager()->save(config, SecretValues{.dbPassword = pg.password}));
    ASSERT_NE(content.reconnectPrompt(), nullptr) << "saving disconnects; the prompt stays";

    QDialog *sheet = openDialog(QStringLiteral("reconnectSheet"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(promptButton(sheet, QStringLiteral("Retry")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return content.reconnectPrompt() == nullptr; }));
    // The prompt could also vanish for another reason, so the state is checked to tie its closing
    // to the connection.
    EXPECT_EQ(root->manager()->state(first.id).kind(), ConnectionStateMachine::State::Kind::Connected);
    EXPECT_TRUE(waitUntil([] { return openDialog(QStringLiteral("reconnectSheet")) == nullptr; }));
}

// Restoring a connection's tabs and showing the program's own views opens no session on its
// server; selecting the connection does (the same check sees it).
TEST(MainWindowStartUpTest, NoBackendUntilAConnectionIsSelected)
{
    PELIDOR_REQUIRE_KEYRING();
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto admin = connectSuperuser(pg);
    // Sessions are counted by role name, and a random one keeps those of other tests on the same
    // server out of the count.
    const QString role = QStringLiteral("pelidor_start_%1").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate());
    await(admin->execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
    // Asks the server itself through a separate superuser session, so a connection opened anywhere
    // in the program under this role is seen.
    const auto backends = [&] {
        return scalar(admin, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = $1"),
                      {DBValue::string(role)});
    };
    const DBValue none = DBValue::integer(0);

    ShellTestHome home;
    ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require, role);
    // The saved record, the password in the keyring and the stored session are all tied together
    // by this id, so it is set before they are written.
    config.id = QUuid::createUuid();
    home.saveConnections({config});
    KeychainSecretsStore().writeSecret(SecretKind::DbPassword, config.id, password);
    const QUuid query = QUuid::createUuid();
    const QUuid table = QUuid::createUuid();
    // The stored session holds a query tab and a table tab for the connection, so start-up has
    // something to restore that could tempt it to connect.
    SessionSnapshot session;
    session.connections.insert(uuidToJson(config.id),
                               {{ShellTestHome::sqlTab(query), ShellTestHome::tableTab(table, "films")}, table});
    home.writeSession(session);

    std::unique_ptr<AppRoot> root = home.makeRoot();
    // The workspace exists although nothing was selected, so the tabs were restored. Without this
    // the zero below would prove little.
    ASSERT_TRUE(root->manager()->workspaces().contains(config.id));
    auto content = std::make_unique<MainWindowContent>(root.get(), ShellViews::standard(), recordingSeams());
    content->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
    // Work queued while the window was being shown gets its turn here, so a connection started
    // that way would not be missed merely by asking too early.
    QApplication::processEvents();
    EXPECT_EQ(backends(), none);

    root->setSelectedConnectionID(config.id);
    // The same query must now find a session, which shows that the zero above was not due to a
    // wrong role name.
    EXPECT_TRUE(waitUntil([&] { return backends() != none; }));
    content.reset(); // the window goes before the root it shows
    root.reset();
    // The server ends a session a little after the client has closed it, so the count is polled
    // until it is back to zero before the role is dropped.
    EXPECT_TRUE(waitUntil([&] { return backends() == none; }));
    await(admin->execute(QStringLiteral("DROP ROLE %1").arg(role)));
    await(admin->close());
}

// Stored files that start-up could not read are named above the content of every window, a
// line each, until the user dismisses the line in any of them.
TEST(MainWindowNoticesTest, EveryWindowShowsTheStoredFileNoticesUntilDismissed)
{
    ShellTestHome home;
    home.saveConnections({ShellTestHome::connection(QStringLiteral("a"))});
    // The data starts with a zero byte, so the length has to be given: taken as a C string it
    // would be empty.
    writeAll(home.sessionFile(), QByteArray("\x00\x01\xfe binary", 11));
    QTemporaryDir config;
    const QString settingsFile = config.filePath(QStringLiteral("pelidor.json"));
    // The JSON breaks off after the colon, so the settings cannot be parsed. Both files are
    // spoiled before the root is made, since they are read at start-up.
    writeAll(settingsFile, R"({"preferences.gridPageSize": )");
    // The root is given a pointer to this store, so the store is declared first and outlives it.
    PreferencesStore preferences(std::make_shared<SettingsUserDefaults>(settingsFile));
    const std::unique_ptr<AppRoot> root = await(AppRoot::make(&preferences));
    const QStringList notices = root->session()->notices();
    // The size is asserted because the next lines index the list. The order counts too: settings
    // first, then session, and each notice names the file with ".unreadable" added.
    ASSERT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains(settingsFile + QStringLiteral(".unreadable")));
    EXPECT_TRUE(notices[1].contains(home.sessionFile() + QStringLiteral(".unreadable")));

    RecordedViews recorded;
    MainWindowContent first(root.get(), recorded.views(), recordingSeams());
    // This window is never shown; it is here to prove that a dismissal in one window reaches the
    // others on the same root.
    MainWindowContent second(root.get(), recorded.views(), recordingSeams());
    first.resize(900, 480);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    const auto shownTexts = [](const MainWindowContent &content) {
        QStringList texts;
        for (const NoticeBar *bar : content.noticeBars()) {
            // `isVisibleTo` tells whether the bar would be visible if its window were. Plain
            // `isVisible` would be false for everything in `second`.
            if (bar->isVisibleTo(&content))
                texts.append(bar->text());
        }
        return texts;
    };
    EXPECT_EQ(shownTexts(first), notices);
    EXPECT_EQ(shownTexts(second), notices);
    QToolButton *dismiss = first.noticeBars().value(0)->dismissButton();
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss This Notice"));
    EXPECT_EQ(dismiss->accessibleName(), dismiss->toolTip());
    saveScreenshot(&first, QStringLiteral("shell-stored-file-notices"));

    QTest::mouseClick(dismiss, Qt::LeftButton);
    // Dismissing goes through the session both windows share, so the same line is gone from each
    // of them without a wait.
    EXPECT_EQ(shownTexts(first), QStringList{notices[1]});
    EXPECT_EQ(shownTexts(second), QStringList{notices[1]});
    // The bars are asked for again: the first one is now that of the second notice.
    QTest::mouseClick(first.noticeBars().value(0)->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(shownTexts(first), QStringList());
    // Once the last line is gone the container is hidden as well, so that it leaves no empty strip
    // above the content.
    EXPECT_FALSE(first.findChild<QWidget *>(QStringLiteral("notices"))->isVisible());
    EXPECT_EQ(root->session()->notices(), QStringList());
}
