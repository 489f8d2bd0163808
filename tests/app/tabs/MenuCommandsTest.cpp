// The menu bar of a main window over a real root: the menus and their keys, keys that win over
// the focused widget while their command is enabled and go nowhere while it is disabled, records published by the focused tab
// content, closing through the guard, and opening SQL files.

#include "app/base/AppRoot.h"
#include "app/base/CommandDefinition.h"
#include "app/base/FocusedValues.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/ShellTestHome.h"
#include "app/sqleditor/SQLTextView.h"
#include "core/workspace/ConnectionsManager.h"
#include "TabsTestSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

using C = AppCommands::Command;

// An editor that wants every key for itself, as a code editor does with its own bindings.
class GreedyEditor : public QWidget
{
public:
    QList<QKeyCombination> pressed;

    GreedyEditor() { setFocusPolicy(Qt::StrongFocus); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The modifiers themselves arrive as keys first.
        if (!QList{Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta}.contains(event->key()))
            pressed.append(event->keyCombination());
    }
};

QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

class MenuCommandsTest : public ::testing::Test
{
protected:
    ShellTestHome home;
    ConnectionConfig config = ShellTestHome::connection(QStringLiteral("one"));
    std::unique_ptr<AppRoot> root;
    RecordingSeams seams;
    MainWindow window;
    GreedyEditor *editor = new GreedyEditor;
    ConnectionWorkspace *workspace = nullptr;

    void SetUp() override
    {
        home.saveConnections({config});
        root = home.makeRoot();
        window.setCentralWidget(editor);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        editor->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    }

    void TearDown() override { window.menuCommands()->setRoot(nullptr, {}); }

    MenuCommands *commands() const { return window.menuCommands(); }

    void selectWorkspace()
    {
        commands()->setRoot(root.get(), seams.seams());
        root->setSelectedConnectionID(config.id);
        workspace = root->manager()->workspace(config.id);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(editor, key, modifiers);
    }

    int activeIndex() const
    {
        const QList<WorkspaceTab> &tabs = workspace->tabs().tabs();
        for (int i = 0; i < tabs.size(); ++i) {
            if (tabs[i].id == workspace->tabs().activeTabID())
                return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(MenuCommandsTest, TheMenusHoldTheirItemsAndKeys)
{
    QStringList bar;
    for (const QAction *action : window.menuBar()->actions())
        bar.append(action->text());
    EXPECT_EQ(bar, (QStringList{"File", "Edit", "Navigate", "Table", "Query", "Database", "Help"}));
    EXPECT_EQ(menuTitles(window.menuBar()->actions()[0]->menu()),
              (QStringList{"New Window", "-", "New SQL Tab", "Close Tab", "Reopen Closed Tab", "-", "Open SQL File…",
                           "Save", "Save As…", "-", "Preferences…", "-", "Quit"}));
    EXPECT_EQ(menuTitles(commands()->menu("Edit")),
              (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
    EXPECT_EQ(menuTitles(window.menuBar()->actions().last()->menu()), QStringList{"About pelidor"});
    EXPECT_EQ(menuTitles(commands()->menu("Navigate")),
              (QStringList{"Focus Database Picker", "Open Anything…", "Refresh Objects", "-", "Previous Tab", "Next Tab",
                           "-", "Tab 1", "Tab 2", "Tab 3", "Tab 4", "Tab 5", "Tab 6", "Tab 7", "Tab 8", "Tab 9"}));
    EXPECT_EQ(menuTitles(commands()->menu("Table")),
              (QStringList{"Add Row", "Duplicate Rows as Staged Inserts", "Paste Rows as Staged Inserts",
                           "Delete / Unstage Rows", "-", "Persist Result Edits", "Preview Staged SQL…",
                           "Discard Staged Edits"}));
    EXPECT_EQ(menuTitles(commands()->menu("Query")),
              (QStringList{"Run Statement", "Run All", "Cancel Query", "-", "Commit Transaction",
                           "Rollback Transaction", "-", "Beautify SQL", "Toggle Line Comment"}));
    EXPECT_EQ(menuTitles(commands()->menu("Database")), (QStringList{"Back Up Database…", "Restore Database…"}));

    const QList<std::pair<C, const char *>> keys{
        {C::NewSQLTab, "Ctrl+T"},
        {C::ReopenClosedTab, "Ctrl+Shift+T"},
        {C::Save, "Ctrl+S"},
        {C::PreviousTab, "Ctrl+Shift+["},
        {C::NextTab, "Ctrl+Shift+]"},
        {C::Tab9, "Ctrl+9"},
        {C::DuplicateRows, "Ctrl+D"},
        {C::PasteRows, "Ctrl+Shift+V"},
        {C::PreviewStagedSQL, "Ctrl+Shift+P"},
        {C::DiscardStagedEdits, "Ctrl+Shift+Backspace"},
        {C::RunStatement, "Ctrl+Return"},
        {C::RunAll, "Ctrl+Shift+Return"},
        {C::CancelQuery, "Ctrl+."},
        {C::CommitTransaction, "Ctrl+Shift+K"},
        {C::RollbackTransaction, "Ctrl+Alt+Shift+R"},
        {C::ToggleLineComment, "Ctrl+/"},
    };
    for (const auto &[command, key] : keys)
        EXPECT_EQ(commands()->action(command)->shortcut().toString(), QString::fromLatin1(key)) << key;
    EXPECT_TRUE(commands()->action(C::AddRow)->shortcut().isEmpty());

    // Before the root exists nothing that needs it is enabled.
    for (C command : {C::NewSQLTab, C::CloseTab, C::OpenSQLFile, C::FocusDatabasePicker, C::NextTab, C::Tab1,
                      C::BackUpDatabase, C::RestoreDatabase})
        EXPECT_FALSE(commands()->action(command)->isEnabled()) << int(command);

    selectWorkspace();
    for (int i = 0; i < 3; ++i)
        workspace->openSQLTab();
    EXPECT_TRUE(commands()->action(C::Tab3)->isEnabled());
    EXPECT_FALSE(commands()->action(C::Tab4)->isEnabled());
    for (QAction *action : window.menuBar()->actions()) {
        QMenu *menu = action->menu();
        menu->popup(window.mapToGlobal(QPoint(0, 0)));
        if (QTest::qWaitForWindowExposed(menu))
            saveScreenshot(menu, QStringLiteral("menu-") + action->text().toLower());
        menu->hide();
    }
}

// The window answers keys only through the actions of the command table, each with its row's
// keys; its own commands are rows too and ask the window, whatever has the focus.
TEST_F(MenuCommandsTest, EveryKeyOfTheWindowIsACommandRowsKey)
{
    QHash<const QAction *, C> rows;
    for (const CommandDefinition &definition : CommandDefinition::all()) {
        if (const QAction *action = commands()->action(definition.command))
            rows.insert(action, definition.command);
    }
    for (const QAction *action : window.findChildren<QAction *>()) {
        if (action->shortcuts().isEmpty())
            continue;
        ASSERT_TRUE(rows.contains(action)) << action->text().toStdString() << " has keys of its own";
        EXPECT_EQ(action->shortcuts(), CommandDefinition::of(rows[action]).keys) << action->text().toStdString();
    }
    EXPECT_TRUE(window.findChildren<QShortcut *>().isEmpty());
    EXPECT_EQ(commands()->action(C::CheckForUpdates), nullptr) << "no update feed, no update check";

    QSignalSpy newWindow(&window, &MainWindow::newWindowRequested);
    QSignalSpy preferences(&window, &MainWindow::preferencesRequested);
    QSignalSpy quit(&window, &MainWindow::quitRequested);
    press(Qt::Key_N);
    press(Qt::Key_Comma);
    QTest::keySequence(editor, commands()->action(C::Quit)->shortcut());
    EXPECT_EQ((QList<qsizetype>{newWindow.size(), preferences.size(), quit.size()}), (QList<qsizetype>{1, 1, 1}));
    EXPECT_TRUE(editor->pressed.isEmpty());
    window.setSeams(seams.seams());
    commands()->action(C::About)->trigger();
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_EQ(seams.alertAsker->questions[0].title, QStringLiteral("About pelidor"));
}

TEST_F(MenuCommandsTest, EnabledKeysWinOverTheFocusedEditorAndDisabledOnesGoNowhere)
{
    selectWorkspace();
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_T);
    EXPECT_EQ(workspace->tabs().tabs().size(), 3);
    EXPECT_TRUE(editor->pressed.isEmpty());

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int active;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    for (const Step &step : {Step{Qt::Key_1, Qt::ControlModifier, 0}, Step{Qt::Key_BracketRight, ctrlShift, 1},
                             Step{Qt::Key_BracketRight, ctrlShift, 2}, Step{Qt::Key_BracketRight, ctrlShift, 0},
                             Step{Qt::Key_BracketLeft, ctrlShift, 2}, Step{Qt::Key_BracketLeft, ctrlShift, 1},
                             Step{Qt::Key_3, Qt::ControlModifier, 2}}) {
        press(step.key, step.modifiers);
        EXPECT_EQ(activeIndex(), step.active)
            << QKeySequence(QKeyCombination(step.modifiers, step.key)).toString().toStdString();
    }
    EXPECT_TRUE(editor->pressed.isEmpty());

    // No SQL tab has focus and there is no fourth tab: the keys do nothing, nor reach the
    // editor; a key that is no command's does.
    press(Qt::Key_Return);
    press(Qt::Key_4);
    EXPECT_EQ(activeIndex(), 2);
    EXPECT_TRUE(editor->pressed.isEmpty());
    press(Qt::Key_E);
    EXPECT_EQ(editor->pressed, QList<QKeyCombination>{Qt::CTRL | Qt::Key_E});
}

// Every key of the commands, pressed in the SQL editor with nothing to act on (no connection, no
// run), also as other keyboards send it: the text stays as it was; Ctrl+D stays the editor's own
// (it selects).
TEST_F(MenuCommandsTest, NoCommandKeyEditsTheText)
{
    auto *sql = new SQLTextView;
    window.setCentralWidget(sql);
    const QString text = QStringLiteral("UPDATE w SET v = 10 WHERE id = 18;");
    sql->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sql->hasFocus(); }));
    QSignalSpy quit(&window, &MainWindow::quitRequested);
    int pressed = 0;
    for (const CommandDefinition &definition : CommandDefinition::all()) {
        if (definition.keyOwner != CommandDefinition::KeyOwner::Command || !commands()->action(definition.command))
            continue;
        for (const QKeySequence &key : definition.keys) {
            SCOPED_TRACE(key.toString().toStdString());
            sql->setText(text);
            sql->setCursorPosition(0, int(text.indexOf("10")) + 1);
            QTest::keySequence(sql, key);
            EXPECT_EQ(sql->text(), text);
            ++pressed;
        }
    }
    EXPECT_GT(pressed, 30);
    EXPECT_GE(quit.size(), 1) << "the window's own commands still run";
    // The keys as other keyboards send them, which Qt's shortcuts match as the commands' keys:
    // the symbol typed with Shift, with Shift left out (a French Ctrl+. and Ctrl+2, a German
    // Ctrl+/), and as the key it is on (a US Ctrl+Shift+[ arrives as Ctrl+Shift+{).
    for (const QKeyCombination key : {Qt::CTRL | Qt::SHIFT | Qt::Key_Period, Qt::CTRL | Qt::SHIFT | Qt::Key_2,
                                      Qt::CTRL | Qt::SHIFT | Qt::Key_Slash, Qt::CTRL | Qt::SHIFT | Qt::Key_BraceLeft}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        sql->setText(text);
        sql->setCursorPosition(0, int(text.indexOf("10")) + 1);
        QTest::keyClick(sql, key.key(), key.keyboardModifiers());
        EXPECT_EQ(sql->text(), text);
    }
    QTest::keyClick(sql, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(sql->hasSelectedText());
}

TEST_F(MenuCommandsTest, TheFocusedRecordsDecideSaveAndCloseTabAsksFirst)
{
    selectWorkspace();
    FocusedValues *values = FocusedValues::of(editor);
    values->setActiveTab(editor);
    int persisted = 0;
    int saved = 0;
    QStringList ran;
    values->publish(editor, SQLEditorActions{.runCurrent = [&] { ran.append(QStringLiteral("current")); },
                                             .runAll = [&] { ran.append(QStringLiteral("all")); },
                                             .save = [&] { ++saved; }});
    EXPECT_EQ(commands()->action(C::Save)->text(), QStringLiteral("Save"));
    // Return and the keypad's Enter run alike, and the editor sees neither.
    press(Qt::Key_Return);
    press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    press(Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(ran, (QStringList{"current", "current", "all"}));
    EXPECT_TRUE(editor->pressed.isEmpty());
    values->publish(editor, TableEditActions{.hasPendingEdits = true, .persist = [&] { ++persisted; }});
    EXPECT_EQ(commands()->action(C::Save)->text(), QStringLiteral("Persist Staged Changes"));
    press(Qt::Key_S);
    EXPECT_EQ(persisted, 1);
    EXPECT_EQ(saved, 0);
    values->withdraw<TableEditActions>(editor);
    press(Qt::Key_S);
    EXPECT_EQ(saved, 1);
    values->withdraw<SQLEditorActions>(editor);
    EXPECT_FALSE(commands()->action(C::Save)->isEnabled());
    EXPECT_EQ(commands()->action(C::Save)->text(), QStringLiteral("Save"));

    const QUuid dirty = workspace->openNewTable(QStringLiteral("public"));
    stageRename(*workspace, dirty);
    seams.alertAsker->answers = {1, 0};
    press(Qt::Key_W);
    ASSERT_EQ(seams.alertAsker->questions.size(), 1);
    EXPECT_TRUE(workspace->tabs().tab(dirty)) << "Cancel keeps the tab";
    press(Qt::Key_W);
    EXPECT_FALSE(workspace->tabs().tab(dirty));
    EXPECT_TRUE(commands()->action(C::ReopenClosedTab)->isEnabled());
    press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(workspace->tabs().tab(dirty));
    EXPECT_FALSE(commands()->action(C::ReopenClosedTab)->isEnabled());
}

// A UTF-8 file opens bound to its tab; anything else only beeps.
TEST_F(MenuCommandsTest, OpenSQLFileReadsStrictUTF8OrBeeps)
{
    selectWorkspace();
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("report é.sql"));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("SELECT 'é';\n").toUtf8());
    file.close();
    const QString latin1 = dir.filePath(QStringLiteral("latin1.sql"));
    QFile bad(latin1);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("SELECT '\xe9';\n");
    bad.close();
    const QString pipe = dir.filePath(QStringLiteral("pipe.sql"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    seams.fileChooser->answers = {good};
    press(Qt::Key_O);
    ASSERT_TRUE(waitUntil([&] { return workspace->tabs().tabs().size() == 1; }));
    const WorkspaceTab tab = *workspace->tabs().activeTab();
    EXPECT_EQ(tab.title, QStringLiteral("report é.sql"));
    const SQLEditorStore *store = workspace->sqlStores().value(tab.id);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), QStringLiteral("SELECT 'é';\n"));
    EXPECT_TRUE(store->boundFileURL().has_value());
    ASSERT_EQ(seams.fileChooser->requests.size(), 1);
    EXPECT_EQ(seams.fileChooser->requests[0].mode, FileChooserRequest::Mode::OpenFile);
    EXPECT_EQ(seams.fileChooser->requests[0].nameFilters, QStringList{"SQL files (*.sql)"});

    int expectedBeeps = 0;
    for (const QString &path : {latin1, dir.path(), pipe, dir.filePath(QStringLiteral("missing.sql"))}) {
        seams.fileChooser->answers = {path};
        commands()->action(C::OpenSQLFile)->trigger();
        ++expectedBeeps;
        EXPECT_TRUE(waitUntil([&] { return seams.beeper->beeps == expectedBeeps; })) << path.toStdString();
    }
    EXPECT_EQ(workspace->tabs().tabs().size(), 1);

    // A cancelled panel does nothing at all.
    commands()->action(C::OpenSQLFile)->trigger();
    EXPECT_EQ(seams.fileChooser->requests.size(), 6);
    EXPECT_EQ(seams.beeper->beeps, expectedBeeps);
}
