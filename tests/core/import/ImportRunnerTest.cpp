#include "ImportServerFixture.h"
#include "ImportTestSupport.h"

#include "core/importexport/ExportRunner.h"
#include "core/importexport/ImportPlanner.h"
#include "core/importexport/ImportSQLBuilder.h"

#include "support/TimestampTexts.h"

#include <QCryptographicHash>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// `count` data rows "i,<i * 10>,row i" after a header, i counting from 1.
QByteArray numberedRows(int count, const QByteArray &header = "id,qty,note")
{
    QByteArray csv = header + "\n";
    for (int i = 1; i <= count; ++i)
        csv += QByteArray::number(i) + "," + QByteArray::number(i * 10) + ",row " + QByteArray::number(i) + "\n";
    return csv;
}

} // namespace

TEST(ImportSQLBuilderTest, StatementsAndBatchSizes)
{
    const PostgresSQLDialect dialect;
    const auto statement =
        ImportSQLBuilder::insertStatement({u"s"_qs, u"t"_qs}, {u"id"_qs, u"name"_qs, u"code"_qs},
                                          {{u"id"_qs, u"integer"_qs}, {u"code"_qs, u"character(5)"_qs}},
                                          {{DBValue::integer(1), DBValue::string(u"a"_qs), DBValue::null()},
                                           {DBValue::integer(2), DBValue::null(), DBValue::string(u"b"_qs)}},
                                          dialect);
    EXPECT_EQ(statement.sql, u"INSERT INTO \"s\".\"t\" (\"id\", \"name\", \"code\") VALUES "
                             "($1::integer, $2, $3::bpchar), ($4::integer, $5, $6::bpchar)"_qs);
    EXPECT_EQ(statement.parameters, (QList<DBValue>{DBValue::integer(1), DBValue::string(u"a"_qs), DBValue::null(),
                                                    DBValue::integer(2), DBValue::null(), DBValue::string(u"b"_qs)}));

    const std::pair<qsizetype, int> batches[] = {{1, 200},   {100, 200}, {101, 198}, {150, 133},
                                                 {10000, 2}, {10001, 1}, {20001, 1}, {50000, 1}};
    for (const auto &[columns, rows] : batches)
        EXPECT_EQ(ImportSQLBuilder::rowsPerBatch(columns), rows) << columns << " columns";
}

TEST(ImportErrorTest, Descriptions)
{
    EXPECT_EQ(ImportError(u"bad"_qs, 7, std::nullopt, u"qty"_qs).description(), u"row 7, column “qty”: bad"_qs);
    EXPECT_EQ(ImportError(u"bad"_qs, 7, ImportError::RowRange{1, 2}).description(), u"row 7: bad"_qs);
    EXPECT_EQ(ImportError(u"bad"_qs, std::nullopt, ImportError::RowRange{201, 400}, u"qty"_qs).description(),
              u"rows 201–400: bad"_qs);
    EXPECT_EQ(ImportError(u"bad"_qs).description(), u"bad"_qs);
    EXPECT_STREQ(ImportError(u"é"_qs, 1).what(), "row 1: é");
}

// Every type that inference proposes, NULLs and empty strings, and the full length of a
// character(n) or bit(n) value.
TEST_F(ImportServerTest, LoadsEveryInferredTypeIntoAnExistingTable)
{
    run(u"CREATE TABLE %T(typed) (id bigint NOT NULL, score double precision, ok boolean, u uuid, d date, "
        "ts timestamp, tz timestamptz, note text, code character(5), flags bit(4), extra text)"_qs);
    const QString path = writeFile(u"typed.csv"_qs,
                                   "\xEF\xBB\xBFid,score,ok,u,d,ts,tz,note,code,flags\r\n"
                                   "1,2.5,Yes,123E4567-e89b-12d3-a456-426614174000,2024-02-29,2024-01-01 10:00:00.5,"
                                   "2024-01-01T10:00:00+02:00,\"a,\"\"b\"\"\r\nc\",ab,1010\r\n"
                                   "2,,,,,,,\"\",,\r\n"
                                   "-9223372036854775808,-1e300,f,,1999-12-31,2024-06-01T23:59,2024-06-01 12:00Z,NULL,"
                                   "abcde,0000\r\n");
    // The byte-order mark is no part of the first header, so "id" maps by name.
    ImportRequest request = appendRequest(path, u"typed"_qs, {});
    request.mappings = ImportPlanner::suggestMappings({u"id"_qs, u"score"_qs, u"ok"_qs, u"u"_qs, u"d"_qs, u"ts"_qs,
                                                       u"tz"_qs, u"note"_qs, u"code"_qs, u"flags"_qs},
                                                      {u"id"_qs, u"score"_qs, u"ok"_qs, u"u"_qs, u"d"_qs, u"ts"_qs,
                                                       u"tz"_qs, u"note"_qs, u"code"_qs, u"flags"_qs, u"extra"_qs});
    const Outcome outcome = import(request);
    ASSERT_EQ(outcome.rows, 3) << outcome.failure().toStdString();
    EXPECT_EQ(observe(u"SELECT json_agg(json_build_array(id, score, ok, u, d, ts, tz AT TIME ZONE 'UTC', note, code, "
                      "flags, extra) ORDER BY id)::text FROM %T(typed)"_qs),
              "[[-9223372036854775808, -1e+300, false, null, \"1999-12-31\", \"2024-06-01T23:59:00\", "
              "\"2024-06-01T12:00:00\", \"NULL\", \"abcde\", \"0000\", null], "
              "[1, 2.5, true, \"123e4567-e89b-12d3-a456-426614174000\", \"2024-02-29\", \"2024-01-01T10:00:00.5\", "
              "\"2024-01-01T08:00:00\", \"a,\\\"b\\\"\\nc\", \"ab   \", \"1010\", null], "
              "[2, null, null, null, null, null, null, \"\", null, null, null]]");
}

// An existing table's timestamp columns take each field as the server reads its text: the rows
// equal those of a plain INSERT of the same texts as literals. A text that the server refuses
// fails the run, and nothing of it is written.
TEST_F(ImportServerTest, AnExistingTableStoresEachTimestampAsTheServerReadsItsText)
{
    run(timestampTableDefinition(u"%T(kept)"_qs));
    run(timestampTableDefinition(u"%T(typed)"_qs));
    QByteArray csv = "id," + timestampColumns.join(QLatin1Char(',')).toUtf8() + "\n";
    int id = 0;
    for (const char *text : storedTimestampTexts) {
        const QString literal = dialect->quoteLiteral(QString::fromUtf8(text));
        ASSERT_EQ(observe(u"INSERT INTO %T(typed) VALUES (%1, %2, %2, %2, %2) RETURNING 1"_qs.arg(++id).arg(literal)), "1")
            << text;
        csv += QByteArray::number(id);
        for (qsizetype c = 0; c < timestampColumns.size(); ++c)
            csv += QByteArray(",") + text;
        csv += "\n";
    }
    const Outcome outcome = import(
        appendRequest(writeFile(u"times.csv"_qs, csv), u"kept"_qs, QStringList{u"id"_qs} + timestampColumns));
    ASSERT_EQ(outcome.rows, id) << outcome.failure().toStdString();
    EXPECT_EQ(observe(differingTimestampRowsSQL(u"%T(kept)"_qs, u"%T(typed)"_qs)), "NULL");
    // What psql stores for the first two: the zone dropped by timestamp, the seventh digit rounded.
    EXPECT_EQ(observe(u"SELECT ts::text FROM %T(kept) WHERE id = 1"_qs), "2024-01-02 03:04:05");
    EXPECT_EQ(observe(u"SELECT (tz AT TIME ZONE 'UTC')::text FROM %T(kept) WHERE id = 2"_qs),
              "2024-01-02 03:04:05.123457");

    const std::string kept = contents(u"kept"_qs);
    for (const char *text : refusedTimestampTexts) {
        EXPECT_TRUE(observe(u"SELECT %1::timestamptz"_qs.arg(dialect->quoteLiteral(QString::fromUtf8(text))))
                        .starts_with("<error>"))
            << text;
        const QByteArray refused = "id,tz\n100,2024-01-02 03:04:05Z\n101," + QByteArray(text) + "\n";
        const Outcome failed = import(
            appendRequest(writeFile(u"refused.csv"_qs, refused), u"kept"_qs, {u"id"_qs, u"tz"_qs}));
        EXPECT_TRUE(failed.failure().startsWith(u"rows 1–2: SQL error:"_qs))
            << text << ": " << failed.failure().toStdString();
        EXPECT_EQ(contents(u"kept"_qs), kept) << text;
    }
}

// 450 rows load in batches of 200, 200 and 50, each reported, then once more after the commit;
// until then another session sees none of them, and afterwards the leased session is gone.
TEST_F(ImportServerTest, BatchesProgressAndVisibility)
{
    run(u"CREATE TABLE %T(t) (id integer PRIMARY KEY, qty integer NOT NULL, note text)"_qs);
    run(u"INSERT INTO %T(t) VALUES (0, 0, 'before')"_qs);
    const QString path = writeFile(u"rows.csv"_qs, numberedRows(450));
    const qint64 size = QFileInfo(path).size();
    std::string leasedPID;
    QList<std::string> seen;
    const Outcome outcome =
        import(appendRequest(path, u"t"_qs, {u"id"_qs, u"qty"_qs, u"note"_qs}), [&](const ImportProgress &) {
            seen.append(observe(u"SELECT count(*) FROM %T(t)"_qs));
            // The session whose open transaction inserted into the table (the last statement it
            // ran may be another of the import's own, such as a catalog read).
            if (leasedPID.empty())
                leasedPID = observe(u"SELECT pid FROM pg_locks WHERE relation = '%T(t)'::regclass AND mode = "
                                    "'RowExclusiveLock' AND granted AND pid <> pg_backend_pid()"_qs);
        });
    ASSERT_EQ(outcome.rows, 450) << outcome.failure().toStdString();
    EXPECT_EQ(outcome.reports, (QList<ImportProgress>{{200, size, size, 200},
                                                      {400, size, size, 400},
                                                      {450, size, size, 450},
                                                      {450, size, size, 450}}));
    EXPECT_EQ(seen, (QList<std::string>{"1", "1", "1", "451"}));
    EXPECT_EQ(observe(u"SELECT sum(qty)::text || ' ' || max(note) FROM %T(t)"_qs), "1014750 row 99");
    ASSERT_FALSE(leasedPID.empty() || leasedPID.starts_with("<error>")) << leasedPID;
    EXPECT_TRUE(eventually([&] {
        return observe(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ")
                       + QString::fromStdString(leasedPID))
               == "0";
    }));
}

TEST_F(ImportServerTest, WideTablesLoadFewerRowsPerStatement)
{
    QString columns;
    QByteArray header, row;
    QStringList names;
    for (int c = 1; c <= 150; ++c) {
        names.append(u"c%1"_qs.arg(c));
        columns += (c > 1 ? u", "_qs : u""_qs) + names.last() + u" integer"_qs;
        header += (c > 1 ? "," : "") + names.last().toUtf8();
        row += (c > 1 ? "," : "") + QByteArray::number(c);
    }
    run(u"CREATE TABLE %T(wide) ("_qs + columns + u")"_qs);
    QByteArray csv = header + "\n";
    for (int r = 0; r < 300; ++r)
        csv += row + "\n";
    const Outcome outcome = import(appendRequest(writeFile(u"wide.csv"_qs, csv), u"wide"_qs, names));
    ASSERT_EQ(outcome.rows, 300) << outcome.failure().toStdString();
    QList<qint64> rows;
    for (const ImportProgress &report : outcome.reports)
        rows.append(report.rowsImported);
    EXPECT_EQ(rows, (QList<qint64>{133, 266, 300, 300}));
}

// A failure anywhere leaves the table as it was: no row appended, no truncation.
TEST_F(ImportServerTest, FailuresNameTheirRowAndChangeNothing)
{
    run(u"CREATE TABLE %T(t) (id integer PRIMARY KEY, qty integer NOT NULL, note text)"_qs);
    run(u"INSERT INTO %T(t) VALUES (-1, 1, 'kept'), (-2, 2, 'kept')"_qs);
    const std::string original = contents(u"t"_qs);

    QByteArray laterBatch = numberedRows(450);
    laterBatch.replace("\n250,2500,", "\n250,,");
    const struct {
        const char *name;
        QByteArray csv;
        bool hasHeaderRow;
        QString expected; // a prefix of the description
    } cases[] = {
        {"more fields than the header", "id,qty,note,x\n1,2,a,b,c\n", true,
         u"row 1: has 5 field(s) — the first row has 4"_qs},
        {"fewer fields on the third line", "1,2,a\n2,3,b\n3,4\n", false,
         u"row 3: has 2 field(s) — the first row has 3"_qs},
        {"an empty line at the end", "id,qty,note\n1,2,a\n\n", true, u"row 2: has 1 field(s) — the first row has 3"_qs},
        {"a value the column type refuses", numberedRows(6) + "7,x,seven\n", true,
         u"row 7, column “qty”: \"x\" is not a valid integer"_qs},
        {"a quoted empty field in an integer column", "id,qty,note\n1,\"\",a\n", true,
         u"row 1, column “qty”: \"\" is not a valid integer"_qs},
        {"a server error in the second batch", laterBatch, true, u"rows 201–400: SQL error: null value in column"_qs},
        {"a NUL byte", numberedRows(300) + QByteArray("301,2,a\0b\n", 10), true,
         u"line 302: byte 0x00 is not UTF-8 text"_qs},
    };
    for (const ImportTargetMode mode : {ImportTargetMode::Append, ImportTargetMode::TruncateThenLoad}) {
        for (const auto &c : cases) {
            ImportRequest request = appendRequest(writeFile(u"bad.csv"_qs, c.csv), u"t"_qs,
                                                  {u"id"_qs, u"qty"_qs, u"note"_qs}, mode);
            request.hasHeaderRow = c.hasHeaderRow;
            const Outcome outcome = import(request);
            EXPECT_FALSE(outcome.rows) << c.name;
            EXPECT_TRUE(outcome.failure().startsWith(c.expected)) << c.name << ": " << outcome.failure().toStdString();
            EXPECT_EQ(contents(u"t"_qs), original) << c.name;
        }
    }
}

// The file is read as it is: one that is not UTF-8 text is refused at the line of its first
// fault with nothing written, the new table included, as psql's \copy refuses it; UTF-8 loads,
// a leading byte-order mark dropped.
TEST_F(ImportServerTest, OnlyUTF8TextIsImported)
{
    for (const SavedFile &file : savedFiles()) {
        const ImportRequest request{.fileURL = writeFile(u"names.csv"_qs, file.bytes),
                                    .delimiter = u","_qs,
                                    .mode = ImportTargetMode::CreateTable,
                                    .table = table(u"names"_qs),
                                    .newTableColumns = {{0, u"id"_qs, u"bigint"_qs, false},
                                                        {1, u"name"_qs, u"text"_qs, false}}};
        const Outcome outcome = import(request);
        if (!file.refusal.isEmpty()) {
            EXPECT_EQ(outcome.failure(), file.refusal) << file.name;
            EXPECT_EQ(observe(u"SELECT to_regclass('%T(names)')::text"_qs), "NULL") << file.name;
            continue;
        }
        EXPECT_EQ(outcome.rows, 5) << file.name << ": " << outcome.failure().toStdString();
        EXPECT_EQ(observe(u"SELECT string_agg(name, ',' ORDER BY id) FROM %T(names)"_qs),
                  "café,Müller,Ødegård,Niño,Zoë")
            << file.name;
        run(u"DROP TABLE %T(names)"_qs);
    }
}

TEST_F(ImportServerTest, FailuresBeforeTheLoad)
{
    run(u"CREATE TABLE %T(t) (id integer)"_qs);
    ImportRequest request = appendRequest(writeFile(u"a.csv"_qs, "id\n1\n"), u"t"_qs, {u"id"_qs});
    request.mappings[0].targetColumn.reset();
    EXPECT_EQ(import(request).failure(), u"no columns are mapped"_qs);

    request = appendRequest(folder.filePath(u"missing.csv"_qs), u"t"_qs, {u"id"_qs});
    EXPECT_EQ(import(request).failure(), u"cannot open missing.csv: No such file or directory"_qs);
    // Never opened: a pipe would hold the run until a writer came, a device might never end.
    for (const NonRegularFile &kind : nonRegularFiles) {
        const QString path = folder.filePath(fileNameFor(kind));
        ASSERT_TRUE(kind.place(path));
        request = appendRequest(path, u"t"_qs, {u"id"_qs});
        EXPECT_EQ(import(request).failure(),
                  u"cannot open %1: it is %2"_qs.arg(QFileInfo(path).fileName(),
                                                     kind.label == std::string_view("a folder")
                                                         ? u"a folder"_qs
                                                         : u"not a regular file"_qs));
    }

    // A column the server does not have fails the first batch; the lease is given back.
    request = appendRequest(writeFile(u"a.csv"_qs, "id\n1\n"), u"t"_qs, {u"nope"_qs});
    EXPECT_TRUE(import(request).failure().startsWith(u"rows 1–1: SQL error: column \"nope\""_qs));

    request.mode = ImportTargetMode::CreateTable;
    request.table = table(u"new"_qs);
    request.newTableColumns = {{0, u"a"_qs, u"text"_qs, false}, {0, u" a"_qs, u"text"_qs, false}};
    EXPECT_EQ(import(request).failure(), u"duplicate column name “a”"_qs);
    request.newTableColumns = {{0, u"a"_qs, u"no_such_type"_qs, false}};
    EXPECT_TRUE(import(request).failure().startsWith(u"<DBError> SQL error: type \"no_such_type\""_qs));
    EXPECT_EQ(observe(u"SELECT to_regclass('%T(new)')::text"_qs), "NULL");
}

// A file without data rows: Append refuses it; the other modes commit their truncation or
// their empty new table.
TEST_F(ImportServerTest, FilesWithoutDataRows)
{
    run(u"CREATE TABLE %T(t) (id integer, note text)"_qs);
    for (const QByteArray &csv : {QByteArray(), QByteArray("id,note\n")}) {
        run(u"INSERT INTO %T(t) VALUES (1, 'x')"_qs);
        const QString path = writeFile(u"empty.csv"_qs, csv);
        const Outcome append = import(appendRequest(path, u"t"_qs, {u"id"_qs, u"note"_qs}));
        EXPECT_EQ(append.failure(), u"the file has no data rows"_qs);
        EXPECT_EQ(observe(u"SELECT count(*) FROM %T(t)"_qs), "1");

        const Outcome truncate = import(
            appendRequest(path, u"t"_qs, {u"id"_qs, u"note"_qs}, ImportTargetMode::TruncateThenLoad));
        EXPECT_EQ(truncate.rows, 0) << truncate.failure().toStdString();
        EXPECT_EQ(truncate.reports, (QList<ImportProgress>{{0, csv.size(), csv.size()}}));
        EXPECT_EQ(observe(u"SELECT count(*) FROM %T(t)"_qs), "0");

        ImportRequest create{.fileURL = path,
                             .delimiter = u","_qs,
                             .hasHeaderRow = true,
                             .mode = ImportTargetMode::CreateTable,
                             .table = table(u"fresh"_qs),
                             .newTableColumns = {{0, u"id"_qs, u"bigint"_qs, true}, {1, u"note"_qs, u"text"_qs, false}}};
        const Outcome created = import(create);
        EXPECT_EQ(created.rows, 0) << created.failure().toStdString();
        EXPECT_EQ(contents(u"fresh"_qs), "[]");
        run(u"DROP TABLE %T(fresh)"_qs);
    }
}

// A new table from the file's columns, filled across 256 KiB chunk borders that fall inside a
// three-byte character and between a CR and its LF; invisible to others until the commit.
TEST_F(ImportServerTest, CreatesAndFillsANewTable)
{
    const QByteArray header = "\xEF\xBB\xBFid,Name,when\r\n";
    QByteArray csv = header;
    QByteArray expectedNames;
    const auto addRow = [&](int id, const QByteArray &name) {
        csv += QByteArray::number(id) + ",\"" + name + "\",2024-01-0" + QByteArray::number(id % 9 + 1) + " 10:00\r\n";
        expectedNames += name;
    };
    int id = 0;
    // Rows until the first chunk border falls in the middle of "€" in the next row.
    const qsizetype border = ImportRunner::readChunkSize;
    while (csv.size() < border - 100)
        ++id, addRow(id, "plain name " + QByteArray::number(id));
    ++id;
    const qsizetype rowStart = csv.size() + QByteArray::number(id).size() + 2;
    addRow(id, QByteArray(border - 1 - rowStart, 'x') + "€ straddles");
    EXPECT_EQ(csv.mid(border - 1, 3), "€");
    // And the second border between the CR and the LF of a row's end.
    while (csv.size() < 2 * border - 100)
        ++id, addRow(id, "ünïcödé " + QByteArray::number(id));
    ++id;
    // The row's CR comes 18 bytes after its name: the quote, the comma and "2024-01-0N 10:00".
    const qsizetype nameStart = csv.size() + QByteArray::number(id).size() + 2;
    addRow(id, QByteArray(2 * border - 1 - nameStart - 18, 'y'));
    EXPECT_EQ(csv.mid(2 * border - 1, 2), "\r\n");
    for (int i = 0; i < 50; ++i)
        addRow(++id, "tail");

    ImportRequest request{.fileURL = writeFile(u"new table.csv"_qs, csv),
                          .delimiter = u","_qs,
                          .hasHeaderRow = true,
                          .mode = ImportTargetMode::CreateTable,
                          .table = table(u"New T"_qs),
                          .newTableColumns = {{0, u"id"_qs, u"bigint"_qs, true},
                                              {1, u"Name"_qs, u"text"_qs, false},
                                              {2, u"when"_qs, u"timestamp"_qs, false}}};
    QList<std::string> visible;
    const Outcome outcome = import(request, [&](const ImportProgress &) {
        visible.append(observe(u"SELECT to_regclass('%T(New T)') IS NOT NULL"_qs));
    });
    ASSERT_EQ(outcome.rows, id) << outcome.failure().toStdString();
    EXPECT_EQ(visible.size(), outcome.reports.size());
    EXPECT_EQ(visible.first(), "f");
    EXPECT_EQ(visible.last(), "t");
    EXPECT_EQ(observe(u"SELECT md5(string_agg(\"Name\", '' ORDER BY id)) FROM %T(New T)"_qs),
              QCryptographicHash::hash(expectedNames, QCryptographicHash::Md5).toHex().toStdString());
    EXPECT_EQ(observe(u"SELECT count(*) FROM %T(New T) WHERE \"when\" IS NULL"_qs), "0");
    const TableInfo info = await(connection->tableInfo(table(u"New T"_qs)));
    EXPECT_EQ(info.primaryKeyColumns, QStringList{u"id"_qs});
    ASSERT_EQ(info.columns.size(), 3);
    EXPECT_EQ(info.columns[0].name, u"id"_qs);
}

// Whatever types a new table's columns are given, a value the load lets through reads back as
// the same value; one that its column would change stops the run with its row and column before
// anything is committed, the table included.
TEST_F(ImportServerTest, ANewTableKeepsEveryValueAsWritten)
{
    const QByteArray csv = "i,d,r,n,t,z,v\n"
                           "1,0.30000000000000004,16777216,1.20,2024-01-01T10:00:00.120,2024-01-01,1500 milliseconds\n"
                           "2,9007199254740992,0.1,1e2,2024-02-29 23:59:59.999,2024-01-01 00:00,00:00:60\n"
                           "3,5e-324,3.4028235e38,-0.5,2024-01-01 10:00:00.1000000,1999-01-08,@ 2 s 300000 us ago\n"
                           "4,1.50000000000000000000,1e-45,NaN,2024-01-01 10:00,2024-12-31T00:00:00Z,1 min 100 msecs\n"
                           "5,1e15,-0,1234.5,2024-01-01T10:00:00,2000-02-29,2 days\n";
    ImportRequest request{.fileURL = writeFile(u"kept.csv"_qs, csv),
                          .delimiter = u","_qs,
                          .mode = ImportTargetMode::CreateTable,
                          .table = table(u"kept"_qs),
                          .newTableColumns = {{0, u"i"_qs, u"bigint"_qs, true},
                                              {1, u"d"_qs, u"double precision"_qs, false},
                                              {2, u"r"_qs, u"real"_qs, false},
                                              {3, u"n"_qs, u"numeric(6,2)"_qs, false},
                                              {4, u"t"_qs, u"timestamp(3)"_qs, false},
                                              {5, u"z"_qs, u"date"_qs, false},
                                              {6, u"v"_qs, u"interval(1)"_qs, false}}};
    const Outcome outcome = import(request);
    ASSERT_EQ(outcome.rows, 5) << outcome.failure().toStdString();
    EXPECT_EQ(observe(u"SELECT string_agg(concat_ws('|', d, r, n, t, z, v), E'\\n' ORDER BY i) FROM %T(kept)"_qs),
              "0.30000000000000004|1.6777216e+07|1.20|2024-01-01 10:00:00.12|2024-01-01|00:00:01.5\n"
              "9.007199254740992e+15|0.1|100.00|2024-02-29 23:59:59.999|2024-01-01|00:01:00\n"
              "5e-324|3.4028235e+38|-0.50|2024-01-01 10:00:00.1|1999-01-08|-00:00:02.3\n"
              "1.5|1e-45|NaN|2024-01-01 10:00:00|2024-12-31|00:01:00.1\n"
              "1e+15|-0|1234.50|2024-01-01 10:00:00|2000-02-29|2 days");

    request.fileURL = writeFile(u"changed.csv"_qs, csv + "6,0.1000000000000000055511151231257827,1,1,,,\n");
    request.table = table(u"changed"_qs);
    EXPECT_EQ(import(request).failure(),
              u"row 6, column “d”: \"0.1000000000000000055511151231257827\" would become 0.1 as double precision; "
              "numeric would hold it"_qs);
    EXPECT_EQ(observe(u"SELECT to_regclass('%T(changed)') IS NULL"_qs), "t");
}

// Cancelling during the load leaves no row, no truncation and no new table behind.
TEST_F(ImportServerTest, CancellingLeavesNothingBehind)
{
    run(u"CREATE TABLE %T(t) (id integer, qty integer, note text)"_qs);
    run(u"INSERT INTO %T(t) VALUES (-1, 1, 'kept')"_qs);
    const std::string original = contents(u"t"_qs);
    const QString path = writeFile(u"rows.csv"_qs, numberedRows(1000));
    for (const ImportTargetMode mode : allImportTargetModes) {
        ImportRequest request = appendRequest(path, u"t"_qs, {u"id"_qs, u"qty"_qs, u"note"_qs}, mode);
        if (mode == ImportTargetMode::CreateTable) {
            request.table = table(u"created"_qs);
            request.newTableColumns = {{0, u"id"_qs, u"bigint"_qs, false}};
        }
        std::stop_source stop;
        const Outcome outcome = import(
            request, [&](const ImportProgress &) { stop.request_stop(); }, stop.get_token());
        EXPECT_EQ(outcome.failure(), u"<cancelled>"_qs) << rawValue(mode).toStdString();
        EXPECT_EQ(outcome.reports.size(), 1);
        EXPECT_EQ(contents(u"t"_qs), original);
        EXPECT_EQ(observe(u"SELECT to_regclass('%T(created)')::text"_qs), "NULL");
    }
}

// A file without line breaks fails at its first row once the row passes the bound, instead of
// filling the memory. The bound is the request's, here a small one: the default of 256 Mi
// characters is the same check after a file of 256 MiB has been read, which takes seconds, and
// minutes in the sanitizer build.
TEST_F(ImportServerTest, ARowLongerThanTheBoundFails)
{
    run(u"CREATE TABLE %T(t) (v text)"_qs);
    ImportRequest request = appendRequest(writeFile(u"long.csv"_qs,
                                                    "v\n" + QByteArray(5 * ImportRunner::readChunkSize, 'x')),
                                          u"t"_qs, {u"v"_qs});
    request.maxRowLength = 2 * ImportRunner::readChunkSize;
    EXPECT_EQ(import(request).failure(), u"row 1: has more than 524288 characters"_qs);
    EXPECT_EQ(contents(u"t"_qs), "[]");
}

// What an export writes comes back unchanged: bytea in its "0x" form (and the server's "\\x"
// form), numeric infinities and NaN.
TEST_F(ImportServerTest, ExportedValuesImportUnchanged)
{
    const QString columns = u"(id int PRIMARY KEY, b bytea, n numeric, r numeric(10,2))"_qs;
    run(u"CREATE TABLE %T(source) "_qs + columns);
    run(u"CREATE TABLE %T(copy) "_qs + columns);
    run(uR"(INSERT INTO %T(source) VALUES (1, '\x00ff41', 'Infinity', 1.5), (2, '', '-Infinity', NULL),
            (3, NULL, 'NaN', -2), (4, convert_to('0x41', 'UTF8'), 12.25, 0))"_qs);
    const QString exported = folder.filePath(u"source.csv"_qs);
    await(ExportRunner::run(ExportSource::table(TableExportRequest{table(u"source"_qs)}), ExportOptions(), exported,
                            connection, dialect));
    ASSERT_TRUE(readAll(exported).contains("0x00ff41")) << readAll(exported).toStdString();

    const QStringList names{u"id"_qs, u"b"_qs, u"n"_qs, u"r"_qs};
    ASSERT_EQ(import(appendRequest(exported, u"copy"_qs, names)).rows, 4);
    EXPECT_EQ(contents(u"copy"_qs), contents(u"source"_qs));

    const QString typed = writeFile(u"typed.csv"_qs, "id,b,n,r\n5,\\x4142,-inf,+Infinity\n");
    run(u"ALTER TABLE %T(copy) ALTER r TYPE numeric"_qs);
    ASSERT_EQ(import(appendRequest(typed, u"copy"_qs, names)).rows, 1);
    EXPECT_EQ(observe(u"SELECT b::text || ' ' || n || ' ' || r FROM %T(copy) WHERE id = 5"_qs),
              "\\x4142 -Infinity Infinity");
}
