/*
 * Checks how pasted text is split into rows of optional fields, where an empty optional stands for
 * NULL. The first table shows that the separator is chosen once for the whole text: tabs if there
 * are any, else commas with CSV quoting, else one field per line. The second table tests the CSV
 * line splitter alone. The last test parses what CopyFormatters::tsv wrote, so the escapes of
 * writer and parser have to agree.
 */
#include "core/importexport/CopyFormatters.h"
#include "core/importexport/RowPasteParser.h"

#include <gtest/gtest.h>

using namespace pelidor;
using RowPasteParser::Field;
using Rows = QList<QList<Field>>;

namespace {

// The result holds a value even for empty text, so f("") is an empty string and not the same as
// null below.
Field f(const char *text)
{
    return QString::fromUtf8(text);
}

const Field null = std::nullopt;

struct PasteCase {
    const char *name;
    const char *text;
    // Signed and 64 bits wide: the cases include -1, which gives no rows, and the largest value,
    // which would overflow if one were added to it.
    qint64 maxRows;
    Rows expected;
};

// Puts text in single quotes and leaves NULL bare, so a failure message tells an empty string from
// a missing one.
std::string dump(const Rows &rows)
{
    std::string out;
    for (const auto &row : rows) {
        out += "[";
        for (const auto &field : row)
            out += field ? "'" + field->toStdString() + "' " : "NULL ";
        out += "]";
    }
    return out;
}

} // namespace

TEST(RowPasteParserTest, Rows)
{
    // One trailing line break is dropped, so a second one leaves an empty line, which is a row
    // with a single NULL. In text with tabs the escapes for tab, line feed, carriage return and
    // backslash are decoded, while an unknown one such as \q and a lone backslash at the end stay
    // as typed. In CSV an empty field is NULL, but a quoted empty field is an empty string.
    const PasteCase cases[] = {
        {"empty text", "", 10, {}},
        {"no rows wanted", "a\tb", 0, {}},
        {"negative max", "a", -1, {}},
        {"tabs, trailing line break", "a\tb\n", 10, {{f("a"), f("b")}}},
        {"two trailing line breaks add an empty row", "a\tb\n\n", 10, {{f("a"), f("b")}, {null}}},
        {"empty tab fields are NULL", "\t1\t\n", 10, {{null, f("1"), null}}},
        {"CRLF lines", "a\tb\r\nc\td\r\n", 10, {{f("a"), f("b")}, {f("c"), f("d")}}},
        {"lone CR stays inside a line", "a\rb\tc", 10, {{f("a\rb"), f("c")}}},
        {"CR before CRLF is removed once", "a\r\r\nb\t", 10, {{f("a")}, {f("b"), null}}},
        {"LF CR at the end is a trailing break", "a\tb\n\r", 10, {{f("a"), f("b")}}},
        {"tab escapes", "x\\ty\\nz\\r\\\\w\t\\q\\", 10, {{f("x\ty\nz\r\\w"), f("\\q\\")}}},
        {"tabs win over commas", "a,b\tc\nd,e", 10, {{f("a,b"), f("c")}, {f("d,e")}}},
        {"no escapes in CSV", "a\\t,b", 10, {{f("a\\t"), f("b")}}},
        {"commas", "1,\"x, y\",\"\"\n1,,3", 10, {{f("1"), f("x, y"), f("")}, {f("1"), null, f("3")}}},
        {"comma anywhere makes every line CSV", "plain\nx,y", 10, {{f("plain")}, {f("x"), f("y")}}},
        {"one field per line", "a\n\nb c\n", 10, {{f("a")}, {null}, {f("b c")}}},
        {"max rows", "1\n2\n3\n4\n5", 3, {{f("1")}, {f("2")}, {f("3")}}},
        {"max rows with a trailing break", "1\n2\n", 2, {{f("1")}, {f("2")}}},
        {"max rows one more than there are", "1\n2\n", 3, {{f("1")}, {f("2")}}},
        {"max rows huge", "1\n2", std::numeric_limits<qint64>::max(), {{f("1")}, {f("2")}}},
        {"unicode passes through", "Zoë\t🙂\n", 10, {{f("Zoë"), f("🙂")}}},
        // Delimiters are code points, as CSV writers see them, even before a combining mark.
        {"combining mark after a comma", "a,\u0301b", 10, {{f("a"), f("\u0301b")}}},
    };
    for (const auto &c : cases) {
        const Rows rows = RowPasteParser::rows(QString::fromUtf8(c.text), c.maxRows);
        EXPECT_EQ(rows, c.expected) << c.name << ": " << dump(rows);
    }
}

TEST(RowPasteParserTest, ParseCSVLine)
{
    // A line has one field more than it has separating commas, so even an empty line gives one
    // NULL. Quoting starts only if the quote is the field's first character, and inside it a
    // doubled quote stands for one. In the case of x followed by two quotes, the pair gives one
    // quote and the line ends still open, so the field is x and a quote.
    const struct {
        const char *line;
        QList<Field> expected;
    } cases[] = {
        {"", {null}},
        {",", {null, null}},
        {"a,", {f("a"), null}},
        {"1,,3", {f("1"), null, f("3")}},
        {"\"\"", {f("")}},
        {"\"", {f("")}}, // quotes left open end with the line
        {"\"a,b", {f("a,b")}},
        {"\"say \"\"hi\"\"\"", {f("say \"hi\"")}},
        {"a\"b,c", {f("a\"b"), f("c")}}, // a quote inside a field is a character
        {"\"a\"b,c", {f("ab"), f("c")}}, // text after the closing quote is kept
        {"\"a\" ,b", {f("a "), f("b")}},
        {" \"a\"", {f(" \"a\"")}}, // the field was not empty: no quoting
        {"\"\"\"\"", {f("\"")}},
        {"\"x\"\"", {f("x\"")}},
        {"é,\"ü\"", {f("é"), f("ü")}},
        {"\"\u0301a\",b", {f("\u0301a"), f("b")}},
    };
    for (const auto &c : cases) {
        const QList<Field> fields = RowPasteParser::parseCSVLine(QString::fromUtf8(c.line));
        EXPECT_EQ(fields, c.expected) << c.line << ": " << dump({fields});
    }
}

TEST(RowPasteParserTest, PastesBackWhatTsvCopies)
{
    // Escapes followed by combining marks must survive: the mark is not part of the escape.
    const QList<DBValue> values = {
        DBValue::string(QString::fromUtf8("line\n\u0301break")),
        DBValue::string(QString::fromUtf8("tab\t\u0301 and \\\u0301 and \r\r\n")),
        DBValue::null(),
        DBValue::string(QString::fromUtf8("\\t is not a tab")),
        DBValue::string(QString::fromUtf8("Zoë, \"🙂\"")),
    };
    // No column names are passed, so the text begins with an empty header line, which the parser
    // reads as a row of its own. The same values are written twice to show that a line break
    // inside a value is not taken for the end of a record.
    const QString text = CopyFormatters::tsv({}, {values, values});
    const Rows rows = RowPasteParser::rows(text, 10);
    ASSERT_EQ(rows.size(), 3) << dump(rows);
    // Starts at 1 to pass over the row that came from the empty header.
    for (int r = 1; r < 3; ++r) {
        ASSERT_EQ(rows[r].size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // A null is copied as an empty field, and an empty field is read as NULL, so it is
            // expected back without a value.
            const Field expected = values[i].isNull() ? Field() : Field(values[i].text());
            EXPECT_EQ(rows[r][i], expected) << "field " << i;
        }
    }
}
