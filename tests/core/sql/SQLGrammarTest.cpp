/*
 * Checks the tree-sitter SQL grammar: parsing, the mapping of nodes back to the text, and the
 * highlighting query. Text goes to the parser as UTF-16, so the byte offsets of nodes are halved
 * to get QString positions, and the helpers here rely on that. A query is compiled on its own and
 * then run over a parsed tree with a cursor, which gives the captures that the highlighting test
 * looks through.
 */
#include "core/sql/SQLGrammar.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <tuple>

using namespace pelidor;

namespace {

// The comparison is what QList::contains needs to look for a name and text pair.
struct Capture {
    QString name;
    QString text;

    friend bool operator==(const Capture &, const Capture &) = default;
};

// The first node in document order whose type is `type`, or a null node.
TSNode findNode(TSNode node, const char *type)
{
    // Wrapping the type in a QByteArray compares the characters; comparing two C strings directly
    // would compare their addresses.
    if (QByteArray(ts_node_type(node)) == type)
        return node;
    // A node is tested before its children and the children from left to right, so the first match
    // is the one that starts earliest, and the outer one if two are nested.
    for (uint32_t i = 0; i < ts_node_child_count(node); ++i) {
        const TSNode found = findNode(ts_node_child(node, i), type);
        if (!ts_node_is_null(found))
            return found;
    }
    // A zeroed node has no id, which is what ts_node_is_null looks for.
    return TSNode{};
}

QString textOf(const QString &text, TSNode node)
{
    // Each UTF-16 unit is two bytes. In the text with the elephant the literal covers bytes 14 to
    // 34, so this takes 10 units from position 7.
    const auto start = ts_node_start_byte(node) / 2;
    return text.mid(start, ts_node_end_byte(node) / 2 - start);
}

} // namespace

TEST(SQLGrammarTest, ParsesValidSQLCleanlyAndFlagsBrokenSQL)
{
    // One parser is reused for all the statements, so a broken one must not affect the next parse.
    const TSParserPtr parser = SQLGrammar::makeParser();
    ASSERT_TRUE(parser);
    const std::tuple<const char *, bool> cases[] = {
        {"SELECT a, b FROM t WHERE x = 1", false},
        {"WITH c AS (SELECT 1 AS n) SELECT n::text FROM c ORDER BY n DESC", false},
        {"INSERT INTO t (a, b) VALUES (1, 'x') ON CONFLICT DO NOTHING", false},
        {"UPDATE t SET a = a + 1 WHERE b IS NOT NULL", false},
        {"SELECT FROM WHERE (", true},
        {"SELEC a FROM t", true},
    };
    for (const auto &[sql, broken] : cases) {
        const QString text = QString::fromUtf8(sql);
        const TSTreePtr tree = SQLGrammar::parse(parser.get(), text);
        ASSERT_TRUE(tree) << sql;
        const TSNode root = ts_tree_root_node(tree.get());
        EXPECT_EQ(ts_node_has_error(root), broken) << sql << "\n" << ts_node_string(root);
        // The root has to reach the end of the text even when there are errors; for the first case
        // that is 30 units and 60 bytes.
        EXPECT_EQ(ts_node_end_byte(root), text.size() * 2u) << sql;
    }
}

TEST(SQLGrammarTest, ByteOffsetsOfUTF16TextAreTwiceTheStringIndices)
{
    const TSParserPtr parser = SQLGrammar::makeParser();
    ASSERT_TRUE(parser);
    // The umlauts, the sharp s and the elephant come before the table name, so a wrong unit would
    // shift it: t is at position 31, byte 62.
    const QString text = QStringLiteral("SELECT 'Grüße 🐘' AS x, ü FROM t");
    const TSTreePtr tree = SQLGrammar::parse(parser.get(), text);
    ASSERT_TRUE(tree);
    const TSNode root = ts_tree_root_node(tree.get());
    ASSERT_FALSE(ts_node_has_error(root)) << ts_node_string(root);
    const TSNode literal = findNode(root, "literal");
    ASSERT_FALSE(ts_node_is_null(literal));
    EXPECT_EQ(textOf(text, literal), QStringLiteral("'Grüße 🐘'"));
    const TSNode table = findNode(root, "relation");
    ASSERT_FALSE(ts_node_is_null(table)) << ts_node_string(root);
    EXPECT_EQ(textOf(text, table), QStringLiteral("t"));
}

TEST(SQLGrammarTest, HighlightsQueryCompilesAndCapturesKeywords)
{
    const QByteArray source = SQLGrammar::highlightsQuerySource();
    ASSERT_FALSE(source.isEmpty()) << "queries/highlights.scm is missing from the core bundle";
    // Filled with an error and an odd offset beforehand, so the check for no error below shows
    // that a successful compilation resets the type.
    SQLGrammar::QueryError error{TSQueryErrorSyntax, 99};
    const TSQueryPtr query = SQLGrammar::compileQuery(source, &error);
    ASSERT_TRUE(query) << "query error " << error.type << " at byte " << error.byteOffset;
    EXPECT_EQ(error.type, TSQueryErrorNone);
    EXPECT_GT(ts_query_pattern_count(query.get()), 0u);

    const TSParserPtr parser = SQLGrammar::makeParser();
    ASSERT_TRUE(parser);
    const QString text = QStringLiteral("SELECT a, b FROM t WHERE x = 1");
    const TSTreePtr tree = SQLGrammar::parse(parser.get(), text);
    ASSERT_TRUE(tree);

    // The cursor works on the query and the tree without owning them, so both must stay alive
    // until the loop is done.
    const TSQueryCursorPtr cursor(ts_query_cursor_new());
    ts_query_cursor_exec(cursor.get(), query.get(), ts_tree_root_node(tree.get()));
    QList<Capture> captures;
    TSQueryMatch match;
    uint32_t captureIndex = 0;
    while (ts_query_cursor_next_capture(cursor.get(), &match, &captureIndex)) {
        // A match can hold several captures; captureIndex says which of them this step is about.
        const TSQueryCapture &capture = match.captures[captureIndex];
        uint32_t length = 0;
        const char *name = ts_query_capture_name_for_id(query.get(), capture.index, &length);
        captures.append({QString::fromUtf8(name, length), textOf(text, capture.node)});
    }
    // Only these pairs must be present; the query may capture other parts of the statement as
    // well.
    for (const char *keyword : {"SELECT", "FROM", "WHERE"}) {
        const Capture expected{QStringLiteral("keyword"), QString::fromUtf8(keyword)};
        EXPECT_TRUE(captures.contains(expected)) << keyword << " has no keyword capture";
    }
}

TEST(SQLGrammarTest, QueryErrorsAreReportedWithTheirPlace)
{
    // Offsets count bytes of the query source and are not doubled as for parsed text. An unknown
    // node or field is reported where its name starts, 1 and 8 here, and the unclosed parenthesis
    // at the end of the 14 bytes.
    const std::tuple<QByteArray, TSQueryError, uint32_t> cases[] = {
        {"(no_such_node) @x", TSQueryErrorNodeType, 1},
        {"(literal) @x (", TSQueryErrorSyntax, 14},
        {"(select no_such_field: (literal))", TSQueryErrorField, 8},
    };
    for (const auto &[source, type, offset] : cases) {
        SQLGrammar::QueryError error;
        EXPECT_FALSE(SQLGrammar::compileQuery(source, &error)) << source.constData();
        EXPECT_EQ(error.type, type) << source.constData();
        EXPECT_EQ(error.byteOffset, offset) << source.constData();
    }
}
