#include "core/sql/CommentToggle.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace pelidor;
using CommentToggle::Edit;

namespace pelidor::CommentToggle {
inline void PrintTo(const Edit &edit, std::ostream *out)
{
    *out << '[' << edit.replacementRange.lowerBound << ", " << edit.replacementRange.upperBound << ") -> \""
         << edit.replacement.toStdString() << '"';
}
} // namespace pelidor::CommentToggle

namespace {

struct ToggleCase {
    const char *text;
    UTF16Range selection;
    std::vector<Edit> edits;
    const char *result; // the text after the edits
};

Edit insertion(qsizetype at)
{
    return {{at, at}, QStringLiteral("-- ")};
}

Edit removal(qsizetype from, qsizetype to)
{
    return {{from, to}, {}};
}

// Applies the edits from the last to the first, as the editor does.
QString applied(QString text, const QList<Edit> &edits)
{
    for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit)
        text.replace(edit->replacementRange.lowerBound, edit->replacementRange.length(), edit->replacement);
    return text;
}

} // namespace

TEST(CommentToggleTest, CommentsOrUncommentsTheTouchedLines)
{
    const ToggleCase cases[] = {
        {"", {0, 0}, {}, ""},
        {"  \n\t\n", {0, 5}, {}, "  \n\t\n"},
        {"  select 1", {5, 5}, {insertion(2)}, "  -- select 1"},
        {"  -- select 1", {13, 13}, {removal(2, 5)}, "  select 1"},
        {"--select 1", {0, 0}, {removal(0, 2)}, "select 1"},
        {"--\tx\n--", {0, 7}, {removal(0, 2), removal(5, 7)}, "\tx\n"},
        // Blank lines take no part; one uncommented line comments them all.
        {"a\n\n-- b", {0, 7}, {insertion(0), insertion(3)}, "-- a\n\n-- -- b"},
        {"-- a\n   \n  -- b\n", {0, 16}, {removal(0, 3), removal(11, 14)}, "a\n   \n  b\n"},
        // A single hyphen is no comment marker, also at the very end.
        {"-\n-- x", {0, 6}, {insertion(0), insertion(2)}, "-- -\n-- -- x"},
        {"-- x\n-", {0, 6}, {insertion(0), insertion(5)}, "-- -- x\n-- -"},
        // A selection ending right after a line break leaves the next line alone.
        {"a\nb\nc", {0, 2}, {insertion(0)}, "-- a\nb\nc"},
        {"a\nb\nc", {0, 3}, {insertion(0), insertion(2)}, "-- a\n-- b\nc"},
        {"a\r\nb\rc", {1, 4}, {insertion(0), insertion(3)}, "-- a\r\n-- b\rc"},
        {"a\r\nb\rc", {2, 2}, {insertion(0)}, "-- a\r\nb\rc"},
        {"a\r\nb\rc", {5, 6}, {insertion(5)}, "a\r\nb\r-- c"},
        // The end of the text: the last line, or nothing after a final line break.
        {"x\ny", {3, 3}, {insertion(2)}, "x\n-- y"},
        {"x\ny\n", {4, 4}, {}, "x\ny\n"},
        {"x\ny", {50, 3}, {insertion(2)}, "x\n-- y"},
        {"x\ny", {1, 100}, {insertion(0), insertion(2)}, "-- x\n-- y"},
        // Form feeds and vertical tabs are not indentation.
        {"\fx", {0, 0}, {insertion(0)}, "-- \fx"},
    };
    for (const ToggleCase &testCase : cases) {
        const QString text = QString::fromUtf8(testCase.text);
        SCOPED_TRACE(text.toStdString());
        const QList<Edit> edits = CommentToggle::edits(text, testCase.selection);
        EXPECT_EQ(edits, QList<Edit>(testCase.edits.begin(), testCase.edits.end()));
        EXPECT_EQ(applied(text, edits), QString::fromUtf8(testCase.result));
    }
}
