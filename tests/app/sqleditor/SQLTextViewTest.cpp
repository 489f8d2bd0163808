/*
 * Checks an SQL text widget built on Scintilla by driving it with simulated keys and clicks, then
 * reading back its text and selections. Scintilla counts positions in UTF-8 bytes while the
 * widget's own interface counts UTF-16 units, so expected ranges are in units except where a
 * Scintilla message is sent directly. The word lookup is static and is tested without a widget.
 * The other tests share a fixture whose window must be shown, active and focused before input is
 * sent; they then place a caret, send input and compare the state.
 */
#include "SQLEditorTestSupport.h"

#include <QAccessible>

namespace pelidor::test {
namespace {

// GoogleTest builds a new fixture for each test, so text, selections, zoom and undo history do not
// carry over between tests. Within one test they do, which is why the loops below put the caret
// back themselves.
class TextViewTest : public ::testing::Test
{
protected:
    // Activation is waited for before focus is set, since a window that is not active cannot hold
    // the keyboard focus. The assertion leaves only this helper when it fails: the calling test
    // records the failure and runs on.
    void show(const QString &text)
    {
        view.resize(600, 300);
        view.setText(text);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }

    // A range with equal ends is a caret without selected text.
    void caret(qsizetype offset) { view.setPrimarySelection({offset, offset}); }
    void pressCtrlD() { QTest::keyClick(&view, Qt::Key_D, Qt::ControlModifier); }

    SQLTextView view;
};

TEST(SQLTextViewWordTest, WordAroundAnOffset)
{
    // In UTF-16 units, "x" is at 6, the comma at 7, "é" at 8, the astral character at 9 and 10,
    // "z" at 11 and "(" at 13. The last word therefore spans 8 to 12, and the text is 14 units
    // long, which is where offset 99 ends up.
    const QString text = QStringLiteral("ab_1  x,é\U0001F600z (");
    const struct {
        qsizetype offset;
        UTF16Range word;
    } cases[] = {
        {0, {0, 4}},    {2, {0, 4}}, {4, {0, 4}}, // inside and at either end of "ab_1"
        {5, {5, 5}},                              // between two spaces
        {6, {6, 7}},                              // before "x"
        {7, {6, 7}},                              // right after "x"
        {9, {8, 12}},                             // non-ASCII and astral units are word units
        {13, {13, 13}},                           // between a space and "("
        {99, {14, 14}},                           // clamped to the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(SQLTextView::wordRange(c.offset, text), c.word) << "at " << c.offset;
}

TEST_F(TextViewTest, PositionsConvertBetweenUTF16AndScintillaBytes)
{
    // Mixes characters of one to four UTF-8 bytes with both CRLF and LF line ends, so a conversion
    // that counts characters, or treats a line end as one unit, drifts from the expected values.
    const QString text = QStringLiteral("é\r\nx\U0001F600y\nä€\n");
    show(text);
    ASSERT_EQ(view.utf16Length(), text.size());
    for (qsizetype offset = 0; offset <= text.size(); ++offset) {
        // At offset 5 the prefix would end in half of the astral character, which has no UTF-8
        // form of its own, so there is no byte position to compare with.
        if (offset > 0 && text[offset - 1].isHighSurrogate())
            continue; // inside a surrogate pair
        // The expected position is worked out from the string alone, so an error shared by the
        // widget's two conversions cannot cancel itself out.
        const long bytes = long(text.left(offset).toUtf8().size());
        EXPECT_EQ(view.positionFromUTF16(offset), bytes) << "offset " << offset;
        EXPECT_EQ(view.utf16FromPosition(bytes), offset) << "offset " << offset;
    }
    // Before "x" come "é" (2 bytes), CR and LF, which gives byte 4. "x" adds 1 and the astral
    // character 4, which gives byte 9, although the selection is only 3 units long.
    view.setPrimarySelection({3, 6}); // "x" and the astral character
    EXPECT_EQ(view.SendScintilla(Base::SCI_GETSELECTIONSTART), 4);
    EXPECT_EQ(view.SendScintilla(Base::SCI_GETSELECTIONEND), 9);
    EXPECT_EQ(view.primarySelection(), (UTF16Range{3, 6}));
}

TEST_F(TextViewTest, ASelectionMadeByTheProgramIsSeenByAssistiveTechnology)
{
    show(QStringLiteral("SELECT 1;\nSELEC 1"));
    // Fetched once, before any selection is made, so the same interface has to reflect the later
    // changes.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    // The second line starts at 10 and the text ends at 17. The caret in the middle case checks
    // that an earlier selection is withdrawn and that a later one is reported again.
    const struct {
        UTF16Range range;
        int selections;
    } cases[] = {{{10, 17}, 1}, {{17, 17}, 0}, {{0, 6}, 1}};
    for (const auto &c : cases) {
        view.setPrimarySelection(c.range);
        // Fatal on a mismatch, because the offsets read below mean something only if the selection
        // with index 0 exists.
        ASSERT_EQ(text->selectionCount(), c.selections) << c.range.lowerBound << "-" << c.range.upperBound;
        if (c.selections == 0)
            continue;
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        EXPECT_EQ(start, c.range.lowerBound);
        EXPECT_EQ(end, c.range.upperBound);
    }
}

TEST_F(TextViewTest, CtrlDSelectsTheWordThenAddsItsNextCaseSensitiveOccurrenceWrapping)
{
    // The lower-case matches are at 0, 12 and 17; "Foo" at 8 differs only in case.
    show(QStringLiteral("foo bar Foo foo, foo"));
    caret(1);
    pressCtrlD();
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{0, 3}}));
    pressCtrlD(); // "Foo" is skipped
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{0, 3}, {12, 15}}));
    pressCtrlD();
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{0, 3}, {12, 15}, {17, 20}}));
    EXPECT_EQ(view.text(), QStringLiteral("foo bar Foo foo, foo"));

    // From the last occurrence the search wraps to the start of the text.
    caret(18);
    // The first press turns the caret at 18 into the word 17 to 20; the second finds nothing after
    // it and goes on from the start. The result lists selections in the order they were added, not
    // by position, so {17, 20} comes before {0, 3}.
    pressCtrlD();
    pressCtrlD();
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{17, 20}, {0, 3}}));
}

TEST_F(TextViewTest, CtrlDDoesNothingOnAnEmptyTextOrBetweenNonWordUnits)
{
    show(QString());
    pressCtrlD();
    // Even without text there is one selection, an empty one at 0, and not an empty list.
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{0, 0}}));

    // Offset 2 lies between two spaces and offset 5 between the comma and a space, so neither
    // touches a word. Offset 4 touches "b" on its left, which is enough to select it.
    view.setText(QStringLiteral("a  b, c"));
    for (const qsizetype offset : {2, 5}) {
        caret(offset);
        pressCtrlD();
        EXPECT_EQ(view.selections(), (QList<UTF16Range>{{offset, offset}})) << "at " << offset;
    }
    caret(4); // right after "b"
    pressCtrlD();
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{3, 4}}));
}

TEST_F(TextViewTest, CtrlClickAddsACaretAndEscapeKeepsTheOldest)
{
    show(QStringLiteral("select 1;\nselect 2;\nselect 3;\n"));
    caret(2);
    for (const int line : {1, 2}) {
        // Scintilla returns a byte position here. The text is ASCII, so it equals the UTF-16
        // offset: the lines start at 10 and 20, giving carets at 13 and 23.
        const long position = view.SendScintilla(Base::SCI_POSITIONFROMLINE, line) + 3;
        // The y coordinate is the top of the line, so 2 pixels are added to click inside it. The
        // point is relative to the text area, hence the click on the viewport.
        const QPoint point(int(view.SendScintilla(Base::SCI_POINTXFROMPOSITION, 0, position)),
                           int(view.SendScintilla(Base::SCI_POINTYFROMPOSITION, 0, position)) + 2);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    }
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{2, 2}, {13, 13}, {23, 23}}));
    view.SendScintilla(Base::SCI_SETCARETPERIOD, 0); // no blinking in the picture
    EXPECT_TRUE(saveScreenshot(&view, QStringLiteral("sqleditor-three-carets")));

    // One key press inserts at all three carets. The first caret moves from 2 to 3 through its own
    // "x", and that is the one Escape has to keep.
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(view.text(), QStringLiteral("sexlect 1;\nselxect 2;\nselxect 3;\n"));

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{3, 3}}));
    QTest::keyClick(&view, Qt::Key_Escape); // one caret: Scintilla's own meaning, no change
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{3, 3}}));
}

TEST_F(TextViewTest, ScintillaBindingsThatClashWithTheMenusAreGone)
{
    // Offset 5 is inside "two", with lines on both sides and an empty line after it. A line
    // command would thus alter the text, and a move by paragraph or word part would shift the
    // caret.
    const QString text = QStringLiteral("one\ntwo\n\nthree");
    show(text);
    const QKeyCombination keys[] = {
        Qt::CTRL | Qt::Key_T,
        Qt::CTRL | Qt::SHIFT | Qt::Key_T,
        Qt::CTRL | Qt::SHIFT | Qt::Key_D,
        Qt::CTRL | Qt::Key_BracketLeft,
        Qt::CTRL | Qt::Key_BracketRight,
        Qt::CTRL | Qt::SHIFT | Qt::Key_BraceLeft,
        Qt::CTRL | Qt::SHIFT | Qt::Key_BraceRight,
        Qt::CTRL | Qt::Key_Slash,
        Qt::CTRL | Qt::Key_Backslash,
    };
    for (const QKeyCombination key : keys) {
        // Set again for each key, so that one chord moving the caret does not make the following
        // ones fail too.
        caret(5);
        QTest::keyClick(&view, key.key(), key.keyboardModifiers());
        EXPECT_EQ(view.text(), text) << QKeySequence(key).toString().toStdString();
        EXPECT_EQ(view.selections(), (QList<UTF16Range>{{5, 5}})) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(TextViewTest, ACtrlChordTypesNothingWhileItsKeyStillEdits)
{
    // Presses as X11 delivers them: with Ctrl, a symbol key and most digit keys keep their
    // character as the event's text (letters and a few others give a control character).
    const struct {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString typed; // empty: the text stays
    } cases[] = {
        // US layout
        {"Ctrl+;", Qt::Key_Semicolon, Qt::ControlModifier, QStringLiteral(";"), {}},
        {"Ctrl+'", Qt::Key_Apostrophe, Qt::ControlModifier, QStringLiteral("'"), {}},
        {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, QStringLiteral("="), {}},
        {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"), {}},
        {"Ctrl+Shift+1", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("!"), {}},
        {"Ctrl+Shift+=", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("+"), {}},
        {"Ctrl+keypad 1", Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, QStringLiteral("1"), {}},
        // Ctrl+Alt is no AltGr on X11, where AltGr is a level of its own
        {"Ctrl+Alt+;", Qt::Key_Semicolon, Qt::ControlModifier | Qt::AltModifier, QStringLiteral(";"), {}},
        // French layout: the digit row without Shift, and its ";" and ":" keys
        {"fr Ctrl+&", Qt::Key_Ampersand, Qt::ControlModifier, QStringLiteral("&"), {}},
        {"fr Ctrl+é", Qt::Key_Eacute, Qt::ControlModifier, QStringLiteral("é"), {}},
        {"fr Ctrl+(", Qt::Key_ParenLeft, Qt::ControlModifier, QStringLiteral("("), {}},
        {"fr Ctrl+è", Qt::Key_Egrave, Qt::ControlModifier, QStringLiteral("è"), {}},
        {"fr Ctrl+ç", Qt::Key_Ccedilla, Qt::ControlModifier, QStringLiteral("ç"), {}},
        {"fr Ctrl+;", Qt::Key_Semicolon, Qt::ControlModifier, QStringLiteral(";"), {}},
        {"fr Ctrl+:", Qt::Key_Colon, Qt::ControlModifier, QStringLiteral(":"), {}},
        // German layout
        {"de Ctrl+Shift+2", Qt::Key_QuoteDbl, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\""), {}},
        {"de Ctrl+ß", Qt::Key_ssharp, Qt::ControlModifier, QStringLiteral("ß"), {}},
        // What still types: no Ctrl, or AltGr's level (with Ctrl too)
        {";", Qt::Key_Semicolon, Qt::NoModifier, QStringLiteral(";"), QStringLiteral(";")},
        {"Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!"), QStringLiteral("!")},
        {"fr é", Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"), QStringLiteral("é")},
        {"fr AltGr+à", Qt::Key_At, Qt::GroupSwitchModifier, QStringLiteral("@"), QStringLiteral("@")},
        {"de AltGr+e", Qt::Key(0x20ac), Qt::GroupSwitchModifier, QStringLiteral("€"), QStringLiteral("€")},
        {"de Ctrl+AltGr+e", Qt::Key(0x20ac), Qt::ControlModifier | Qt::GroupSwitchModifier, QStringLiteral("€"),
         QStringLiteral("€")},
    };
    const QString text = QStringLiteral("SELECT 1");
    show(text);
    for (const auto &c : cases) {
        view.setText(text);
        caret(text.size());
        // The event's text is given explicitly, because the character that comes with the chord is
        // what must not be inserted. A plain key click takes no such text.
        QTest::sendKeyEvent(QTest::Click, &view, c.key, c.text, c.modifiers);
        EXPECT_EQ(view.text(), text + c.typed) << c.what;
        // The caret follows what was typed: it stays at 8 when nothing is inserted and stands at 9
        // after a single character such as ";".
        EXPECT_EQ(view.selections(), (QList<UTF16Range>{{text.size() + c.typed.size(), text.size() + c.typed.size()}}))
            << c.what;
    }

    // The editor's own Ctrl keys, with the text X11 gives them.
    view.setText(text);
    caret(text.size());
    // Read beforehand so that the check is on the change by one step, whatever zoom the view
    // starts with.
    const long zoom = view.SendScintilla(Base::SCI_GETZOOM);
    // This chord carries a printable "-" like the rejected ones above, yet its command must still
    // run without inserting it.
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Minus, QStringLiteral("-"), Qt::ControlModifier);
    EXPECT_EQ(view.SendScintilla(Base::SCI_GETZOOM), zoom - 1) << "Ctrl+- zooms out";
    EXPECT_EQ(view.text(), text) << "Ctrl+- zooms out";
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Left, QString(), Qt::ControlModifier);
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{7, 7}})) << "Ctrl+Left moves a word back";
    // Ctrl+Left left the caret at 7, before the "1". End takes it back to 8, so that
    // Ctrl+Backspace removes just the "1" and the undo after it has that single deletion to
    // restore.
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_End, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Backspace, QStringLiteral("\b"), Qt::ControlModifier);
    EXPECT_EQ(view.text(), QStringLiteral("SELECT ")) << "Ctrl+Backspace deletes the word before";
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier);
    EXPECT_EQ(view.text(), text) << "Ctrl+Z undoes";
    QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
    EXPECT_EQ(view.selections(), (QList<UTF16Range>{{0, text.size()}})) << "Ctrl+A selects all";
}

} // namespace
} // namespace pelidor::test
