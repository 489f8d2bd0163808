/*
 * Drives the SQL editor through real key events, proxy commands and preference changes, and reads
 * the outcome from the store, the Scintilla view and its indicators. Text flows both ways: typing
 * goes from the view to the store, and setText() on the store replaces what the view shows.
 * Colouring, completion and formatting finish later, so the tests count highlightsApplied, wait
 * for the popup or spy on beautifyFinished before they look. Offsets in expectations are UTF-16
 * units, while Scintilla counts UTF-8 bytes, hence the calls to positionFromUTF16() and the é in
 * many texts.
 */
#include "SQLEditorTestSupport.h"

#include "app/base/AppFonts.h"
#include "app/sqleditor/SQLCompletionItemDelegate.h"
#include "app/sqleditor/SQLCompletionPopup.h"
#include "app/sqleditor/SQLHighlightParser.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>

#include <array>
#include <functional>

namespace pelidor::test {
namespace {

using EditorTextTest = EditorTest;
using EditorCompletionTest = EditorTest;
using EditorCommandTest = EditorTest;
using EditorFontTest = EditorTest;

TEST_F(EditorTextTest, TypingGoesToTheStoreAndTheProgramsTextReplacesTheEditorsOnce)
{
    store->setText(QStringLiteral("SELECT 1;"));
    open();
    EXPECT_EQ(view()->text(), QStringLiteral("SELECT 1;"));
    view()->SendScintilla(Base::SCI_DOCUMENTEND);
    type(QStringLiteral(" -- é"));
    EXPECT_EQ(store->text(), QStringLiteral("SELECT 1; -- é"));
    // The generation counts the one setText() above and not the five typed units, which is how the
    // program's text is told from the user's. The caret is at 9 + 5 = 14 units, although the é
    // makes it byte 15.
    EXPECT_EQ(store->textGeneration(), 1);
    EXPECT_EQ(store->selectedRange(), (UTF16Range{14, 14}));

    // With a file bound, the two sources of text differ: setText() leaves the file without unsaved
    // changes, one typed key marks it as changed.
    store->bindFile(QDir::temp().filePath(QStringLiteral("bound.sql")));
    store->setText(QStringLiteral("SELECT 2;"));
    EXPECT_EQ(view()->text(), QStringLiteral("SELECT 2;"));
    EXPECT_FALSE(store->hasUnsavedFileChanges());

    type(QStringLiteral("x"));
    EXPECT_TRUE(store->hasUnsavedFileChanges());
}

// A second window shows the tab in an editor of its own: both show one text, with one undo
// history and one colouring, whichever window types, and each keeps its own caret.
TEST_F(EditorTextTest, EditorsOfOneStoreShowOneTextWhicheverTypesOrCloses)
{
    store->bindFile(QDir::temp().filePath(QStringLiteral("shared.sql")));
    store->setText(QStringLiteral("select 1;"));
    open();
    SQLEditorProxy otherProxy;
    auto other = std::make_unique<SQLEditorView>(store.get(), &otherProxy, &preferences, nullptr,
                                                 SQLFormatterService::shared());
    other->resize(640, 320);
    other->show();
    SQLTextView *otherView = other->textView();
    EXPECT_EQ(otherView->text(), QStringLiteral("select 1;"));
    EXPECT_EQ(other->highlighter(), editor->highlighter());
    int passes = 0;
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });

    view()->SendScintilla(Base::SCI_DOCUMENTEND);
    type(QStringLiteral(" -- é"));
    EXPECT_EQ(otherView->text(), QStringLiteral("select 1; -- é"));
    // The other window types at the very start, before the first window's caret. That caret must
    // move along with its text, from 14 to 15, while the typing window's own goes from 0 to 1.
    otherView->setPrimarySelection({0, 0});
    QTest::keyClick(otherView, Qt::Key_Return);
    EXPECT_EQ(view()->text(), QStringLiteral("\nselect 1; -- é"));
    EXPECT_EQ(store->text(), view()->text());
    EXPECT_TRUE(store->hasUnsavedFileChanges());
    EXPECT_EQ(view()->primarySelection(), (UTF16Range{15, 15}));
    EXPECT_EQ(otherView->primarySelection(), (UTF16Range{1, 1}));
    ASSERT_TRUE(waitForColours(&passes));
    // The colours are the text's, drawn in either window.
    EXPECT_NE(otherView->SendScintilla(Base::SCI_INDICATORVALUEAT, SQLHighlighter::indicator, 3), 0);
    view()->undo(); // the other window's typing
    EXPECT_EQ(otherView->text(), QStringLiteral("select 1; -- é"));
    EXPECT_EQ(store->text(), otherView->text());

    // The program's text replaces the one text once, with no edit sent back and no history.
    store->setText(QStringLiteral("select 3;"));
    EXPECT_EQ(view()->text(), QStringLiteral("select 3;"));
    EXPECT_EQ(otherView->text(), QStringLiteral("select 3;"));
    EXPECT_FALSE(store->hasUnsavedFileChanges());
    EXPECT_FALSE(otherView->isUndoAvailable());

    // The first window closed, the other goes on: its edits reach the store and are coloured.
    editor.reset();
    // The count starts again because the next wait is for a pass made after the first editor has
    // gone.
    passes = 0;
    QObject::connect(other->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    otherView->SendScintilla(Base::SCI_DOCUMENTEND);
    typeInto(otherView, QStringLiteral(" select 4;"));
    EXPECT_EQ(store->text(), QStringLiteral("select 3; select 4;"));
    ASSERT_TRUE(waitForColours(&passes));
    // Offset 11 is the second letter of the newly typed select, which starts at 10, so the colour
    // there can't be left from the earlier text.
    EXPECT_NE(otherView->SendScintilla(Base::SCI_INDICATORVALUEAT, SQLHighlighter::indicator,
                                       otherView->positionFromUTF16(11)),
              0);

    // With no editor left the next one starts from the store's text.
    other.reset();
    open();
    EXPECT_EQ(view()->text(), QStringLiteral("select 3; select 4;"));
    EXPECT_FALSE(view()->isUndoAvailable());
}

TEST_F(EditorTextTest, ColouringNeverEntersTheUndoHistory)
{
    open();
    ASSERT_NE(editor->highlighter(), nullptr);
    int passes = 0;
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    type(QStringLiteral("SELECT 'a' FROM t"));
    ASSERT_TRUE(waitForColours(&passes));
    EXPECT_NE(indicatorAt(SQLHighlighter::indicator, 1), 0);

    // The text is already coloured when the undoing starts, so whatever the pass might have added
    // to the history would be among these steps. They have to end at the empty text that was
    // opened.
    while (view()->isUndoAvailable())
        view()->undo();
    EXPECT_EQ(view()->text(), QString());
    EXPECT_EQ(store->text(), QString());
}

TEST_F(EditorTextTest, ColoursFollowTheCaptureTableAfterTheLastKeyOfABurst)
{
    open();
    int passes = 0;
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    const QString sql = QStringLiteral("SELECT count(x), 'é', 42 FROM s.t -- note");
    type(sql);
    ASSERT_TRUE(waitForColours(&passes));
    // Two further debounce periods give a surplus pass time to show up; without them the count
    // would be read too early to prove anything.
    spin(2 * SQLHighlighter::debounce);
    EXPECT_EQ(passes, 1); // the whole burst coloured once

    const QPalette palette = view()->palette();
    const auto colourValue = [](const QColor &color) {
        // Scintilla takes red in the lowest byte, and the flag bit marks the value as a colour.
        // The keyword colour 175, 82, 222 becomes 0xDE52AF plus that bit.
        return long(color.red() | (color.green() << 8) | (color.blue() << 16)) | Base::SC_INDICVALUEBIT;
    };
    // Tokens are looked up by their first occurrence, so each has to be unambiguous. The blank in
    // "t " skips the t of count, which a bracket follows, and finds the table name in s.t.
    const struct {
        QString token;
        const char *capture;
    } cases[] = {
        {QStringLiteral("SELECT"), "keyword"},  {QStringLiteral("count"), "function.call"},
        {QStringLiteral("'é'"), "string"},      {QStringLiteral("t "), "type"},
        {QStringLiteral("-- note"), "comment"}, {QStringLiteral("("), "punctuation.bracket"},
        {QStringLiteral("42"), "number"},
    };
    for (const auto &c : cases) {
        const qsizetype at = sql.indexOf(c.token);
        EXPECT_EQ(indicatorAt(SQLHighlighter::indicator, at),
                  colourValue(*SQLHighlighter::colorFor(QString::fromLatin1(c.capture), palette)))
            << c.capture;
    }
    // The offset is that of the blank before FROM, which belongs to no token and so must carry no
    // value.
    EXPECT_EQ(indicatorAt(SQLHighlighter::indicator, sql.indexOf(QStringLiteral(" FROM"))), 0);
    EXPECT_TRUE(saveScreenshot(editor.get(), QStringLiteral("sqleditor-coloured")));
}

TEST(SQLHighlighterTest, ColourTableByFirstNameComponent)
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // An alpha of 128 leaves 127/255 of the white base showing through the black, which gives 127
    // in each channel. The table expects an opaque, already blended colour, not the translucent
    // one from the palette.
    const QColor secondary(127, 127, 127); // half black over white
    // A name is matched by its first part between dots: keyword.operator is coloured as keyword,
    // and the empty part before the dot in .keyword is skipped. The part has to match whole, so
    // keywords gets no colour, just like names the table doesn't hold.
    const struct {
        const char *name;
        std::optional<QColor> color;
    } cases[] = {
        {"keyword", QColor(175, 82, 222)},
        {"keyword.operator", QColor(175, 82, 222)},
        {".keyword", QColor(175, 82, 222)},
        {"string", QColor(255, 59, 48)},
        {"number", QColor(0, 122, 255)},
        {"constant.builtin", QColor(0, 122, 255)},
        {"comment", QColor(142, 142, 147)},
        {"type.qualifier", QColor(48, 176, 199)},
        {"function.call", QColor(255, 149, 0)},
        {"attribute", QColor(88, 86, 214)},
        {"punctuation.bracket", secondary},
        {"operator", secondary},
        {"variable", std::nullopt},
        {"field", std::nullopt},
        {"keywords", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SQLHighlighter::colorFor(QString::fromLatin1(c.name), palette), c.color) << c.name;
}

TEST(SQLHighlightParserTest, EvaluatesTextPredicatesAndRefusesMissingQueries)
{
    // Both an empty query and one that names a node the grammar lacks give a null parser, so
    // callers have to check the result of create().
    EXPECT_EQ(SQLHighlightParser::create(QByteArray()), nullptr);
    EXPECT_EQ(SQLHighlightParser::create(QByteArrayLiteral("(no_such_node) @x")), nullptr);

    // One literal can satisfy several patterns. '12' ends in an even digit and isn't 'x', so it
    // yields even and other, both at 7 to 11; '13' yields only other, and 'x' only named. The
    // expected list is sorted by position, and within one position follows the order of the
    // patterns.
    const auto parser = SQLHighlightParser::create(
        QByteArrayLiteral("((literal) @even (#match? @even \"^'[0-9]*[02468]'$\"))\n"
                          "((literal) @named (#eq? @named \"'x'\"))\n"
                          "((literal) @other (#not-eq? @other \"'x'\"))\n"));
    ASSERT_NE(parser, nullptr);
    const QString sql = QStringLiteral("SELECT '12', '13', 'x'");
    const QList<SQLHighlightSpan> spans = await(parser->highlights(sql));
    EXPECT_EQ(spans, (QList<SQLHighlightSpan>{{{7, 11}, QStringLiteral("even")},
                                              {{7, 11}, QStringLiteral("other")},
                                              {{13, 17}, QStringLiteral("other")},
                                              {{19, 22}, QStringLiteral("named")}}));
}

// The colours over a whole text: (first byte, byte past the end, indicator value) per run.
QList<std::array<long, 3>> colourRunsOf(SQLTextView &view)
{
    // Walks from one indicator boundary to the next, in bytes. Stretches with value 0 are
    // uncoloured and left out, so two texts compare equal when the same bytes carry the same
    // colours.
    QList<std::array<long, 3>> runs;
    const long length = view.SendScintilla(Base::SCI_GETLENGTH);
    for (long at = 0; at < length;) {
        const long end = view.SendScintilla(Base::SCI_INDICATOREND, SQLHighlighter::indicator, at);
        const long value = view.SendScintilla(Base::SCI_INDICATORVALUEAT, SQLHighlighter::indicator, at);
        if (value != 0)
            runs.append({at, end, value});
        // An end that doesn't lie beyond the current position would keep the loop on the same spot
        // for ever.
        if (end <= at)
            break;
        at = end;
    }
    return runs;
}

// Colouring after an edit may reuse what was laid before, so it is measured against a new view
// that gets the same text and one pass from nothing. A colour left behind or shifted wrongly by an
// edit shows up as a differing run.
TEST(SQLHighlighterEditsTest, ColoursLaidAgainAroundEditsMatchAPassOverTheWholeText)
{
    SQLTextView edited;
    edited.setText(QStringLiteral("SELECT 'abc', 42, é FROM s.t; -- note\nUPDATE t SET a = 'x' WHERE b = 1;\n"));
    const auto highlighter = SQLHighlighter::create(&edited);
    ASSERT_NE(highlighter, nullptr);
    await(highlighter->highlightNow());

    // Texts are found in UTF-16 units and edited in bytes. The position is worked out from the
    // view's present text on every call, since earlier edits have moved it.
    const auto insert = [&](const QString &before, const char *text) {
        const long at = edited.positionFromUTF16(edited.text().indexOf(before));
        edited.SendScintilla(Base::SCI_INSERTTEXT, at, text);
    };
    // The length is the difference of two converted positions, not the number of units: "42, é" is
    // 5 units but 6 bytes.
    const auto remove = [&](const QString &from, qsizetype units) {
        const qsizetype at = edited.text().indexOf(from);
        const long start = edited.positionFromUTF16(at);
        edited.SendScintilla(Base::SCI_DELETERANGE, start, edited.positionFromUTF16(at + units) - start);
    };
    // The cases build on one another, so their order matters. The removal needs the text that the
    // earlier steps left, and the paste goes in front of UPDATE but behind the x typed before it,
    // giving "xDELETE FROM u" and a separate UPDATE again.
    const struct {
        const char *edit;
        std::function<void()> apply;
    } cases[] = {
        {"typing inside a string", [&] { insert(QStringLiteral("c',"), "X"); }},
        {"a quote that opens a string up to the end", [&] { insert(QStringLiteral("FROM"), "'"); }},
        {"the quote removed again", [&] { remove(QStringLiteral("'FROM"), 1); }},
        {"a removal across tokens, then typing before it",
         [&] {
             // Two edits reach the highlighter before a single pass, the second one ahead of the
             // first, so the place of the first change shifts before it is coloured.
             remove(QStringLiteral("42, é"), 5);
             insert(QStringLiteral("SELECT"), "WITH ");
         }},
        {"typing at the start of a keyword", [&] { insert(QStringLiteral("UPDATE"), "x"); }},
        {"a pasted statement", [&] { insert(QStringLiteral("UPDATE"), "DELETE FROM u WHERE id = 7;\n"); }},
        {"undoing the paste", [&] { edited.undo(); }},
        {"a text the program sets", [&] { edited.setText(QStringLiteral("SELECT 1, 'two' FROM three")); }},
    };
    for (const auto &c : cases) {
        c.apply();
        await(highlighter->highlightNow());
        SQLTextView fresh;
        fresh.setText(edited.text());
        const auto freshHighlighter = SQLHighlighter::create(&fresh);
        await(freshHighlighter->highlightNow());
        EXPECT_EQ(colourRunsOf(edited), colourRunsOf(fresh)) << c.edit;
        // Two empty lists would also be equal, so this makes sure that there were colours to
        // compare.
        EXPECT_FALSE(colourRunsOf(edited).isEmpty()) << c.edit;
    }
}

TEST_F(EditorTextTest, TextsAboveTheCapStayUncolouredWithTheirEarlierColoursRemoved)
{
    QString atCap = QStringLiteral("SELECT 1;");
    // Blanks fill the statement up to exactly the cap, which still counts as small enough. One
    // more blank then crosses the limit without changing any token.
    atCap += QString(SQLHighlighter::sizeCap - atCap.size(), QLatin1Char(' '));
    store->setText(atCap);
    open();
    int passes = 0;
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    ASSERT_TRUE(waitForColours(&passes)); // the editor's first pass
    EXPECT_NE(indicatorAt(SQLHighlighter::indicator, 0), 0);

    view()->SendScintilla(Base::SCI_DOCUMENTEND);
    type(QStringLiteral(" ")); // one unit past the cap
    // The pass is awaited directly instead of through highlightsApplied, so the check doesn't
    // depend on a signal for a text that isn't coloured.
    await(editor->highlighter()->highlightNow());
    EXPECT_EQ(indicatorAt(SQLHighlighter::indicator, 0), 0);
}

TEST_F(EditorTextTest, ASupersededPassIsDroppedAndClosingMidParseReportsNothing)
{
    store->setText(QStringLiteral("SELECT 1;"));
    open();
    int passes = 0;
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    // The first pass is held as a task and overtaken by invalidate() before its result is used.
    // Its task must still complete when awaited, but without raising highlightsApplied; the one
    // signal counted belongs to the newer request.
    auto first = editor->highlighter()->highlightNow(); // parsing
    editor->highlighter()->invalidate();                // a newer request
    await(std::move(first));
    ASSERT_TRUE(waitUntil([&] { return passes == 1; }));
    spin(2 * SQLHighlighter::debounce);
    EXPECT_EQ(passes, 1); // only the newer pass applied

    // The task outlives the editor it was started from. Awaiting it after the reset shows that a
    // parse under way ends cleanly when its view has gone.
    auto closing = editor->highlighter()->highlightNow();
    editor.reset();
    await(std::move(closing));
}

TEST_F(EditorCompletionTest, APopupOpensAfterTheDelayForAWordOfTwoUnitsAndChoosingReplacesIt)
{
    open();
    // The tester watches the popup's model from before the first item arrives, and in this mode a
    // broken model rule aborts the run at once.
    QAbstractItemModelTester tester(view()->completionPopup()->listView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    type(QStringLiteral("s"));
    EXPECT_FALSE(editor->isCompletionScheduled());
    type(QStringLiteral("e"));
    EXPECT_TRUE(editor->isCompletionScheduled());
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }));

    SQLCompletionPopup *popup = view()->completionPopup();
    EXPECT_EQ(popup->items().first(),
              (SQLCompletionItem{QStringLiteral("keyword-SELECT"), QStringLiteral("SELECT"), QStringLiteral("keyword"),
                                 QStringLiteral("textformat.abc"), QStringLiteral("SELECT")}));
    EXPECT_LE(popup->items().size(), SQLEditorView::completionLimit);
    EXPECT_GE(popup->width(), SQLCompletionItemDelegate::minimumRowWidth);
    // The popup must leave the focus in the text, because the keys that steer it below are sent to
    // the text view.
    EXPECT_EQ(QApplication::focusWidget(), view());
    EXPECT_TRUE(saveScreenshot(popup, QStringLiteral("sqleditor-completion-popup")));

    QTest::keyClick(view(), Qt::Key_Down);
    // The item is copied before Return closes the popup, so the comparisons don't depend on what
    // the list holds afterwards. Down having led to the second row also shows that the first was
    // selected on opening.
    const SQLCompletionItem second = popup->items()[1];
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_FALSE(popupShown());
    // The whole text equals the inserted one, so the typed "se" was replaced and not added to.
    EXPECT_EQ(store->text(), second.insertText);
    EXPECT_EQ(view()->primarySelection(), (UTF16Range{second.insertText.size(), second.insertText.size()}));
}

TEST_F(EditorCompletionTest, ControlSpaceOpensOnlyWhileCompletionIsOnAndNeverAfterABlank)
{
    // Two preferences are told apart here: without autocompleteWhileTyping the popup no longer
    // opens by itself but still does on Control+Space, while without autocompleteEnabled even that
    // does nothing.
    preferences.update([](AppPreferences &p) { p.autocompleteWhileTyping = false; });
    open();
    QAbstractItemModelTester tester(view()->completionPopup()->listView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    type(QStringLiteral("upd"));
    EXPECT_FALSE(editor->isCompletionScheduled());
    QTest::keyClick(view(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(view()->completionPopup()->items().first().label, QStringLiteral("UPDATE"));
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_FALSE(popupShown());

    // The caret now follows a blank, so there is no word to complete and the shortcut is ignored.
    type(QStringLiteral(" "));
    QTest::keyClick(view(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(popupShown());

    preferences.update([](AppPreferences &p) { p.autocompleteEnabled = false; });
    type(QStringLiteral("se"));
    QTest::keyClick(view(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(popupShown());
    EXPECT_FALSE(editor->isCompletionScheduled());
}

// The formatter's engine starts on first use, which can take seconds on a busy machine.
constexpr int formatterWait = 60'000;

TEST_F(EditorCommandTest, BeautifyFormatsTheSelectionOrTheWholeText)
{
    store->setText(QStringLiteral("select a from t; select b from u"));
    open();
    QSignalSpy finished(editor.get(), &SQLEditorView::beautifyFinished);
    // "select a from t;" takes 16 units and a blank follows, so 17 to 32 is exactly the second
    // statement. The first has to stay as it was written.
    view()->setPrimarySelection({17, 32});
    proxy.beautify();
    ASSERT_TRUE(finished.wait(formatterWait));
    EXPECT_EQ(store->text(), QStringLiteral("select a from t; SELECT\n  b\nFROM\n  u"));

    // An empty selection stands for the whole text.
    view()->setPrimarySelection({0, 0});
    proxy.beautify();
    ASSERT_TRUE(finished.wait(formatterWait));
    EXPECT_TRUE(store->text().startsWith(QStringLiteral("SELECT\n  a\nFROM\n  t;")));
    // A single undo brings back the text from before the second formatting, so the replacement is
    // one step in the history.
    view()->undo();
    EXPECT_EQ(store->text(), QStringLiteral("select a from t; SELECT\n  b\nFROM\n  u"));
}

TEST_F(EditorCommandTest, BeautifyDropsAResultForAChangedTextAndDoesNothingOnAnEmptyOne)
{
    open();
    QSignalSpy finished(editor.get(), &SQLEditorView::beautifyFinished);
    proxy.beautify();
    // Nothing is expected to happen, so there is no signal to wait for; the event loop is merely
    // given a chance to deliver one.
    spin();
    EXPECT_EQ(finished.count(), 0);

    type(QStringLiteral("select 1"));
    proxy.beautify();
    // The key arrives while the formatter still works on "select 1". beautifyFinished is raised
    // all the same, but the outdated result is dropped silently: the text keeps the 2 and no
    // message is added.
    type(QStringLiteral("2"));
    ASSERT_TRUE(finished.wait(formatterWait));
    EXPECT_EQ(store->text(), QStringLiteral("select 12"));
    EXPECT_TRUE(store->messages().isEmpty());
}

// The caret at the end of a long line has scrolled the view sideways; the formatted lines are
// short, and are shown from their start rather than left of the view.
TEST_F(EditorCommandTest, AfterBeautifyTheLinesShowFromTheirStart)
{
    QStringList columns;
    for (int i = 1; i <= 40; ++i)
        columns << QStringLiteral("column_%1").arg(i);
    store->setText(QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from t"));
    open();
    view()->SendScintilla(Base::SCI_DOCUMENTEND);
    QApplication::processEvents();
    // Without a view that is really scrolled sideways, the checks for offset 0 further down would
    // pass for nothing.
    ASSERT_GT(view()->SendScintilla(Base::SCI_GETXOFFSET), 0);

    QSignalSpy finished(editor.get(), &SQLEditorView::beautifyFinished);
    proxy.beautify();
    ASSERT_TRUE(finished.wait(formatterWait));
    ASSERT_TRUE(store->text().startsWith(QStringLiteral("SELECT\n  column_1,\n")));
    QApplication::processEvents();
    EXPECT_EQ(view()->SendScintilla(Base::SCI_GETXOFFSET), 0);
    EXPECT_EQ(view()->horizontalScrollBar()->value(), 0);
    // The first column of the first line shown is at the text's left edge.
    const long firstShown = view()->SendScintilla(Base::SCI_POSITIONFROMLINE,
                                                  view()->SendScintilla(Base::SCI_GETFIRSTVISIBLELINE));
    // The text's left edge is the blank padding plus the widths of the margins in front of it.
    // Comparing it with the drawn position of the line's first character checks what is seen,
    // beyond the scroll values alone.
    long textLeft = view()->SendScintilla(Base::SCI_GETMARGINLEFT);
    for (int margin = 0; margin < view()->SendScintilla(Base::SCI_GETMARGINS); ++margin)
        textLeft += view()->SendScintilla(Base::SCI_GETMARGINWIDTHN, margin);
    EXPECT_EQ(view()->SendScintilla(Base::SCI_POINTXFROMPOSITION, 0, firstShown), textLeft);
    EXPECT_TRUE(saveScreenshot(editor.get(), QStringLiteral("sql-editor-after-beautify")));
}

TEST_F(EditorCommandTest, AFailedBeautifyAddsItsErrorToTheMessages)
{
    // A formatter service of its own gets a source that can't be parsed, so loading fails and the
    // shared service used by the other tests isn't touched.
    SQLFormatterService broken([] { return std::optional<QByteArray>(QByteArrayLiteral("this is not JavaScript(")); });
    store->setText(QStringLiteral("select 1"));
    open(broken);
    QSignalSpy finished(editor.get(), &SQLEditorView::beautifyFinished);
    proxy.beautify();
    ASSERT_TRUE(finished.wait(formatterWait));
    EXPECT_EQ(store->text(), QStringLiteral("select 1"));
    const QStringList messages = messageTexts(*store);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("beautify failed: persistence error: sql-formatter failed to load")))
        << messages[0].toStdString();
}

TEST_F(EditorCommandTest, CommentToggleChangesEveryLineOfTheSelection)
{
    store->setText(QStringLiteral("select 1;\n  select 2;\nselect 3;"));
    open();
    // The lines start at 0, 10 and 22, so 3 to 25 begins and ends in the middle of a line. Lines
    // touched only in part are commented whole, and the marker goes behind the indentation, which
    // lets the second toggle restore the text exactly.
    view()->setPrimarySelection({3, 25});
    proxy.toggleComment();
    EXPECT_EQ(store->text(), QStringLiteral("-- select 1;\n  -- select 2;\n-- select 3;"));
    view()->setPrimarySelection({0, store->text().size()});
    proxy.toggleComment();
    EXPECT_EQ(store->text(), QStringLiteral("select 1;\n  select 2;\nselect 3;"));
}

TEST_F(EditorCommandTest, StatementSelectionUpToTheTextsEndOnly)
{
    store->setText(QStringLiteral("select 1; select 'é'"));
    open();
    // The second statement starts at 10 and is 10 units long, so 20 is the text's end and still
    // valid. A range ending at 21 is refused as a whole, not cut to fit, and the earlier selection
    // stays.
    proxy.selectStatement({10, 20});
    proxy.selectStatement({10, 21}); // one unit past the end: nothing
    EXPECT_EQ(view()->primarySelection(), (UTF16Range{10, 20}));
    EXPECT_EQ(selectedText(), QStringLiteral("select 'é'"));
    EXPECT_EQ(store->selectedRange(), (UTF16Range{10, 20}));

    editor.reset();
    // The proxy outlives its editor, so commands sent after the editor has closed must come to
    // nothing.
    proxy.selectStatement({0, 1}); // no editor: nothing
    proxy.beautify();
}

TEST_F(EditorCommandTest, AnErrorUnderlineSitsOnItsTokenAfterAstralTextUntilTheFirstKey)
{
    // The token is at UTF-16 offset 26 but at byte 29, because the emoji and the é before it take
    // three bytes more than they have units. An underline placed by the wrong count would miss it.
    const QString sql = QStringLiteral("select '\U0001F600é' as x;\nselect bad from t");
    store->setText(sql);
    open();
    const qsizetype bad = sql.indexOf(QStringLiteral("bad"));
    editor->applyErrorHighlight(SQLErrorHighlight{{20, qsizetype(sql.size())}, UTF16Range{bad, bad + 3}, 1});
    EXPECT_EQ(editor->underlinedRange(), (UTF16Range{bad, bad + 3}));
    EXPECT_EQ(indicatorAt(SQLEditorView::errorIndicator, bad - 1), 0);
    EXPECT_NE(indicatorAt(SQLEditorView::errorIndicator, bad), 0);
    EXPECT_NE(indicatorAt(SQLEditorView::errorIndicator, bad + 2), 0);
    EXPECT_EQ(indicatorAt(SQLEditorView::errorIndicator, bad + 3), 0);

    // Without a token the statement; past the text nothing.
    editor->applyErrorHighlight(SQLErrorHighlight{{20, qsizetype(sql.size())}, std::nullopt, 2});
    EXPECT_EQ(editor->underlinedRange(), (UTF16Range{20, qsizetype(sql.size())}));
    EXPECT_NE(indicatorAt(SQLEditorView::errorIndicator, 21), 0);
    // A range one unit too long is dropped, and the underline of the previous highlight goes with
    // it.
    editor->applyErrorHighlight(SQLErrorHighlight{{20, qsizetype(sql.size()) + 1}, std::nullopt, 3});
    EXPECT_EQ(editor->underlinedRange(), std::nullopt);
    EXPECT_EQ(indicatorAt(SQLEditorView::errorIndicator, 21), 0);

    // The call before left nothing underlined, so the highlight is set again to give the key
    // something to remove.
    editor->applyErrorHighlight(SQLErrorHighlight{{20, qsizetype(sql.size())}, UTF16Range{bad, bad + 3}, 4});
    type(QStringLiteral("x"));
    EXPECT_EQ(editor->underlinedRange(), std::nullopt);
    EXPECT_EQ(indicatorAt(SQLEditorView::errorIndicator, bad + 1), 0);

    // An error far below the visible lines is scrolled into view.
    const QString longer = QStringLiteral("select 1;\n").repeated(200) + QStringLiteral("select bad from t");
    store->setText(longer);
    const qsizetype last = longer.lastIndexOf(QStringLiteral("bad"));
    editor->applyErrorHighlight(SQLErrorHighlight{{last - 7, qsizetype(longer.size())}, UTF16Range{last, last + 3}, 5});
    const long firstVisible = view()->SendScintilla(Base::SCI_GETFIRSTVISIBLELINE);
    const long shownLines = view()->SendScintilla(Base::SCI_LINESONSCREEN);
    EXPECT_TRUE(firstVisible > 0 && firstVisible <= 200 && 200 < firstVisible + shownLines)
        << firstVisible << " + " << shownLines;
}

TEST_F(EditorFontTest, AFontChangeRefontsAndRecoloursTheSameFontDoesNeither)
{
    store->setText(QStringLiteral("select 1"));
    open();
    int passes = 0;
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    // The pass from opening has to be over first, or it could be mistaken for the one that the
    // font change starts.
    ASSERT_TRUE(waitForColours(&passes));
    const auto styleSize = [&] { return view()->SendScintilla(Base::SCI_STYLEGETSIZE, 0); };
    EXPECT_EQ(styleSize(), 13);

    preferences.update([](AppPreferences &p) { p.editorFontSize = 20; });
    EXPECT_EQ(styleSize(), 20);
    ASSERT_TRUE(waitForColours(&passes));

    preferences.update([](AppPreferences &p) { p.autocompleteWhileTyping = false; }); // same font
    spin(2 * SQLHighlighter::debounce);
    // One pass came from opening and one from the new size. A third would mean that an unrelated
    // preference had caused the text to be coloured again.
    EXPECT_EQ(passes, 2);

    // An unknown family falls back to the system's fixed pitch font, but the size asked for, 11,
    // is kept.
    AppPreferences unknown;
    unknown.editorFontName = QStringLiteral("No Such Font Family 7");
    unknown.editorFontSize = 11;
    QFont expected = AppFonts::fixedPitchSystemFont();
    expected.setWeight(QFont::Normal);
    expected.setPointSizeF(11);
    EXPECT_EQ(SQLEditorView::editorFont(unknown), expected);
}

} // namespace
} // namespace pelidor::test
