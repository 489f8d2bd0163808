/*
 * Drives the preferences window as a user would, with keys, mouse and accessibility actions, and
 * checks the result in the store, in the settings file and on the widgets. Each test opens a
 * window over the fixture's store and finds its controls by object name, which for a setting is
 * its raw key. Number fields write on Return or loss of focus, while the other controls write with
 * every change. Tool detection ends later than the window opens, so tests wait for it before they
 * judge the Tools page. File choices come from answers queued in the recording seams.
 */
#include "PreferencesFixture.h"

#include "app/preferences/ElidedLabel.h"
#include "app/preferences/PreferencesWindow.h"
#include "app/preferences/ToolsPane.h"
#include "support/WaitUntil.h"
#include "support/app/AccessibleToggle.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/ShortOfContent.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace pelidor;
using Key = AppPreferences::Key;

namespace {

class PreferencesWindowTest : public test::PreferencesFixture
{
protected:
    // A second call replaces the previous window with a new one over the same store. The window
    // has to be active before a test goes on, since the key presses and focus checks depend on it.
    void open()
    {
        m_window = std::make_unique<PreferencesWindow>(&m_store, m_seams.seams(), locators());
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    // A missing widget is reported with its name, because the null pointer handed back would not
    // tell which lookup failed.
    template <typename W>
    W *find(const QString &name) const
    {
        W *widget = m_window->findChild<W *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit *field(Key key) const { return find<QLineEdit>(AppPreferences::rawValue(key)); }

    // The final check makes an unknown title fail instead of leaving the previous page in front
    // unnoticed.
    void showTab(const QString &title)
    {
        QTabWidget *tabs = m_window->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
        }
        ASSERT_EQ(tabs->tabText(tabs->currentIndex()), title);
        // Lays the newly shown pane out, so that clicks land on its controls.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    // Uses real key presses because setText() does not emit textEdited(). Each character arrives
    // as its own edit, so a field that writes while typing sees every intermediate text. An empty
    // text just clears the field.
    static void retype(QWidget *widget, const QString &text)
    {
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Backspace);
        QTest::keyClicks(widget, text);
    }

    // On the box itself: a check box in a form row is wider than its indicator and text.
    static void click(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

    bool detectionDone() const { return m_window->toolsPane()->model().hasLocated(); }

    // Searches the whole widget tree, so pages that are not in front are included. Check boxes
    // count as buttons and contribute their labels.
    QStringList texts() const
    {
        QStringList all;
        for (const QLabel *label : m_window->findChildren<QLabel *>())
            all << label->text();
        for (const QAbstractButton *button : m_window->findChildren<QAbstractButton *>())
            all << button->text();
        return all;
    }

    // Declared before the window so that it outlives it: the window is built with these seams and
    // is destroyed first.
    test::RecordingSeams m_seams;
    std::unique_ptr<PreferencesWindow> m_window;
};

TEST_F(PreferencesWindowTest, FourTabsWithTheirLabelsAndNothingToApply)
{
    open();
    QTabWidget *tabs = m_window->tabs();
    ASSERT_EQ(tabs->count(), 4);
    const QStringList titles{"General", "Connections", "Editor", "Tools"};
    const QStringList symbols{"gearshape", "cylinder.split.1x2", "text.cursor", "wrench.and.screwdriver"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        // The tab bar keeps the symbol's name as the tab's data, which lets the test compare it
        // without looking at the icon.
        EXPECT_EQ(tabs->tabBar()->tabData(i).toString(), symbols[i]);
    }
    EXPECT_EQ(tabs->width(), 560);

    // One reading covers all four pages, so the loop below never has to switch tabs. Each expected
    // string has to equal a whole label or button text, not just part of one.
    const QStringList shown = texts();
    for (const char *expected :
         {"Grid page size (rows)",
          "Result-set cap (rows)",
          "History entries per connection",
          "Defaults: 300 / 500 / 1,000. Applies to newly opened tabs.",
          "Exact-count threshold (rows)",
          "0 (default) never counts automatically — the footer estimate is clickable instead. An unfiltered "
          "estimate at or below the threshold runs an exact COUNT on open.",
          "Reset All to Defaults",
          "Keep-alive interval (seconds)",
          "Query timeout (seconds)",
          "Max SQL sessions per connection",
          "Transaction auto-rollback (seconds)",
          "Defaults: 30 / 300 / 8 / 600. 0 disables a time-based knob. Applies to connections and SQL tabs "
          "opened after the change.",
          "Font name",
          "Font size (points)",
          "Leave the name empty for the system monospaced font; unknown names fall back to it.",
          "Enable autocomplete",
          "Suggest while typing",
          "With suggestions off, Ctrl+Space still completes on demand.",
          "Beautify keyword case",
          "pg_dump",
          "pg_restore",
          "psql",
          "Choose…"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    }
    // Settings take effect as they are committed, so there must be no button that suggests a
    // pending state.
    for (const char *absent : {"OK", "Apply", "Cancel"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(absent))) << absent;

    EXPECT_EQ(field(Key::EditorFontName)->placeholderText(), QStringLiteral("System monospaced"));
    // text() of a spin box includes its prefix, so this checks the label and the default of 2
    // together.
    EXPECT_EQ(find<QSpinBox>(AppPreferences::rawValue(Key::FormatterIndentWidth))->text(),
              QStringLiteral("Beautify indent width: 2"));
    auto *keywordCase = find<QComboBox>(AppPreferences::rawValue(Key::FormatterKeywordCase));
    ASSERT_EQ(keywordCase->count(), 3);
    EXPECT_EQ(keywordCase->itemText(0), QStringLiteral("UPPER"));
    EXPECT_EQ(keywordCase->itemText(1), QStringLiteral("lower"));
    EXPECT_EQ(keywordCase->itemText(2), QStringLiteral("Preserve"));
    EXPECT_EQ(field(Key::HistoryLimit)->text(), QStringLiteral("1,000"));
}

// A settings window as the desktop expects one: a dialog to assistive technology, closed from
// the keyboard or by its Close button at the bottom right; Return in a field only commits it.
TEST_F(PreferencesWindowTest, ClosesWithEscapeCtrlWAndItsCloseButton)
{
    // Both key presses go to the widget with the focus, which is the field just edited. They
    // therefore also show that the field does not swallow the shortcut.
    const std::pair<const char *, std::function<void(PreferencesWindow *)>> ways[] = {
        {"Escape", [](PreferencesWindow *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"Ctrl+W",
         [](PreferencesWindow *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); }},
        {"Close", [](PreferencesWindow *window) { QTest::mouseClick(window->closeButton(), Qt::LeftButton); }},
    };
    for (const auto &[way, close] : ways) {
        // Each way closes its window, so each pass needs a new one.
        open();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_window.get());
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Dialog);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Preferences"));

        QLineEdit *pageSize = field(Key::GridPageSize);
        retype(pageSize, QStringLiteral("400"));
        QTest::keyClick(pageSize, Qt::Key_Return);
        // Return has to reach the field alone: the value is stored, while the window stays open
        // and the focus stays put. A default button in the dialog would be triggered by the same
        // key.
        EXPECT_EQ(m_store.current().gridPageSize, 400) << way;
        ASSERT_TRUE(m_window->isVisible()) << way;
        ASSERT_TRUE(pageSize->hasFocus()) << way;

        QPushButton *button = m_window->closeButton();
        EXPECT_EQ(button->text(), QStringLiteral("Close"));
        // The button's rectangle is mapped into window coordinates. It has to start right of the
        // middle and below the lower edge of the tabs.
        const QRect inWindow(button->mapTo(m_window.get(), QPoint()), button->size());
        EXPECT_GT(inWindow.left(), m_window->width() / 2) << way;
        EXPECT_GT(inWindow.top(), m_window->tabs()->geometry().bottom()) << way;

        close(m_window.get());
        EXPECT_TRUE(test::waitUntil([&] { return !m_window->isVisible(); })) << way;
        // Closing is not a cancel, so the committed value survives it.
        EXPECT_EQ(m_store.current().gridPageSize, 400) << way;
        // Puts the page size back to its default of 300, so that the 400 typed in the next pass is
        // a change again.
        m_store.resetToDefaults();
    }
}

TEST_F(PreferencesWindowTest, NumberFieldsCommitOnReturnAndFocusLoss)
{
    open();
    QLineEdit *pageSize = field(Key::GridPageSize);
    retype(pageSize, QStringLiteral("5"));
    EXPECT_EQ(m_store.current().gridPageSize, 300); // nothing before the commit
    QTest::keyClick(pageSize, Qt::Key_Return);
    // 5 is below the range and is raised to 25, which the field then shows in place of the typed
    // text.
    EXPECT_EQ(m_store.current().gridPageSize, 25);
    EXPECT_EQ(pageSize->text(), QStringLiteral("25"));

    retype(pageSize, QStringLiteral("many"));
    // Text that is not a number is dropped, and the field returns to the stored 25.
    QTest::keyClick(pageSize, Qt::Key_Return);
    EXPECT_EQ(pageSize->text(), QStringLiteral("25"));
    EXPECT_EQ(m_store.current().gridPageSize, 25);

    QLineEdit *resultCap = field(Key::ResultRowCap);
    retype(resultCap, QStringLiteral("6000"));
    // Tab takes the focus away without Return, and that alone has to commit: 6000 is cut to 5,000.
    QTest::keyClick(resultCap, Qt::Key_Tab);
    EXPECT_FALSE(resultCap->hasFocus());
    EXPECT_EQ(m_store.current().resultRowCap, 5000);
    EXPECT_EQ(resultCap->text(), QStringLiteral("5,000"));

    // A change made elsewhere shows in the open window.
    m_store.update([](AppPreferences &p) { p.gridPageSize = 700; });
    EXPECT_EQ(pageSize->text(), QStringLiteral("700"));
}

TEST_F(PreferencesWindowTest, EditorControlsWriteAsTheyChange)
{
    open();
    showTab(QStringLiteral("Editor"));
    auto *autocomplete = find<QCheckBox>(AppPreferences::rawValue(Key::AutocompleteEnabled));
    auto *whileTyping = find<QCheckBox>(AppPreferences::rawValue(Key::AutocompleteWhileTyping));
    // Switching autocomplete off only disables the dependent box. Its tick and its stored value
    // stay, so switching autocomplete on again brings back the earlier choice.
    click(autocomplete);
    EXPECT_FALSE(m_store.current().autocompleteEnabled);
    EXPECT_FALSE(whileTyping->isEnabled());
    EXPECT_TRUE(whileTyping->isChecked());
    EXPECT_TRUE(m_store.current().autocompleteWhileTyping);
    click(autocomplete);
    EXPECT_TRUE(whileTyping->isEnabled());
    click(whileTyping);
    EXPECT_FALSE(m_store.current().autocompleteWhileTyping);

    QLineEdit *fontName = field(Key::EditorFontName);
    // The name is stored as it is typed, without Return, and with its spaces untouched at both
    // ends and in the middle.
    retype(fontName, QStringLiteral(" Fira  Code "));
    EXPECT_EQ(m_store.current().editorFontName, QStringLiteral(" Fira  Code "));
    retype(fontName, QString());
    EXPECT_EQ(m_store.current().editorFontName, QString());

    auto *keywordCase = find<QComboBox>(AppPreferences::rawValue(Key::FormatterKeywordCase));
    keywordCase->setFocus();
    // Down on the closed box moves from "UPPER" to the next entry, "lower", and stores it without
    // opening the list.
    QTest::keyClick(keywordCase, Qt::Key_Down);
    EXPECT_EQ(m_store.current().formatterKeywordCase, FormatterOptions::KeywordCase::Lower);

    auto *indent = find<QSpinBox>(AppPreferences::rawValue(Key::FormatterIndentWidth));
    indent->setFocus();
    // Starts at 2, so six presses reach the maximum of 8 and the other three must change nothing.
    for (int press = 0; press < 9; ++press)
        QTest::keyClick(indent, Qt::Key_Up);
    EXPECT_EQ(indent->value(), 8);
    EXPECT_EQ(m_store.current().formatterIndentWidth, 8);
    EXPECT_EQ(indent->text(), QStringLiteral("Beautify indent width: 8"));
    // Seven presses go from 8 down to the minimum of 1, and the last two have no effect.
    for (int press = 0; press < 9; ++press)
        QTest::keyClick(indent, Qt::Key_Down);
    EXPECT_EQ(m_store.current().formatterIndentWidth, 1);

    QLineEdit *fontSize = field(Key::EditorFontSize);
    retype(fontSize, QStringLiteral("12.5"));
    // Unlike the controls above, the font size is a number field and waits for Return, since "12."
    // on the way to "12.5" is not a finished entry.
    QTest::keyClick(fontSize, Qt::Key_Return);
    EXPECT_EQ(m_store.current().editorFontSize, 12.5);
}

TEST_F(PreferencesWindowTest, EditorSwitchesToggledByAssistiveTechnologyWrite)
{
    open();
    showTab(QStringLiteral("Editor"));
    auto *autocomplete = find<QCheckBox>(AppPreferences::rawValue(Key::AutocompleteEnabled));
    auto *whileTyping = find<QCheckBox>(AppPreferences::rawValue(Key::AutocompleteWhileTyping));
    // This box goes first, because it is disabled once autocomplete is off.
    ASSERT_TRUE(test::toggleAccessibly(whileTyping));
    EXPECT_FALSE(m_store.current().autocompleteWhileTyping);
    ASSERT_TRUE(test::toggleAccessibly(autocomplete));
    EXPECT_FALSE(m_store.current().autocompleteEnabled);
    EXPECT_FALSE(whileTyping->isEnabled());
    ASSERT_TRUE(test::toggleAccessibly(autocomplete));
    EXPECT_TRUE(m_store.current().autocompleteEnabled);
}

TEST_F(PreferencesWindowTest, ResetRestoresEverySettingAndKeepsTheToolPaths)
{
    // Changes settings shown by every kind of control in the window, so the reset has to refresh
    // number fields, a text field, a check box, a combo box and a spin box.
    m_store.update([](AppPreferences &p) {
        p.gridPageSize = 50;
        p.maxSessionsPerConnection = 2;
        p.editorFontName = QStringLiteral("Hack");
        p.autocompleteEnabled = false;
        p.formatterKeywordCase = FormatterOptions::KeywordCase::Preserve;
        p.formatterIndentWidth = 6;
    });
    // Tool paths are kept under keys of their own, apart from the preferences that the button
    // resets.
    m_store.setToolPathOverride(ExternalTool::Psql, QStringLiteral("/opt/pg/psql"));
    open();
    EXPECT_EQ(field(Key::GridPageSize)->text(), QStringLiteral("50"));

    QTest::mouseClick(find<QPushButton>(QStringLiteral("resetAllToDefaults")), Qt::LeftButton);
    EXPECT_EQ(m_store.current(), AppPreferences::defaultPreferences());
    EXPECT_EQ(field(Key::GridPageSize)->text(), QStringLiteral("300"));
    EXPECT_EQ(field(Key::MaxSessionsPerConnection)->text(), QStringLiteral("8"));
    EXPECT_EQ(field(Key::EditorFontName)->text(), QString());
    EXPECT_TRUE(find<QCheckBox>(AppPreferences::rawValue(Key::AutocompleteEnabled))->isChecked());
    EXPECT_EQ(find<QSpinBox>(AppPreferences::rawValue(Key::FormatterIndentWidth))->value(), 2);
    EXPECT_EQ(find<QComboBox>(AppPreferences::rawValue(Key::FormatterKeywordCase))->currentText(),
              QStringLiteral("UPPER"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("psql.path"))->text(), QStringLiteral("/opt/pg/psql"));
    EXPECT_EQ(m_defaults->string(ToolPathOverrides::defaultsKey(ExternalTool::Psql)), QStringLiteral("/opt/pg/psql"));
    // Resetting removes the stored entries instead of writing the default values, so none of the
    // preference keys may be left in the settings.
    for (const Key key : AppPreferences::allKeys)
        EXPECT_FALSE(m_defaults->object(AppPreferences::rawValue(key)).has_value());
}

TEST_F(PreferencesWindowTest, OpeningAndBrowsingWritesNothing)
{
    open();
    // General comes again at the end so that leaving the Tools page is covered as well.
    for (const QString &title : {"General", "Connections", "Editor", "Tools", "General"}) {
        showTab(title);
        // Moves the focus through the controls of the page. A number field commits when it loses
        // the focus, and here it commits the value it already has, which must not cause a write.
        // The keys go to the window itself when no widget has the focus.
        for (int press = 0; press < 12; ++press)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get(), Qt::Key_Tab);
    }
    showTab(QStringLiteral("Tools"));
    // Detection has to finish first, so that a write caused by its result would be noticed too.
    ASSERT_TRUE(test::waitUntil([&] { return detectionDone(); }));
    m_window->close();
    EXPECT_FALSE(settingsFileExists());
}

TEST_F(PreferencesWindowTest, ToolFieldsKeepTheTypedTextAndChooseSetsTheOverride)
{
    // A file without the execute permission, used further down as a choice that exists but cannot
    // run.
    writeStub(root() + QStringLiteral("/plain/pg_restore"), false);
    open();
    showTab(QStringLiteral("Tools"));
    auto *label = find<ElidedLabel>(QStringLiteral("pg_restore.detection"));
    EXPECT_EQ(label->fullText(), QStringLiteral("Checking…"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("pg_restore.symbol"))->property("symbol").toString(),
              QStringLiteral("hourglass"));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("installHint"))->isVisibleTo(m_window.get()));
    ASSERT_TRUE(test::waitUntil([&] { return detectionDone(); }));
    // With no override the program is found in the fixture's stub folder, which is the only search
    // path the locator gets.
    EXPECT_EQ(label->fullText(), binDirectory() + QStringLiteral("/pg_restore"));

    QLineEdit *path = find<QLineEdit>(QStringLiteral("pg_restore.path"));
    EXPECT_EQ(path->placeholderText(), QStringLiteral("Auto-detect"));
    // The field keeps the spaces exactly as typed, while the stored override is trimmed.
    retype(path, QStringLiteral("  /nowhere/pg_restore "));
    EXPECT_EQ(path->text(), QStringLiteral("  /nowhere/pg_restore "));
    EXPECT_EQ(m_defaults->string(ToolPathOverrides::defaultsKey(ExternalTool::PgRestore)),
              QStringLiteral("/nowhere/pg_restore"));
    // A set override counts alone: the stub in the search path still exists, but detection does
    // not fall back to it. One missing tool is enough to bring up the install hint.
    ASSERT_TRUE(test::waitUntil([&] { return label->fullText() == QStringLiteral("Not found"); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("pg_restore.symbol"))->property("symbol").toString(),
              QStringLiteral("exclamationmark.triangle"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("installHint"))->isVisibleTo(m_window.get()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("installHint"))->text(), ToolLocator::installHint);

    // Cancelled: nothing changes.
    m_seams.fileChooser->answers = {std::nullopt};
    QTest::mouseClick(find<QPushButton>(QStringLiteral("pg_restore.choose")), Qt::LeftButton);
    // The queued empty answer stands for a cancelled dialog. The request must have been made, so
    // that the unchanged path below comes from cancelling and not from a dead button.
    ASSERT_EQ(m_seams.fileChooser->requests.size(), 1);
    EXPECT_EQ(m_seams.fileChooser->requests[0].mode, FileChooserRequest::Mode::OpenFile);
    EXPECT_TRUE(m_seams.fileChooser->requests[0].showHidden);
    EXPECT_EQ(path->text(), QStringLiteral("  /nowhere/pg_restore "));

    // Chosen: the file is the override even though it cannot run.
    const QString plain = root() + QStringLiteral("/plain/pg_restore");
    m_seams.fileChooser->answers = {plain};
    QTest::mouseClick(find<QPushButton>(QStringLiteral("pg_restore.choose")), Qt::LeftButton);
    EXPECT_EQ(path->text(), plain);
    EXPECT_EQ(m_defaults->string(ToolPathOverrides::defaultsKey(ExternalTool::PgRestore)), plain);

    // An executable chosen file is found, and the hint goes.
    const QString own = root()
                        + QStringLiteral("/a/rather/long/folder/name/that/will/not/fit/into/the/row/of/"
                                         "the/preferences/window/at/all/pg_restore");
    // The file must be there and executable before it is chosen, because choosing it starts a new
    // detection.
    writeStub(own, true);
    m_seams.fileChooser->answers = {own};
    QTest::mouseClick(find<QPushButton>(QStringLiteral("pg_restore.choose")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return label->fullText() == own; }));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("installHint"))->isVisibleTo(m_window.get()));
    // Too long for its row: shown on one line with the middle left out.
    EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(own));
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_TRUE(label->text().startsWith(root().left(4)));
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("pg_restore")));
}

// Shown, the window keeps the size it opened with: no page and no detection result resizes it,
// and every page has its room in it. (A window manager answers the resize of a shown window
// later and on its own terms.)
TEST_F(PreferencesWindowTest, OneSizeHoldsEveryPageWhateverTheDetectionFinds)
{
    open();
    const QSize opened = m_window->size();
    // Pending events are handled first, so a resize or layout that a page change has queued is
    // done before measuring. The size has to equal the opening size, no widget may lack room for
    // its content, and the close button has to lie wholly inside the window.
    const auto expectWhole = [&](const QString &state) {
        QApplication::processEvents();
        EXPECT_EQ(m_window->size(), opened)
            << state.toStdString() << ": " << m_window->height() << " px high, " << opened.height() << " when opened";
        EXPECT_EQ(test::shortOfContent(m_window.get()), QString()) << state.toStdString();
        const QPushButton *close = m_window->closeButton();
        EXPECT_TRUE(m_window->rect().contains(QRect(close->mapTo(m_window.get(), QPoint()), close->size())))
            << state.toStdString();
    };
    const QStringList pages{"General", "Connections", "Editor", "Tools"};
    for (const QString &title : pages) {
        showTab(title);
        expectWhole(title);
    }
    // The first round may have run while detection was still going, so the finished state is
    // measured separately.
    ASSERT_TRUE(test::waitUntil([&] { return detectionDone(); }));
    expectWhole(QStringLiteral("every tool found"));

    m_store.setToolPathOverride(ExternalTool::PgRestore, root() + QStringLiteral("/missing/pg_restore"));
    auto *hint = find<QLabel>(QStringLiteral("installHint"));
    // The loop above ended on Tools, which is needed here: on a page that is not in front the hint
    // would not count as visible to the window.
    ASSERT_TRUE(test::waitUntil([&] { return hint->isVisibleTo(m_window.get()); }));
    // The hint takes up room on the Tools page, so the full round is repeated with it showing.
    for (const QString &title : pages) {
        showTab(title);
        expectWhole(title + QStringLiteral(" with the install hint"));
    }
}

TEST_F(PreferencesWindowTest, Screenshots)
{
    // An override that points nowhere makes the picture of the Tools page show a missing tool and
    // the install hint beside the tools that were found.
    m_store.setToolPathOverride(ExternalTool::PgRestore, root() + QStringLiteral("/missing/pg_restore"));
    open();
    for (const QString &title : {"General", "Connections", "Editor", "Tools"}) {
        showTab(title);
        // Without this wait the picture could catch the page while it still says "Checking…".
        if (title == QStringLiteral("Tools"))
            ASSERT_TRUE(test::waitUntil([&] { return detectionDone(); }));
        QApplication::processEvents();
        const QString file = test::screenshotFile(QStringLiteral("preferences-") + title.toLower());
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(m_window->grab().save(file));
    }
}

} // namespace
