/*
 * Checks which names and keywords are proposed for the word before the caret, and in what order.
 * completions() takes the text, a caret position, the known database objects and a limit; the word
 * before that decides whether objects or keywords lead the list. Most tests use a fixed set of
 * objects and short helpers that build the expected candidates. The last one creates real objects
 * on a PostgreSQL server, reads them back through the driver and completes from those.
 */
#include "core/sql/SQLCompletionCatalog.h"
#include "core/sql/SQLCompletionEngine.h"

#include "core/driver/DatabaseConnection.h"
#include "core/postgres/PostgresDriver.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

using namespace pelidor;
using namespace pelidor::SQLCompletionEngine;

namespace pelidor::SQLCompletionEngine {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Candidate; elsewhere a failed comparison would not use it.
inline void PrintTo(const Candidate &candidate, std::ostream *out)
{
    *out << candidate.text.toStdString() << " (" << candidate.detail.toStdString() << ", " << int(candidate.kind)
         << ')';
}
} // namespace pelidor::SQLCompletionEngine

namespace {

using Kind = Candidate::Kind;

// Only functions get a value in the last field, an empty string; for other kinds it stays unset.
DatabaseObject object(DatabaseObjectKind kind, const char *schema, const char *name)
{
    return {kind, QString::fromUtf8(schema), QString::fromUtf8(name),
            kind == DatabaseObjectKind::Function ? std::optional<QString>(QString()) : std::nullopt};
}

// Deliberately not in alphabetical order. The two tables named orders must keep their order,
// public before sales, because the tests expect equal names in the order given here.
const QList<DatabaseObject> sampleObjects{
    object(DatabaseObjectKind::Table, "public", "orders"),
    object(DatabaseObjectKind::View, "public", "Organisations"),
    object(DatabaseObjectKind::Function, "public", "other_fn"),
    object(DatabaseObjectKind::Table, "sales", "orders"),
    object(DatabaseObjectKind::MaterializedView, "public", "ovw"),
    object(DatabaseObjectKind::Sequence, "public", "old_seq"),
    object(DatabaseObjectKind::Table, "public", "selection"),
    object(DatabaseObjectKind::Table, "public", "bills"),
};

Candidate keyword(const char *text)
{
    return {QString::fromUtf8(text), QStringLiteral("keyword"), Kind::Keyword};
}

Candidate candidate(const char *name, const char *schema, Kind kind)
{
    return {QString::fromUtf8(name), QString::fromUtf8(schema), kind};
}

// The candidates at the end of the text.
QList<Candidate> atEnd(const QString &text, qsizetype limit = 50)
{
    return completions(text, text.size(), sampleObjects, limit);
}

// Sorted as if in lower case: "ord" before "org" puts Organisations after orders, whereas a plain
// comparison would put the capital O first. The materialized view ovw is expected as an ordinary
// View.
const QList<Candidate> objectsStartingWithO{
    candidate("old_seq", "public", Kind::Sequence),  candidate("orders", "public", Kind::Table),
    candidate("orders", "sales", Kind::Table),       candidate("Organisations", "public", Kind::View),
    candidate("other_fn", "public", Kind::Function), candidate("ovw", "public", Kind::View),
};
// This is the order of the engine's own keyword list, not the alphabet: OFFSET comes after ORDER
// BY.
const QList<Candidate> keywordsStartingWithO{keyword("ORDER BY"), keyword("OFFSET"), keyword("ON"), keyword("OR")};

} // namespace

TEST(SQLCompletionEngineTest, ThePartialWordEndsAtTheCaret)
{
    const QString text = QStringLiteral("select café, x.y_1 from 🐘t");
    // Positions count UTF-16 units. The range runs from the start of the word to the caret, so 3
    // gives {0, 3} and leaves out the rest of "select". A full stop separates words: 18 gives {15,
    // 18}, just "y_1". The elephant takes two units and belongs to the word, hence {24, 27}.
    // Carets outside the text are moved to the nearer end, -5 to 0 and 100 to 27.
    const std::pair<qsizetype, UTF16Range> cases[] = {
        {-5, {0, 0}},   {0, {0, 0}},    {3, {0, 3}},    {6, {0, 6}},    {7, {7, 7}},     {11, {7, 11}},
        {12, {12, 12}}, {14, {13, 14}}, {18, {15, 18}}, {27, {24, 27}}, {100, {24, 27}},
    };
    for (const auto &[caret, range] : cases)
        EXPECT_EQ(partialWordRange(text, caret), range) << caret;
}

TEST(SQLCompletionEngineTest, ObjectsComeFirstAfterObjectKeywordsAndKeywordsOtherwise)
{
    EXPECT_EQ(keywords().size(), 64);
    // Nothing typed yet: nothing proposed.
    EXPECT_EQ(atEnd(QString()), QList<Candidate>{});
    // The space after FROM ends the word, so the partial word is empty even though a table name
    // would fit here.
    EXPECT_EQ(atEnd(QStringLiteral("SELECT * FROM ")), QList<Candidate>{});
    EXPECT_EQ(completions(QStringLiteral("sel"), -1, sampleObjects, 50), QList<Candidate>{});
    EXPECT_EQ(atEnd(QStringLiteral("sel"), 0), QList<Candidate>{});

    // The table selection matches too, but follows the keyword because no object keyword comes
    // before.
    EXPECT_EQ(atEnd(QStringLiteral("sel")),
              (QList<Candidate>{keyword("SELECT"), candidate("selection", "public", Kind::Table)}));
    // Objects sorted without regard to case, equal names in catalog order, then keywords in
    // list order; the same after JOIN, INTO and UPDATE, across line breaks.
    for (const char *before :
         {"SELECT * FROM ", "select * from x join ", "insert into ", "Update\t", "select *\nfrom t left join\r\n  "}) {
        // All six objects and four keywords fit within the default limit of 50, so nothing is cut.
        EXPECT_EQ(atEnd(QString::fromUtf8(before) + u'o'), objectsStartingWithO + keywordsStartingWithO) << before;
        // Upper-case input finds lower-case names, and the candidates keep their own spelling.
        EXPECT_EQ(atEnd(QString::fromUtf8(before) + QStringLiteral("ORD")),
                  (QList<Candidate>{candidate("orders", "public", Kind::Table),
                                    candidate("orders", "sales", Kind::Table), keyword("ORDER BY")}))
            << before;
    }
    // A comma, a full stop or any other word before: keywords first.
    for (const char *before : {"select * from a, ", "select * from public.", "select ", "where (", "from1 "}) {
        EXPECT_EQ(atEnd(QString::fromUtf8(before) + u'o'), keywordsStartingWithO + objectsStartingWithO) << before;
    }
    EXPECT_EQ(atEnd(QStringLiteral("select * from a, b")),
              (QList<Candidate>{keyword("BETWEEN"), keyword("BEGIN"), candidate("bills", "public", Kind::Table)}));
    // Multi-word keywords match on their first word only.
    EXPECT_EQ(atEnd(QStringLiteral("select * from a jo")), QList<Candidate>{keyword("JOIN")});
    // Together with the case above: "jo" does not bring up LEFT JOIN, but "le" does.
    EXPECT_EQ(atEnd(QStringLiteral("select * from a le")), QList<Candidate>{keyword("LEFT JOIN")});
    // The caret, not the end of the text, decides.
    EXPECT_EQ(completions(QStringLiteral("from o, x"), 6, sampleObjects, 1),
              (QList<Candidate>{candidate("old_seq", "public", Kind::Sequence)}));
}

TEST(SQLCompletionEngineTest, TheLimitCutsTheListAfterSorting)
{
    // Two digits with a leading zero make the alphabetical order equal the numeric one; without it
    // "t10" would sort before "t2".
    const auto name = [](int i) { return QStringLiteral("t%1").arg(i, 2, 10, QChar(u'0')); };
    QList<DatabaseObject> objects;
    for (int i = 0; i < 80; ++i)
        objects.append({DatabaseObjectKind::Table, QStringLiteral("s"), name(i)});
    // Shuffled so that the expected order can come only from sorting. The fixed seed makes runs
    // repeatable.
    std::shuffle(objects.begin(), objects.end(), std::mt19937(17));
    const SQLCompletionCatalog catalog(objects);

    const QList<Candidate> afterFrom = completions(QStringLiteral("from t"), 6, catalog, 50);
    // Stops the test on a wrong size, as the loop below would otherwise index past the end of the
    // list.
    ASSERT_EQ(afterFrom.size(), 50);
    // With 80 matching tables the first 50, t00 to t49, use up the limit and no keyword is left in
    // the list.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(afterFrom[i], (Candidate{name(i), QStringLiteral("s"), Kind::Table}));

    // Without FROM the three keywords come first and leave two of the five places to tables.
    const QList<Candidate> elsewhere = completions(QStringLiteral("t"), 1, catalog, 5);
    EXPECT_EQ(elsewhere, (QList<Candidate>{keyword("THEN"), keyword("TABLE"), keyword("TRUNCATE"),
                                           candidate("t00", "s", Kind::Table), candidate("t01", "s", Kind::Table)}));
    // An empty catalog proposes keywords only.
    EXPECT_EQ(completions(QStringLiteral("from t"), 6, SQLCompletionCatalog(), 50).size(), 3);
}

TEST(SQLCompletionEngineTest, CompletesFromACatalogReadFromTheServer)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.host = pg.host;
    config.port = pg.plainPort;
    config.database = pg.database;
    config.user = pg.user;
    config.tlsMode = TLSMode::Disable;
    const auto connection = test::await(
        PostgresDriver().connect(config, ConnectionSecrets{.dbPassword = pg.password}, {}));

    // A random number keeps runs on the same server apart. The space in the name means that it
    // must be quoted in every statement, while the plain form is kept for comparing with what the
    // server lists.
    const QString schema = QStringLiteral("completion %1").arg(std::random_device()());
    const QString quoted = PostgresSQLDialect().quoteIdentifier(schema);
    // The order matters: the schema has to exist before the objects inside it.
    for (const QString &statement : {
             QStringLiteral("CREATE SCHEMA %1"),
             QStringLiteral("CREATE TABLE %1.\"Invoices\" (id int)"),
             QStringLiteral("CREATE TABLE %1.invoice_lines (id int)"),
             QStringLiteral("CREATE VIEW %1.invoice_totals AS SELECT 1 AS total"),
             QStringLiteral("CREATE MATERIALIZED VIEW %1.invoice_cache AS SELECT 1 AS total"),
             QStringLiteral("CREATE SEQUENCE %1.invoice_numbers"),
             QStringLiteral("CREATE FUNCTION %1.invoice_tax(numeric) RETURNS numeric "
                            "LANGUAGE sql AS 'SELECT $1 * 0.2'"),
         }) {
        test::await(connection->execute(statement.arg(quoted)));
    }

    QList<DatabaseObject> objects;
    // Going through listSchemas() also checks that the new schema is listed; if it were not,
    // objects would stay empty and the comparison at the end would fail.
    for (const SchemaInfo &info : test::await(connection->listSchemas())) {
        if (info.name == schema)
            objects += test::await(connection->listObjects(info.name));
    }
    // The list is in memory by now, so the schema can go before the candidates are compared.
    // CASCADE is needed because the schema is not empty.
    test::await(connection->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quoted)));
    test::await(connection->close());

    const QString text = QStringLiteral("SELECT *\n  FROM inv");
    // "inv" also matches Invoices. It comes last because, in lower case, the underscore (95) sorts
    // before the "s" (115) at the first place where the names differ.
    EXPECT_EQ(completions(text, text.size(), SQLCompletionCatalog(objects), 50),
              (QList<Candidate>{{QStringLiteral("invoice_cache"), schema, Kind::View},
                                {QStringLiteral("invoice_lines"), schema, Kind::Table},
                                {QStringLiteral("invoice_numbers"), schema, Kind::Sequence},
                                {QStringLiteral("invoice_tax"), schema, Kind::Function},
                                {QStringLiteral("invoice_totals"), schema, Kind::View},
                                {QStringLiteral("Invoices"), schema, Kind::Table}}));
}
