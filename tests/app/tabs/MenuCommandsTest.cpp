// The menu bar of a main window over a real root: the menus and their keys, keys that win over
// the focused widget while their command is enabled and go nowhere while it is disabled, keys a
// text field edits with and keys pressed on the quick-open panel, records published by the focused
// tab content, closing through the guard, and opening SQL files.

#include "app/base/AppRoot.h"
#include "app/base/CommandDefinition.h"
#include "app/base/CommandKeyResponder.h"
#include "app/base/FocusedValues.h"
#include "app/openanything/OpenAnythingView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/OpenAnythingOverlay.h"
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
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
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

// The grid around its open cell editor (a line edit): it answers none of the keys pressed in the
// editor itself.
class CellEditorHost : public QWidget, public CommandKeyResponder
{
public:
    QLineEdit *const cellEditor = new QLineEdit(this);

    bool handleCommandKey(const QKeyEvent &) override { return false; }
};

// A grid around its open cell editor that takes the Save key there as the data grid does: it hands
// the editor's text over, closes the editor and takes the focus. Pressed on the grid itself, with
// nothing staged, the key is the window's.
class SavingGrid : public QWidget, public CommandKeyResponder
{
public:
    QLineEdit *const cellEditor = new QLineEdit(this);
    int asked = 0;

    SavingGrid() { setFocusPolicy(Qt::StrongFocus); }

    bool handleCommandKey(const QKeyEvent &key) override
    {
        if (!CommandDefinition::of(AppCommands::Command::Save).matches(key))
            return false;
        ++asked;
        if (!cellEditor->hasFocus())
            return false;
        cellEditor->hide();
        setFocus();
        return true;
    }
};

// The text of a line edit or a plain text field, and the text put in with the caret at `caret`.
QString fieldText(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    return qobject_cast<const QPlainTextEdit *>(field)->toPlainText();
}

void putFieldText(QWidget *field, const QString &text, int caret)
{
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->setText(text);
        line->setCursorPosition(caret);
        return;
    }
    auto *area = qobject_cast<QPlainTextEdit *>(field);
    area->setPlainText(text);
    QTextCursor cursor = area->textCursor();
    cursor.setPosition(caret);
    area->setTextCursor(cursor);
}

// X11's key scheme (Xvfb) rather than the Windows one of the offscreen platform.
bool x11KeyScheme()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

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

    // The keys the commands own, of every command the window offers.
    QList<QKeySequence> commandKeys() const
    {
        QList<QKeySequence> keys;
        for (const CommandDefinition &definition : CommandDefinition::all()) {
            if (definition.keyOwner == CommandDefinition::KeyOwner::Command && commands()->action(definition.command))
                keys += definition.keys;
        }
        return keys;
    }

    void selectWorkspace()
    {
        commands()->setRoot(root.get(), seams.seams());
        root->setSelectedConnectionID(config.id);
        workspace = root->manager()->workspace(config.id);
    }

    // A tab with something for every command of a tab to act on, publishing its records: an SQL
    // text, and a table whose selected row is among its staged edits. What runs is logged, with
    // what the window, the root and the workspace are asked for.
    ActionLog log;

    QWidget *tabWithEverythingToActOn()
    {
        auto *tab = new QWidget;
        window.setCentralWidget(tab);
        FocusedValues *values = FocusedValues::of(tab);
        values->setActiveTab(tab);
        values->publish(tab, log.sql(SQLEditorActions{}));
        values->publish(tab, log.table(TableEditActions{.canEdit = true,
                                                        .hasPendingEdits = true,
                                                        .stagedChangeCount = 1,
                                                        .hasSelection = true}));
        QObject::connect(root.get(), &AppRoot::focusDatabasePickerTickChanged, tab, log.record("root.pickerFocus"));
        QObject::connect(root.get(), &AppRoot::showOpenAnythingChanged, tab, log.record("root.openAnything"));
        QObject::connect(workspace, &ConnectionWorkspace::tabsChanged, tab, log.record("workspace.tabs"));
        QObject::connect(&window, &MainWindow::newWindowRequested, tab, log.record("window.new"));
        QObject::connect(&window, &MainWindow::preferencesRequested, tab, log.record("window.preferences"));
        QObject::connect(&window, &MainWindow::quitRequested, tab, log.record("window.quit"));
        return tab;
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
    const QList<QKeySequence> keys = commandKeys();
    for (const QKeySequence &key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        sql->setText(text);
        sql->setCursorPosition(0, int(text.indexOf("10")) + 1);
        QTest::keySequence(sql, key);
        EXPECT_EQ(sql->text(), text);
    }
    EXPECT_GT(keys.size(), 30);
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

// A key a focused text field edits with edits it, whether a command shares the key or not, and
// whether that command is enabled or not; other command keys stay the commands'. On X11 Delete is
// also Ctrl+D (Duplicate Rows) and Ctrl+K deletes to the end of the line (Focus Database Picker);
// a line edit deletes the previous word on Ctrl+Shift+Backspace (Discard Staged Edits).
TEST_F(MenuCommandsTest, AFocusedFieldKeepsTheKeysItEditsWith)
{
    selectWorkspace();
    QWidget *tab = tabWithEverythingToActOn();
    auto *search = new QLineEdit(tab);
    auto *readOnly = new QLineEdit(tab);
    readOnly->setReadOnly(true);
    auto *area = new QPlainTextEdit(tab);
    auto *host = new CellEditorHost;
    host->setParent(tab);
    const QHash<QString, QWidget *> controls{{"search", search},
                                             {"read-only", readOnly},
                                             {"text area", area},
                                             {"cell editor", host->cellEditor}};

    // The text, with the caret after "abc".
    const QString text = QStringLiteral("abc def");
    struct Outcome {
        QString text;
        QString ran; // the action that ran; empty for none
    };
    struct Case {
        const char *control;
        QKeyCombination key;
        bool tabOffersActions;
        Outcome onX11;
        Outcome elsewhere;
    };
    const Outcome unchanged{text, {}};
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QList<Case> cases{
        {"search", Qt::CTRL | Qt::Key_D, true, {"abcdef", {}}, {text, "table.duplicateRows"}},
        {"cell editor", Qt::CTRL | Qt::Key_D, true, {"abcdef", {}}, {text, "table.duplicateRows"}},
        {"text area", Qt::CTRL | Qt::Key_D, true, {"abcdef", {}}, {text, "table.duplicateRows"}},
        {"read-only", Qt::CTRL | Qt::Key_D, true, {text, "table.duplicateRows"}, {text, "table.duplicateRows"}},
        {"search", Qt::CTRL | Qt::Key_K, true, {"abc", {}}, {text, "root.pickerFocus"}},
        {"text area", Qt::CTRL | Qt::Key_K, true, {"abc", {}}, {text, "root.pickerFocus"}},
        {"search", ctrlShift | Qt::Key_Backspace, true, {" def", {}}, {" def", {}}},
        {"cell editor", ctrlShift | Qt::Key_Backspace, true, {" def", {}}, {" def", {}}},
        {"text area", ctrlShift | Qt::Key_Backspace, true, {text, "table.discardAll"}, {text, "table.discardAll"}},
        {"search", Qt::CTRL | Qt::Key_Return, true, {text, "sql.runCurrent"}, {text, "sql.runCurrent"}},
        {"text area", Qt::CTRL | Qt::Key_Slash, true, {text, "sql.toggleComment"}, {text, "sql.toggleComment"}},
        {"cell editor", ctrlShift | Qt::Key_V, true, {text, "table.pasteRows"}, {text, "table.pasteRows"}},
        {"cell editor", Qt::CTRL | Qt::Key_S, true, {text, "table.persist"}, {text, "table.persist"}},
        // Nothing for the commands to act on: a field's key still edits, another goes nowhere.
        {"search", Qt::CTRL | Qt::Key_D, false, {"abcdef", {}}, unchanged},
        {"cell editor", ctrlShift | Qt::Key_Backspace, false, {" def", {}}, {" def", {}}},
        {"text area", Qt::CTRL | Qt::Key_Return, false, unchanged, unchanged},
    };
    const bool x11 = x11KeyScheme();
    FocusedValues *values = FocusedValues::of(tab);
    const FocusedRecords offered = values->records();
    for (const Case &c : cases) {
        const QString key = QKeySequence(c.key).toString();
        SCOPED_TRACE(c.control + (" " + key.toStdString()) + (c.tabOffersActions ? "" : " with nothing to act on"));
        if (c.tabOffersActions) {
            values->publish(tab, *offered.sqlEditor);
            values->publish(tab, *offered.tableEdit);
        } else {
            values->withdraw<SQLEditorActions>(tab);
            values->withdraw<TableEditActions>(tab);
        }
        QWidget *control = controls.value(QString::fromLatin1(c.control));
        control->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }));
        putFieldText(control, text, 3);
        log.ran.clear();
        QTest::keyClick(control, c.key.key(), c.key.keyboardModifiers());
        const Outcome &expected = x11 ? c.onX11 : c.elsewhere;
        EXPECT_EQ(fieldText(control), expected.text);
        EXPECT_EQ(log.ran.join(','), expected.ran);
    }
}

// While the quick-open panel over a tab has the keyboard, no command acts on what it covers: no
// command key runs anything or types into the panel's field, and the field's editing keys still
// edit it. The panel's own Escape dismisses it.
TEST_F(MenuCommandsTest, KeysOnThePanelOverATabActOnNothingBehindIt)
{
    selectWorkspace();
    workspace->openSQLTab();
    QWidget *tab = tabWithEverythingToActOn();
    auto *overlay = new OpenAnythingOverlay(tab);
    overlay->setPanel(OpenAnythingView::create(root.get(), config.id, seams.seams(), overlay));
    overlay->show();
    overlay->raise();
    auto *panel = qobject_cast<OpenAnythingView *>(overlay->panel());
    ASSERT_NE(panel, nullptr);
    panel->setFocus();
    QLineEdit *field = panel->field();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    const QString text = QStringLiteral("abc def");
    QList<std::pair<QKeySequence, QString>> edits{{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace), " def"}};
    if (x11KeyScheme())
        edits += {{QKeySequence(Qt::CTRL | Qt::Key_D), "abcdef"}, {QKeySequence(Qt::CTRL | Qt::Key_K), "abc"}};
    const qsizetype tabs = workspace->tabs().tabs().size();
    const QList<QKeySequence> keys = commandKeys();
    for (const QKeySequence &key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        putFieldText(field, text, 3);
        log.ran.clear();
        QTest::keySequence(field, key);
        const auto edit = std::find_if(edits.cbegin(), edits.cend(), [&](const auto &e) { return e.first == key; });
        EXPECT_EQ(field->text(), edit != edits.cend() ? edit->second : text);
        EXPECT_EQ(log.ran, QStringList());
        EXPECT_TRUE(field->hasFocus()) << "the panel stays";
    }
    EXPECT_GT(keys.size(), 30);
    EXPECT_EQ(workspace->tabs().tabs().size(), tabs);
    EXPECT_TRUE(seams.fileChooser->requests.isEmpty());

    root->setShowOpenAnything(true);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(root->showOpenAnything());
}

// X11 asks for a press's shortcut twice: of the focused control, and again as it delivers the
// press, of whatever has the focus by then. The Save key taken in a grid's cell editor, which gave
// the focus to the grid as it closed, stays taken: the window's Save does not run as well (an SQL
// tab's would ask for a saved query's name). The grid's own press is the window's again.
TEST_F(MenuCommandsTest, APressAControlTookStaysTakenWhenAskedAgainWhereTheFocusWent)
{
    selectWorkspace();
    auto *tab = new QWidget;
    window.setCentralWidget(tab);
    FocusedValues::of(tab)->setActiveTab(tab);
    FocusedValues::of(tab)->publish(tab, log.sql(SQLEditorActions{}));
    auto *grid = new SavingGrid;
    grid->setParent(tab);
    grid->show();
    grid->cellEditor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->cellEditor->hasFocus(); }));

    const auto send = [](QWidget *to, QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::sendEvent(to, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(send(grid->cellEditor, QEvent::ShortcutOverride)) << "taken in the editor";
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_TRUE(send(grid, QEvent::ShortcutOverride)) << "the same press, asked of the grid";
    send(grid, QEvent::KeyPress);
    send(grid, QEvent::KeyRelease);
    EXPECT_EQ(grid->asked, 1);
    EXPECT_TRUE(log.ran.isEmpty()) << log.ran.join(QLatin1Char(' ')).toStdString();

    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(grid->asked, 2);
    EXPECT_EQ(log.ran, QStringList{QStringLiteral("sql.save")});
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
