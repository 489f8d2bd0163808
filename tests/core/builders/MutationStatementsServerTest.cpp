/*
 * Runs the SQL that the mutation and browse builders write against a real PostgreSQL server and
 * compares the resulting rows with expected text. Staged edits become a statement list, persist()
 * sends it in order through execute(), and rows() reads the table back. The statements end in
 * RETURNING 1, so the number of tuples execute() counts is the number of rows changed. Each test
 * opens its own connection and works on a temporary table there, so the tests share no data. The
 * table must exist before catalogTypes() reads it, and those types feed the builder's casts.
 */
#include "core/driver/BrowseSQLBuilder.h"
#include "core/driver/MutationSQLBuilder.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "support/LibpqConnection.h"
#include "support/TestServices.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <memory>
#include <vector>

using namespace pelidor;

namespace {

using Connection = test::LibpqConnection;
using Result = test::LibpqResult;

Connection connect(const test::PostgresService &pg)
{
    return test::connectLibpq(pg);
}

// A parameter in the server's text input form; the statement's own casts give it its type.
std::optional<QByteArray> parameterText(const DBValue &value)
{
    // An empty optional stands for SQL NULL and stays distinct from an empty text. Bytes go in
    // PostgreSQL's hex input form, so the bytes 01 ff become \x01ff. A value of another kind that
    // has no filter text is sent as an empty string, not as NULL.
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return std::nullopt;
    case DBValue::Kind::Bytes:
        return "\\x" + value.bytesValue().toHex();
    default:
        return value.filterText().value_or(QString()).toUtf8();
    }
}

// Runs one statement; returns the number of rows it returned, or -1 with a test failure.
int execute(PGconn *conn, const QString &sql, const QList<DBValue> &parameters = {})
{
    // These byte arrays own the text that the pointer array below borrows, so they must live until
    // PQexecParams returns.
    std::vector<std::optional<QByteArray>> texts;
    for (const DBValue &value : parameters)
        texts.push_back(parameterText(value));
    std::vector<const char *> pointers;
    // libpq reads a null pointer as SQL NULL; an empty text still yields a valid pointer to its
    // terminating zero.
    for (const auto &text : texts)
        pointers.push_back(text ? text->constData() : nullptr);
    const QByteArray sqlText = sql.toUtf8();
    // With no type array the server infers each parameter's type from the statement. The null
    // length and format arrays mean zero-terminated text, and the last 0 asks for text results.
    const Result result(
        PQexecParams(conn, sqlText.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    // Commands such as BEGIN or CREATE report PGRES_COMMAND_OK and hold no tuples, so callers
    // compare with 0 for success; a statement with RETURNING reports PGRES_TUPLES_OK.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << PQresultErrorMessage(result.get());
        return -1;
    }
    return PQntuples(result.get());
}

// The rows of a query, each as its columns' texts joined with "|" ("∅" for NULL).
QStringList rows(PGconn *conn, const QString &sql)
{
    const Result result(PQexec(conn, sql.toUtf8().constData()));
    // Only a result set is accepted here, so a command without rows counts as a failure. After a
    // failure the list is empty, just as for a query that finds nothing, but the test is already
    // marked failed.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << PQresultErrorMessage(result.get());
        return {};
    }
    QStringList lines;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        QStringList cells;
        // PQgetvalue gives an empty string for NULL, so the null check has to come first to keep
        // the two apart.
        for (int c = 0; c < PQnfields(result.get()); ++c)
            cells << (PQgetisnull(result.get(), r, c) ? QStringLiteral("∅")
                                                      : QString::fromUtf8(PQgetvalue(result.get(), r, c)));
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

// Persists as the stores do: in order, stopping at the first UPDATE or DELETE whose count is
// not 1. Returns the index of that statement, or -1 when all ran.
qsizetype persist(PGconn *conn, const QList<MutationStatement> &statements, bool usePreviews = false)
{
    // Opens no transaction itself: the caller sends BEGIN and ROLLBACK around it, which also
    // undoes the statements that ran before a stop.
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const MutationStatement &s = statements[i];
        // Previews carry their values as literals and so run without parameters. A failed
        // statement counts as -1, which stops an UPDATE or DELETE just as 0 rows does; an INSERT
        // with a wrong count is reported and the loop goes on.
        const int count = usePreviews ? execute(conn, s.preview) : execute(conn, s.sql, s.parameters);
        if (s.kind == MutationStatement::Kind::Insert)
            EXPECT_EQ(count, 1) << s.sql.toStdString();
        else if (count != 1)
            return i;
    }
    return -1;
}

// Column types as the catalog writes them, which is what a table description carries.
QHash<QString, QString> catalogTypes(PGconn *conn, const QString &table)
{
    // format_type with the type modifier keeps the length, as in character(5). The filter leaves
    // out system columns, whose attnum is negative, and dropped ones. The table name goes into the
    // SQL as it stands, and the split expects no "|" in a column name.
    QHash<QString, QString> types;
    for (const QString &row : rows(conn, QStringLiteral("SELECT attname, format_type(atttypid, atttypmod) "
                                                        "FROM pg_attribute WHERE attrelid = '%1'::regclass "
                                                        "AND attnum > 0 AND NOT attisdropped")
                                             .arg(table))) {
        const QStringList parts = row.split(QLatin1Char('|'));
        types.insert(parts[0], parts[1]);
    }
    return types;
}

} // namespace

// Checks that each statement reaches just its own row, whether sent with parameters or as its
// preview, and that a key no longer in the table stops the persist.
TEST(MutationStatementsServerTest, EveryRowStatementChangesExactlyOneRowAndStaleKeysNone)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const Connection conn = connect(pg);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
    PGconn *c = conn.get();
    ASSERT_EQ(execute(c, QStringLiteral("SET standard_conforming_strings = on")), 0);

    // Keys of character(n) and bit(n) types next to values 'a' and '1' that a one-character
    // cast would confuse them with.
    ASSERT_EQ(execute(c,
                      QStringLiteral("CREATE TEMP TABLE items (code character(5), bits bit(3), qty integer DEFAULT 7, "
                                     "price numeric(10,2), note text, flag bit(4), label character(4), "
                                     "PRIMARY KEY (code, bits))")),
              0);
    ASSERT_EQ(execute(c, QStringLiteral("INSERT INTO items (code, bits, qty, price, note) VALUES "
                                        "('a', B'100', 1, 1.00, 'first'), ('ab', B'101', 2, 2.00, 'second'), "
                                        "('abc', B'110', 3, 3.00, 'third'), ('x''y', B'111', 4, 4.00, 'fourth')")),
              0);
    // Ordering by the primary key gives the rows a fixed order, so whole snapshots can be compared
    // as lists.
    const QString snapshotSQL = QStringLiteral("SELECT * FROM items ORDER BY code, bits");
    const QStringList before = rows(c, snapshotSQL);
    ASSERT_EQ(before.size(), 4);
    const QHash<QString, QString> types = catalogTypes(c, QStringLiteral("items"));
    ASSERT_EQ(types.value(QStringLiteral("code")), QStringLiteral("character(5)"));
    // pg_temp is PostgreSQL's alias for the session's own temporary schema, so the qualified name
    // finds the table created above.
    const TableIdentifier items{QStringLiteral("pg_temp"), QStringLiteral("items")};
    const QStringList pk{QStringLiteral("code"), QStringLiteral("bits")};
    const PostgresSQLDialect dialect;

    // Keys as the grid holds them: character(n) values come back blank-padded.
    auto key = [](const char *code, const char *bits) {
        // Bit values are held as an unsupported kind with their type name and text, while the new
        // bits staged below are plain strings; both must reach the same column type.
        return PrimaryKeyValue{{DBValue::string(QString::fromUtf8(code)),
                                DBValue::unsupported(QStringLiteral("bit"), QString::fromLatin1(bits))}};
    };
    StagedEditSet edits;
    ASSERT_TRUE(edits.stageDelete(key("abc  ", "110")));
    ASSERT_TRUE(edits.stageUpdate(key("ab   ", "101"), QStringLiteral("note"), DBValue::null()));
    // All four characters must survive here and in label: a cast to plain bit would keep only the
    // first 1 of 1010.
    ASSERT_TRUE(edits.stageUpdate(key("ab   ", "101"), QStringLiteral("flag"), DBValue::string(QStringLiteral("1010"))));
    ASSERT_TRUE(
        edits.stageUpdate(key("ab   ", "101"), QStringLiteral("label"), DBValue::string(QStringLiteral("wxyz"))));
    // The column has two decimals, so the server rounds 12.345 to the 12.35 expected below.
    ASSERT_TRUE(
        edits.stageUpdate(key("ab   ", "101"), QStringLiteral("price"), DBValue::decimal(QStringLiteral("12.345"))));
    ASSERT_TRUE(edits.stageUpdate(key("x'y  ", "111"), QStringLiteral("qty"), DBValue::integer(40)));
    // Two key changes: the second is guarded against the key the first writes, in both forms.
    ASSERT_TRUE(edits.stageUpdate(key("a    ", "100"), QStringLiteral("code"), DBValue::string(QStringLiteral("b"))));
    // This row was first staged with its qty edit, before the row 'a', yet it takes the key ('a',
    // 100) that 'a' gives up. The builder therefore puts the change from 'a' to 'b' first; the
    // other way round, the primary key would refuse the duplicate.
    ASSERT_TRUE(edits.stageUpdate(key("x'y  ", "111"), QStringLiteral("code"), DBValue::string(QStringLiteral("a"))));
    ASSERT_TRUE(edits.stageUpdate(key("x'y  ", "111"), QStringLiteral("bits"), DBValue::string(QStringLiteral("100"))));
    // qty is left out, so the column default 7 must appear in the new row.
    ASSERT_TRUE(edits.stageInsert(StagedInsert{QUuid::createUuid(),
                                               {{QStringLiteral("code"), DBValue::string(QStringLiteral("new"))},
                                                {QStringLiteral("bits"), DBValue::string(QStringLiteral("000"))},
                                                {QStringLiteral("label"), DBValue::string(QStringLiteral("abcd"))}}}));
    // Ten staged edits fold into five statements: delete 'abc', update 'ab', move 'a' to 'b', move
    // "x'y" to 'a', insert 'new'. In the fourth, $1 to $3 are the new values and $4 and $5 the old
    // key, so the guard starts at $6.
    const QList<MutationStatement> statements = MutationSQLBuilder::statements(edits, items, pk, types, dialect);
    ASSERT_EQ(statements.size(), 5);
    EXPECT_TRUE(
        statements[3].sql.contains(QLatin1String(R"(AND ("code", "bits") NOT IN (($6::bpchar, $7::bit varying)))")))
        << statements[3].sql.toStdString();

    const QStringList expectedAfter{
        QStringLiteral("a    |100|40|4.00|fourth|∅|∅"),
        QStringLiteral("ab   |101|2|12.35|∅|1010|wxyz"),
        QStringLiteral("b    |100|1|1.00|first|∅|∅"),
        QStringLiteral("new  |000|7|∅|∅|∅|abcd"),
    };
    // The statements as they run, and their previews too: both change exactly the staged rows.
    for (const bool usePreviews : {false, true}) {
        SCOPED_TRACE(usePreviews ? "previews" : "statements");
        // Each pass is rolled back, so the previews start from the same four rows as the
        // statements did.
        ASSERT_EQ(execute(c, QStringLiteral("BEGIN")), 0);
        EXPECT_EQ(persist(c, statements, usePreviews), -1);
        EXPECT_EQ(rows(c, snapshotSQL), expectedAfter);
        ASSERT_EQ(execute(c, QStringLiteral("ROLLBACK")), 0);
        EXPECT_EQ(rows(c, snapshotSQL), before);
    }

    // Stale keys: a row deleted meanwhile, a key changed meanwhile, and a NULL key. Each such
    // statement changes no row, the persist stops there, and the rollback leaves nothing.
    ASSERT_EQ(execute(c, QStringLiteral("UPDATE items SET bits = B'011' WHERE code = 'a'")), 0);
    // Taken after the first row's bits went from 100 to 011, so the key ('a', 100) now names no
    // row. This is the state each rollback below must bring back.
    const QStringList changed = rows(c, snapshotSQL);
    struct Stale {
        const char *name;
        PrimaryKeyValue pk;
        bool asDelete;
    };
    // The NULL key finds nothing although a row with bits 101 exists, because in SQL a comparison
    // with NULL is never true.
    const Stale staleCases[] = {
        {"key changed, update", key("a", "100"), false},
        {"key changed, delete", key("a", "100"), true},
        {"row gone", key("zzz", "000"), true},
        {"NULL key", PrimaryKeyValue{{DBValue::null(), DBValue::string(QStringLiteral("101"))}}, false},
    };
    for (const Stale &stale : staleCases) {
        SCOPED_TRACE(stale.name);
        StagedEditSet set;
        // A valid edit goes first, so the persist has really changed a row by the time the stale
        // statement stops it and the rollback has something to undo.
        ASSERT_TRUE(set.stageUpdate(key("x'y", "111"), QStringLiteral("qty"), DBValue::integer(99)));
        if (stale.asDelete)
            ASSERT_TRUE(set.stageDelete(stale.pk));
        else
            ASSERT_TRUE(set.stageUpdate(stale.pk, QStringLiteral("note"), DBValue::string(QStringLiteral("lost"))));
        const auto staleStatements = MutationSQLBuilder::statements(set, items, pk, types, dialect);
        ASSERT_EQ(execute(c, QStringLiteral("BEGIN")), 0);
        const qsizetype stoppedAt = persist(c, staleStatements);
        // Has to abort on -1, since the next check uses the value as a list index.
        ASSERT_GE(stoppedAt, 0);
        // The key values are the statement's last parameters.
        EXPECT_EQ(staleStatements[stoppedAt].parameters.last(2), stale.pk.values);
        ASSERT_EQ(execute(c, QStringLiteral("ROLLBACK")), 0);
        EXPECT_EQ(rows(c, snapshotSQL), changed);
    }
}

// Checks that the count, the page and the single-cell query built from one request apply the same
// filter, and that page and cell agree on the order.
TEST(MutationStatementsServerTest, BrowseStatementsAgreeOnPageCountAndCell)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const Connection conn = connect(pg);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
    PGconn *c = conn.get();
    ASSERT_EQ(execute(c, QStringLiteral("SET standard_conforming_strings = on")), 0);
    ASSERT_EQ(execute(c, QStringLiteral(R"(CREATE TEMP TABLE "Mixed ""Case""" ("Id" integer, "note" text))")), 0);
    // Of the ids 1 to 40, multiples of 3 get a NULL note, those with remainder 1 get "it's" and
    // the id, and the rest get 'plain'.
    ASSERT_EQ(execute(c, QStringLiteral(R"(INSERT INTO "Mixed ""Case""" SELECT g, CASE WHEN g % 3 = 0 THEN NULL )"
                                        R"(WHEN g % 3 = 1 THEN 'it''s ' || g ELSE 'plain' END )"
                                        R"(FROM generate_series(1, 40) g)")),
              0);

    const PostgresSQLDialect dialect;
    TableBrowseRequest request;
    // The name is given raw, with single inner quotes; the doubling seen in the CREATE statement
    // is left to the SQL builder.
    request.table = {QStringLiteral("pg_temp"), QStringLiteral("Mixed \"Case\"")};
    // The reverse of the table's column order, so the expected rows show the note before the Id.
    request.visibleColumns = QStringList{QStringLiteral("note"), QStringLiteral("Id")};
    // Rows with 'it''s …' notes and an Id of at least 5, but not 10: 40, 37, 34, 31 | 28, 25, 22,
    // 19 | 16, 13, 7 in pages of four.
    request.predicates = {
        FilterPredicate{QStringLiteral("note"), FilterOperator::Like, QStringLiteral("it's %"), true},
        FilterPredicate{QStringLiteral("Id"), FilterOperator::GreaterOrEqual, QStringLiteral("5"), true},
        FilterPredicate{QStringLiteral("note"), FilterOperator::IsNull, QString(), false},
    };
    // No Id is NULL here, so this condition only removes 10. It is joined with the predicates
    // above; the NULL test among them, whose last field is false, must stay out, as it would
    // contradict the LIKE and leave no rows.
    request.rawWhere = QStringLiteral("\n  \"Id\" <> 10 OR \"Id\" IS NULL  ");
    request.sort = SortDescriptor{QStringLiteral("Id"), false};
    request.pageSize = 4;
    // Pages count from 0, so index 1 skips the first four rows, 40, 37, 34 and 31.
    request.pageIndex = 1;

    // The count ignores paging: 14 notes match the pattern, the lower bound drops 1 and 4, and the
    // raw condition drops 10, which leaves 11.
    EXPECT_EQ(rows(c, BrowseSQLBuilder::exactCountSQL(request, dialect)), QStringList{QStringLiteral("11")});
    // The cell query after this takes a row position over the whole sorted result, not within the
    // page: 4 * 1 + 1 = 5, counted from 0, is the row with Id 25, second on this page.
    const QStringList page = rows(c, BrowseSQLBuilder::selectSQL(request, dialect));
    EXPECT_EQ(page, (QStringList{"it's 28|28", "it's 25|25", "it's 22|22", "it's 19|19"}));
    // The second row of the second page, fetched on its own.
    EXPECT_EQ(rows(c, BrowseSQLBuilder::cellValueSQL(request, QStringLiteral("note"), 4 * 1 + 1, dialect)),
              QStringList{QStringLiteral("it's 25")});
}
