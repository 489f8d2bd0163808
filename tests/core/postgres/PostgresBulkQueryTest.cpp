// Reading a whole result in bulk on a PostgreSQL connection: the same columns, rows and errors as
// query(), whether or not the statement can be sent as a binary COPY.

#include "PostgresTestSupport.h"

#include "core/postgres/PGBinaryCopyReader.h"
#include "core/postgres/PGDecodingError.h"

#include <QtEndian>

#include <cmath>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Reads a bulk result to its end, so one await gives the whole row list, and an error thrown by
// the call or later by the stream comes out of that same await. Both parameters are taken by value
// because a coroutine keeps copies of its parameters across suspensions, while references could
// outlive what they refer to.
QCoro::Task<Rows> bulkAll(std::shared_ptr<DatabaseConnection> connection, QString sql)
{
    QueryStream stream = co_await connection->queryInBulk(std::move(sql));
    co_return co_await readAll(std::move(stream));
}

// Equal values, or both NaN (which equals nothing).
bool sameValue(const DBValue &a, const DBValue &b)
{
    // Only `a` is tested for NaN here. If `a` is an ordinary number and `b` is NaN, the plain
    // comparison at the end decides, and NaN equals nothing there.
    if (a.kind() == DBValue::Kind::Double && b.kind() == DBValue::Kind::Double && std::isnan(a.doubleValue()))
        return std::isnan(b.doubleValue());
    // Two unsupported values count as the same only when both the type name and the text agree. An
    // unsupported value against any other kind falls through to the plain comparison.
    if (a.kind() == DBValue::Kind::Unsupported && b.kind() == DBValue::Kind::Unsupported)
        return a.unsupportedTypeName() == b.unsupportedTypeName() && a.unsupportedText() == b.unsupportedText();
    return a == b;
}

// Runs `sql` through query() and queryInBulk() and expects the same columns and rows; returns
// the bulk rows.
Rows expectSameAsQuery(const std::shared_ptr<DatabaseConnection> &connection, const QString &sql)
{
    // The plain stream is read to its end before the bulk one is opened, so the two never share
    // the connection at the same time.
    QueryStream plain = await(connection->query(sql, {}));
    // The columns are copied out first because the next line moves the whole stream away. The bulk
    // side keeps the same order.
    const QList<QueryColumn> plainColumns = plain.columns;
    const Rows plainRows = await(readAll(std::move(plain)));
    QueryStream bulk = await(connection->queryInBulk(sql));
    const QList<QueryColumn> bulkColumns = bulk.columns;
    const Rows bulkRows = await(readAll(std::move(bulk)));

    // The sizes are checked with EXPECT, since ASSERT needs a function returning void. The loops
    // below therefore run on even when the sizes differ, and std::min keeps their indexes inside
    // both lists.
    EXPECT_EQ(bulkColumns.size(), plainColumns.size());
    for (qsizetype i = 0; i < std::min(bulkColumns.size(), plainColumns.size()); ++i) {
        EXPECT_EQ(bulkColumns[i].name, plainColumns[i].name);
        EXPECT_EQ(bulkColumns[i].typeName, plainColumns[i].typeName);
        EXPECT_EQ(bulkColumns[i].sourceTableID, plainColumns[i].sourceTableID);
        EXPECT_EQ(bulkColumns[i].sourceColumnID, plainColumns[i].sourceColumnID);
    }
    EXPECT_EQ(bulkRows.size(), plainRows.size());
    for (qsizetype row = 0; row < std::min(bulkRows.size(), plainRows.size()); ++row) {
        EXPECT_EQ(bulkRows[row].size(), plainRows[row].size());
        for (qsizetype column = 0; column < std::min(bulkRows[row].size(), plainRows[row].size()); ++column) {
            // Rows are matched by position, not by content, so a statement passed in has to give
            // the same row order on both runs.
            EXPECT_TRUE(sameValue(bulkRows[row][column], plainRows[row][column]))
                << "row " << row << ", column " << column << ": " << bulkRows[row][column].displayString().toStdString()
                << " vs " << plainRows[row][column].displayString().toStdString();
        }
    }
    return bulkRows;
}

// The text of the statement the server ran, read by the statement itself.
QString serverText(const std::shared_ptr<DatabaseConnection> &connection, const QString &select)
{
    const Rows rows = await(bulkAll(connection, select));
    // The three tests go from the outside in, so front() and back() are never called on an empty
    // list. The failure is recorded here, and the caller carries on with an empty text.
    if (rows.isEmpty() || rows.front().isEmpty() || rows.front().back().kind() != DBValue::Kind::String) {
        ADD_FAILURE() << "no statement text from " << select.toStdString();
        return {};
    }
    return rows.front().back().text();
}

} // namespace

TEST(PostgresBulkQueryTest, EveryValueKindReadsAsQueryReadsIt)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    // Every type with a binary decoding, a row of NULLs, and values at their edges.
    await(connection->execute(QStringLiteral(
        "CREATE TEMP TABLE bulk_kinds (b boolean, s int2, i int4, l int8, r float4, d float8, n numeric, "
        "t text, v varchar(5), nm name, c char(3), u uuid, j json, jb jsonb, dt date, ts timestamp, "
        "tz timestamptz, by bytea)")));
    // The first row holds the lowest int2 and int8, the highest int4, a NaN and a time half a
    // second before 1970. The second mixes zeros, empty strings and infinities, so an empty text
    // can be told from the NULLs of the third. The last has a text of 10,000 characters and a
    // bytea of 5,000 bytes.
    await(connection->execute(QStringLiteral(
        "INSERT INTO bulk_kinds VALUES "
        "(true, -32768, 2147483647, -9223372036854775808, 0.1, 'NaN', '-12345.6789', 'héllo \"x\"\n', 'v', 'n', "
        " 'ab', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"b\": [1, 2]}', '{\"b\":2, \"a\":1}', '2024-02-29', "
        " '2024-02-29 12:34:56.123456', '1969-12-31 23:59:59.5+00', '\\x00ff10'), "
        "(false, 0, 0, 0, '-Infinity', 'Infinity', 'NaN', '', '', '', '', '00000000-0000-0000-0000-000000000000', "
        " 'null', '[]', 'infinity', '-infinity', 'infinity', ''), "
        "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        " NULL), "
        "(true, 1, 1, 1, 1.5, 1e300, '0.000123', repeat('long text ', 1000), 'five5', 'x', 'abc', "
        " gen_random_uuid(), '1', '1', '0001-01-01', '9999-12-31 23:59:59.999999', '2000-01-01 00:00:00+00', "
        " decode(repeat('ff', 5000), 'hex'))")));

    const Rows rows = expectSameAsQuery(connection, QStringLiteral("SELECT * FROM bulk_kinds"));
    // Two empty results would also compare as equal, so the count proves that the four inserted
    // rows were really read.
    EXPECT_EQ(rows.size(), 4);
    // Many rows, more than the connection hands over at once, in the statement's order.
    const Rows many =
        expectSameAsQuery(connection,
                          QStringLiteral("SELECT g, 'row ' || g AS label, (g * 1.5)::numeric AS amount, "
                                         "CASE WHEN g % 3 = 0 THEN NULL ELSE decode(md5(g::text), 'hex') END AS digest "
                                         "FROM generate_series(1, 20000) g ORDER BY g DESC"));
    // This one is an ASSERT because front() and back() below need a list that is not empty. The
    // order is descending, so 20000 comes first and 1 last.
    ASSERT_EQ(many.size(), 20000);
    EXPECT_EQ(many.front().front(), DBValue::integer(20000));
    EXPECT_EQ(many.back().front(), DBValue::integer(1));
    // No rows: the columns still come.
    expectSameAsQuery(connection, QStringLiteral("SELECT * FROM bulk_kinds WHERE false"));
    await(connection->close());
}

TEST(PostgresBulkQueryTest, RunsAsACopyOnlyWhenEveryColumnHasABinaryDecoding)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    struct Case {
        const char *select; // its last column is the statement's own text
        bool copied;
    };
    // current_query() gives the text the client sent, which shows whether the SELECT was wrapped.
    // Inside the parentheses a semicolon would be a syntax error, and a trailing `--` would
    // comment out the closing one. The fourth case has the same characters in a literal, where
    // they must stay.
    const Case cases[] = {
        {"SELECT g, current_query() FROM generate_series(1, 3) g", true},
        // A final semicolon and a trailing comment do not end up inside the COPY's parentheses.
        {"SELECT 1 AS a, current_query() ;  ", true},
        {"SELECT 1 AS a, current_query() -- a note", true},
        {"SELECT 'it''s ) -- not a comment' AS a, current_query()", true},
        // An interval has no binary decoding: the statement runs as it stands.
        {"SELECT interval '1 day' AS i, current_query()", false},
    };
    for (const Case &c : cases) {
        const QString select = QString::fromUtf8(c.select);
        SCOPED_TRACE(c.select);
        const QString text = serverText(connection, select);
        // Both directions are checked: a statement expected to be copied must start with the COPY
        // prefix, and the interval one must not.
        EXPECT_EQ(text.startsWith(QLatin1String("COPY (")), c.copied) << text.toStdString();
        // Apart from the statement's text, what query() reads.
        const Rows bulk = await(bulkAll(connection, select));
        const Rows plain = rowsOf(connection, select);
        // Equal sizes are required before the loop, which uses the bulk row count to index both
        // lists. The last column is cut off there because it holds the statement text, which
        // differs once the SELECT is wrapped.
        ASSERT_EQ(bulk.size(), plain.size());
        for (qsizetype row = 0; row < bulk.size(); ++row)
            EXPECT_EQ(bulk[row].mid(0, bulk[row].size() - 1), plain[row].mid(0, plain[row].size() - 1));
    }
    await(connection->close());
}

TEST(PostgresBulkQueryTest, ErrorsEndTheCallOrTheStreamAsQueryDoes)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);

    // Before the first row: thrown by the call, with the position in the statement as sent.
    const DBError syntax = errorOf(connection->queryInBulk(QStringLiteral("SELECT * FORM nowhere")));
    EXPECT_EQ(syntax.sqlState(), QStringLiteral("42601"));
    // Positions count from 1: `SELECT * ` takes nine characters, so FORM starts at 10. Counted in
    // a text beginning with `COPY (`, it would be 16, so the position must refer to the caller's
    // statement. Likewise, no_such_table starts at 15 below.
    EXPECT_EQ(syntax.position(), 10);
    const DBError missing = errorOf(connection->queryInBulk(QStringLiteral("SELECT * FROM no_such_table")));
    EXPECT_EQ(missing.sqlState(), QStringLiteral("42P01"));
    EXPECT_EQ(missing.position(), 15);

    // After rows: the stream ends with the error, the rows before it delivered.
    auto failing = [&]() -> QCoro::Task<int> {
        // The divisor 3000 - g reaches zero at g = 3000, so rows 1 to 2999 come first and the
        // error follows them.
        QueryStream stream = co_await connection->queryInBulk(
            QStringLiteral("SELECT g, 1 / (3000 - g) AS q FROM generate_series(1, 5000) g"));
        int seen = 0;
        try {
            while (auto row = co_await stream.rows.next()) {
                ++seen;
                EXPECT_EQ(row->front(), DBValue::integer(seen));
            }
        } catch (const DBError &error) {
            EXPECT_EQ(error.stage(), DBError::Stage::Sql);
            EXPECT_EQ(error.sqlState(), QStringLiteral("22012"));
            EXPECT_EQ(error.message(), QStringLiteral("division by zero"));
            co_return seen;
        }
        // Reached only when the stream ends normally. The -1 can never match the expected count,
        // so the check on the result fails as well.
        ADD_FAILURE() << "the stream ended without the error";
        co_return -1;
    };
    EXPECT_EQ(await(failing()), 2999);
    // A statement that failed halfway must leave the session ready for the next one.
    EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 2")), DBValue::integer(2));
    await(connection->close());
}

TEST(PostgresBulkQueryTest, AnEarlyStopLeavesTheConnectionUsable)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const auto connection = connectUser(pg);
    // The stops lie at different depths of the 200,000 rows: at the first row, after some hundreds
    // and after some thousands. Each round uses the same connection, so anything left over from
    // one would disturb the next.
    for (const int wanted : {1, 700, 5000}) {
        SCOPED_TRACE(wanted);
        auto readSome = [&]() -> QCoro::Task<int> {
            QueryStream stream = co_await connection->queryInBulk(
                QStringLiteral("SELECT g, repeat('x', 100) AS filler FROM generate_series(1, 200000) g"));
            int seen = 0;
            // The count is tested before the fetch, so no further row is requested once `wanted`
            // is reached.
            while (seen < wanted && co_await stream.rows.next())
                ++seen;
            co_return seen; // the stream is dropped here
        };
        EXPECT_EQ(await(readSome()), wanted);
        // With `wanted` at 1, 199,999 rows are still unread when the stream goes. The next
        // statement must get its own result and none of those rows.
        EXPECT_EQ(scalar(connection, QStringLiteral("SELECT 7")), DBValue::integer(7));
    }
    await(connection->close());
}

namespace {

// Binary COPY numbers are big-endian whatever the host's order. The buffer can start uninitialized
// because qToBigEndian overwrites both bytes.
QByteArray int16Bytes(qint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray int32Bytes(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The length 11 is given because the signature ends in a zero byte, which a constructor looking
// for the terminator would drop. Four bytes of flags and four of extension length follow, making
// 19 in all.
const QByteArray Header = QByteArray("PGCOPY\n\377\r\n\0", 11) + int32Bytes(0) + int32Bytes(0);

// A row of an int8 and a text.
QByteArray row(qint64 number, std::optional<QByteArray> text)
{
    // A row starts with its field count, and each field with its byte length. row(1, "a") is
    // therefore 2 + 4 + 8 + 4 + 1 = 19 bytes.
    QByteArray bytes = int16Bytes(2) + int32Bytes(8);
    QByteArray value(8, Qt::Uninitialized);
    qToBigEndian(number, value.data());
    bytes += value;
    // NULL is the length -1 with no bytes after it, while an empty text is the length 0. The two
    // must stay distinct when read back.
    bytes += text ? int32Bytes(qint32(text->size())) + *text : int32Bytes(-1);
    return bytes;
}

} // namespace

TEST(PGBinaryCopyReaderTest, ReadsRowsAcrossMessagesAndRefusesBrokenData)
{
    constexpr quint32 Int8 = 20;
    constexpr quint32 Text = 25;
    {
        // One reader takes all three messages, so it has to remember between calls that the header
        // is behind it and whether the trailer has come.
        PGBinaryCopyReader reader({Int8, Text});
        QList<QList<DBValue>> rows;
        qint64 bytes = 0;
        auto collect = [&](QList<DBValue> values, qint64 size) {
            rows.push_back(std::move(values));
            bytes += size;
        };
        // A header extension is skipped; two rows in one message, then the trailer alone.
        reader.read(QByteArray("PGCOPY\n\377\r\n\0", 11) + int32Bytes(0) + int32Bytes(3) + "ext" + row(1, "a")
                        + row(-2, std::nullopt),
                    collect);
        EXPECT_FALSE(reader.ended());
        reader.read(row(3, ""), collect);
        // The trailer is a -1 where a row would have its field count.
        reader.read(int16Bytes(-1), collect);
        EXPECT_TRUE(reader.ended());
        const QList<QList<DBValue>> expected = {
            {DBValue::integer(1), DBValue::string(QStringLiteral("a"))},
            {DBValue::integer(-2), DBValue::null()},
            {DBValue::integer(3), DBValue::string(QString())},
        };
        EXPECT_EQ(rows, expected);
        // The reported sizes cover field data only, without counts or length words: 8 + 1 for the
        // first row, 8 for the second, whose text is NULL, and 8 for the third, whose text is
        // empty.
        EXPECT_EQ(bytes, 8 + 1 + 8 + 8);
    }

    // Each case breaks one rule of the format and keeps what comes before it valid, so the refusal
    // is due to the named defect. Header.left(13), for example, keeps the signature and only two
    // of the four flag bytes.
    const struct {
        const char *name;
        QByteArray first;
        QByteArray second;
    } broken[] = {
        {"no signature", QByteArray("PGCOPX\n\377\r\n\0", 11) + int32Bytes(0) + int32Bytes(0), {}},
        {"a flag the reader must understand",
         QByteArray("PGCOPY\n\377\r\n\0", 11) + int32Bytes(1 << 16) + int32Bytes(0),
         {}},
        {"a header cut short", Header.left(13), {}},
        {"an extension longer than the message",
         QByteArray("PGCOPY\n\377\r\n\0", 11) + int32Bytes(0) + int32Bytes(9) + "abc",
         {}},
        {"another field count", Header + int16Bytes(3) + int32Bytes(-1) + int32Bytes(-1) + int32Bytes(-1), {}},
        {"a field longer than the message", Header + int16Bytes(2) + int32Bytes(-1) + int32Bytes(10) + "abc", {}},
        {"a negative field length", Header + int16Bytes(2) + int32Bytes(-1) + int32Bytes(-5), {}},
        {"a row cut after its count", Header + int16Bytes(2), {}},
        {"data after the trailer", Header + int16Bytes(-1) + "x", {}},
        {"a row after the trailer", Header + int16Bytes(-1), row(1, "a")},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.name);
        // Each case gets a new reader, so no state from a refused message reaches the next one.
        PGBinaryCopyReader reader({Int8, Text});
        auto ignore = [](QList<DBValue>, qint64) {};
        // An empty second message is not sent. Only the last case has one: its first message is
        // complete with header and trailer, and the row comes after the end.
        EXPECT_THROW(
            {
                reader.read(c.first, ignore);
                if (!c.second.isEmpty())
                    reader.read(c.second, ignore);
            },
            PGDecodingError);
    }
}
