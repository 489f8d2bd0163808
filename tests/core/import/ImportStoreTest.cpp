#include "ImportServerFixture.h"
#include "ImportTestSupport.h"

#include "core/importexport/ExportRunner.h"
#include "core/workspace/ImportStore.h"
#include "support/ConnectionHandOver.h"
#include "support/TransferPhasePrinter.h"

#include <QScopeGuard>

#include <cstdio>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// A store for tests that do not reach the database.
class ImportStoreFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder.filePath(name);
        writeAll(path, bytes);
        return path;
    }

    void choose(const QString &path)
    {
        store.selectFile(path);
        ASSERT_TRUE(eventually([&] { return !store.isLoadingSample(); }));
    }

    QTemporaryDir folder;
    ImportStore store{std::make_shared<PostgresSQLDialect>(), supplierOf(nullptr)};
};

// `count` rows "i,<filler>" with each line `lineLength` bytes long, LF included.
QByteArray longRows(int count, qsizetype lineLength)
{
    QByteArray csv = "id,filler\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray start = QByteArray::number(i) + ",";
        csv += start + QByteArray(lineLength - start.size() - 1, 'x') + "\n";
    }
    return csv;
}

} // namespace

// The sample stops at 1 MiB and loses its last row, which may be cut short; a file of exactly
// 1 MiB loses its last row the same way, a smaller file keeps it.
TEST_F(ImportStoreFileTest, SampleOfTheFirstMebibyte)
{
    const QByteArray big = longRows(52, 40'000); // about 2 MiB
    ASSERT_GT(big.size(), 2 * ImportStore::sampleByteLimit - 100'000);
    choose(writeFile(u"Big File.csv"_qs, big));
    EXPECT_EQ(store.sampleError(), std::nullopt);
    EXPECT_EQ(store.delimiter(), u","_qs);
    EXPECT_TRUE(store.hasHeaderRow());
    EXPECT_EQ(store.headers(), (QStringList{u"id"_qs, u"filler"_qs}));
    // 1 MiB holds the header, 26 rows and the start of the 27th, which is dropped.
    ASSERT_EQ(store.sampleRows().size(), 26);
    EXPECT_EQ(store.sampleRows().last().first(), u"26"_qs);
    EXPECT_EQ(store.inferredTypes(), (QStringList{u"bigint"_qs, u"text"_qs}));
    EXPECT_EQ(store.newTableName(), u"big_file"_qs);
    EXPECT_EQ(store.newTableColumns(),
              (QList<NewTableColumn>{{0, u"id"_qs, u"bigint"_qs, false}, {1, u"filler"_qs, u"text"_qs, false}}));

    QByteArray exact = longRows(26, 40'000);
    exact += "27," + QByteArray(ImportStore::sampleByteLimit - exact.size() - 4, 'y') + "\n";
    ASSERT_EQ(exact.size(), ImportStore::sampleByteLimit);
    choose(writeFile(u"exact.csv"_qs, exact));
    EXPECT_EQ(store.sampleRows().size(), 26);

    choose(writeFile(u"small.csv"_qs, "id,filler\n1,a\n2,b"));
    EXPECT_EQ(store.sampleRows(), (QList<CSVRow>{{f("1"), f("a")}, {f("2"), f("b")}}));

    // More than 100 data rows: the first 100 are kept.
    QByteArray many = "n\n";
    for (int i = 1; i <= 150; ++i)
        many += QByteArray::number(i) + "\n";
    choose(writeFile(u"many.csv"_qs, many));
    ASSERT_EQ(store.sampleRows().size(), ImportStore::sampleRowLimit);
    EXPECT_EQ(store.sampleRows().last(), CSVRow{f("100")});
}

// The sample is read only from a regular file: a pipe would hold a thread of the shared pool
// until a writer came.
TEST_F(ImportStoreFileTest, ASampleOnlyFromARegularFile)
{
    for (const NonRegularFile &kind : nonRegularFiles) {
        const QString path = folder.filePath(fileNameFor(kind));
        ASSERT_TRUE(kind.place(path));
        choose(path);
        ASSERT_TRUE(store.sampleError()) << kind.label;
        EXPECT_TRUE(store.sampleError()->startsWith(u"cannot read %1: it is "_qs.arg(QFileInfo(path).fileName())))
            << store.sampleError()->toStdString();
        EXPECT_EQ(store.headers(), QStringList());
    }
}

// Nothing is proposed from a file the import would refuse: the sample names the line of its
// first byte that is not UTF-8 text. A fault past the sample is left to the import.
TEST_F(ImportStoreFileTest, ProposesOnlyFromUTF8Text)
{
    for (const SavedFile &file : savedFiles()) {
        choose(writeFile(u"names.csv"_qs, file.bytes));
        if (file.refusal.isEmpty() || !file.sampleSees) {
            EXPECT_EQ(store.sampleError(), std::nullopt) << file.name;
            EXPECT_EQ(store.headers(), (QStringList{u"id"_qs, u"name"_qs})) << file.name;
            ASSERT_FALSE(store.sampleRows().isEmpty()) << file.name;
            for (const CSVRow &row : store.sampleRows())
                EXPECT_FALSE(row.value(1).value_or(QString()).contains(QChar::ReplacementCharacter)) << file.name;
            continue;
        }
        EXPECT_EQ(store.sampleError(), u"names.csv, "_qs + file.refusal) << file.name;
        EXPECT_TRUE(store.headers().isEmpty()) << file.name;
        EXPECT_FALSE(store.canContinue()) << file.name;
    }
}

// A file's name is outside input too: one that is not UTF-8 text reaches the program with
// U+FFFD for its bytes, a name no file has, and is told as such rather than as a missing file.
TEST_F(ImportStoreFileTest, ANameThatIsNotUTF8TextIsToldAsSuch)
{
    const QByteArray latin1Name = QFile::encodeName(folder.path()) + "/caf\xE9.csv";
    QFile file;
    ASSERT_TRUE(file.open(std::fopen(latin1Name.constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
    file.write("id\n1\n");
    file.close();
    // The folder's own removal goes through decoded names and cannot reach this one.
    const auto removeByBytes = qScopeGuard([&] { std::remove(latin1Name.constData()); });
    const struct {
        const char *name;
        QString path;
        QString error;
    } cases[] = {
        {"named in Latin-1", QFile::decodeName(latin1Name),
         u"cannot read caf\uFFFD.csv: its name is not UTF-8 text — rename the file to open it"_qs},
        {"missing", folder.filePath(u"caf\uFFFD.tsv"_qs), u"cannot read caf\uFFFD.tsv: No such file or directory"_qs},
    };
    for (const auto &c : cases) {
        choose(c.path);
        EXPECT_EQ(store.sampleError(), c.error) << c.name;
    }
}

TEST_F(ImportStoreFileTest, HeadersAndFormatChanges)
{
    // A byte-order mark is dropped; an unquoted empty header field gets a placeholder name,
    // a quoted one stays empty.
    choose(writeFile(u"names.csv"_qs, "\xEF\xBB\xBF"
                                      "a;;\"\";d\n1;2;3;4\n"));
    EXPECT_EQ(store.delimiter(), u";"_qs);
    EXPECT_FALSE(store.hasHeaderRow()); // the detector sees empty fields
    EXPECT_EQ(store.headers(), (QStringList{u"column 1"_qs, u"column 2"_qs, u"column 3"_qs, u"column 4"_qs}));
    EXPECT_EQ(store.sampleRows().size(), 2);
    EXPECT_EQ(store.sampleRows().first(), (CSVRow{f("a"), null, f(""), f("d")}));

    store.setNewTableName(u"typed by the user"_qs);
    store.setNewTableColumn(0, u"renamed"_qs, u"integer"_qs, true);
    store.overrideFormat(u";"_qs, true);
    EXPECT_EQ(store.headers(), (QStringList{u"a"_qs, u"column 2"_qs, u""_qs, u"d"_qs}));
    EXPECT_EQ(store.sampleRows(), (QList<CSVRow>{{f("1"), f("2"), f("3"), f("4")}}));
    EXPECT_EQ(store.newTableColumns().first(), (NewTableColumn{0, u"a"_qs, u"bigint"_qs, false}));
    EXPECT_EQ(store.newTableName(), u"typed by the user"_qs);
    EXPECT_EQ(store.newTableValidationError(), u"a column name is empty"_qs);

    store.overrideFormat(u","_qs, true);
    EXPECT_EQ(store.headers(), QStringList{u"a;;\"\";d"_qs});

    // Only a header row: headers, no rows, every new column text.
    choose(writeFile(u"header only.csv"_qs, "x,y\n"));
    EXPECT_EQ(store.headers(), (QStringList{u"x"_qs, u"y"_qs}));
    EXPECT_TRUE(store.sampleRows().isEmpty());
    EXPECT_EQ(store.inferredTypes(), (QStringList{u"text"_qs, u"text"_qs}));
    EXPECT_EQ(store.newTableName(), u"header_only"_qs); // a new file proposes its own name
    EXPECT_TRUE(store.canContinue());

    choose(writeFile(u"empty.csv"_qs, ""));
    EXPECT_TRUE(store.headers().isEmpty());
    EXPECT_EQ(store.sampleError(), std::nullopt);
    EXPECT_FALSE(store.canContinue());

    choose(folder.filePath(u"missing.csv"_qs));
    EXPECT_EQ(store.sampleError(), u"cannot read missing.csv: No such file or directory"_qs);
    EXPECT_TRUE(store.headers().isEmpty());
    EXPECT_FALSE(store.canContinue());

    // A later choice replaces one still being read.
    store.selectFile(writeFile(u"first.csv"_qs, "first\n1\n"));
    choose(writeFile(u"second.csv"_qs, "second\n2\n"));
    EXPECT_EQ(store.headers(), QStringList{u"second"_qs});
    QTest::qWait(50);
    EXPECT_EQ(store.headers(), QStringList{u"second"_qs});
}

// A new table skips the mapping step both ways; the preview follows the new columns.
TEST_F(ImportStoreFileTest, StepsForANewTable)
{
    EXPECT_EQ(store.targetDisplayName(), u"?"_qs);
    EXPECT_FALSE(store.canContinue());
    store.advance();
    EXPECT_EQ(store.step(), ImportStore::Step::File);

    choose(writeFile(u"people.csv"_qs, "name,age\nann,31\nbob\n"));
    store.setMode(ImportTargetMode::CreateTable);
    EXPECT_EQ(store.targetDisplayName(), u"new table public.people"_qs);
    store.advance();
    EXPECT_EQ(store.step(), ImportStore::Step::Target);
    store.setNewTableName(u"  "_qs);
    EXPECT_EQ(store.newTableValidationError(), u"table name is empty"_qs);
    EXPECT_FALSE(store.canContinue());
    store.advance();
    EXPECT_EQ(store.step(), ImportStore::Step::Target);
    store.setNewTableName(u" staff "_qs);
    EXPECT_EQ(store.targetDisplayName(), u"new table public.staff"_qs);
    store.advance();
    EXPECT_EQ(store.step(), ImportStore::Step::Preview);
    EXPECT_EQ(store.previewColumns(), (QStringList{u"name"_qs, u"age"_qs}));
    EXPECT_EQ(store.previewRows(), (QList<CSVRow>{{f("ann"), f("31")}, {f("bob"), null}}));
    store.goBack();
    EXPECT_EQ(store.step(), ImportStore::Step::Target);
    store.goBack();
    store.goBack();
    EXPECT_EQ(store.step(), ImportStore::Step::File);

    EXPECT_EQ(ImportStore::stepFromRawValue(2), ImportStore::Step::Mapping);
    EXPECT_EQ(ImportStore::stepFromRawValue(4), std::nullopt);
}

namespace {

class ImportStoreServerTest : public ImportServerTest
{
protected:
    void SetUp() override
    {
        ImportServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        store = std::make_unique<ImportStore>(dialect, supplierOf(connection));
        run(u"CREATE TABLE %T(people) (user_id integer PRIMARY KEY, \"Email\" text, age integer)"_qs);
        run(u"CREATE TABLE %T(other) (age integer, email text)"_qs);
    }

    void choose(const QString &path)
    {
        store->selectFile(path);
        ASSERT_TRUE(eventually([&] { return !store->isLoadingSample(); }));
    }

    void describe(const TableIdentifier &target)
    {
        store->selectExistingTable(target);
        ASSERT_TRUE(eventually([&] { return store->targetInfo() || store->targetError(); }));
    }

    void runToEnd()
    {
        store->start();
        ASSERT_EQ(store->phase().kind(), ImportStore::Phase::Kind::Running);
        ASSERT_TRUE(eventually([&] { return store->phase().kind() != ImportStore::Phase::Kind::Running; }));
    }

    std::unique_ptr<ImportStore> store;
};

} // namespace

// Opened on a table, the store describes it before any file; the sample then suggests the
// mappings, and the next file re-suggests them against the same table.
TEST_F(ImportStoreServerTest, TargetAndMappings)
{
    describe(table(u"people"_qs));
    ASSERT_TRUE(store->targetInfo());
    EXPECT_TRUE(store->mappings().isEmpty());
    EXPECT_EQ(store->targetDisplayName(), schema + u".people"_qs);

    choose(writeFile(u"people.csv"_qs, "User ID,email,extra\n1,a@x,?\n"));
    EXPECT_EQ(store->mappings(), (QList<ImportColumnMapping>{{0, u"User ID"_qs, u"user_id"_qs},
                                                             {1, u"email"_qs, u"Email"_qs},
                                                             {2, u"extra"_qs, std::nullopt}}));
    choose(writeFile(u"again.csv"_qs, "AGE;e-mail\n3;b@x\n"));
    EXPECT_EQ(store->targetTable(), table(u"people"_qs));
    EXPECT_EQ(store->mappings(),
              (QList<ImportColumnMapping>{{0, u"AGE"_qs, u"age"_qs}, {1, u"e-mail"_qs, u"Email"_qs}}));

    // Steps: target, mapping (only with a mapped column), preview, and back.
    store->advance();
    store->advance();
    EXPECT_EQ(store->step(), ImportStore::Step::Mapping);
    store->setMappingTarget(0, std::nullopt);
    store->setMappingTarget(1, std::nullopt);
    EXPECT_FALSE(store->canContinue());
    store->setMappingTarget(1, u"Email"_qs);
    store->advance();
    EXPECT_EQ(store->step(), ImportStore::Step::Preview);
    EXPECT_EQ(store->previewColumns(), QStringList{u"Email"_qs});
    EXPECT_EQ(store->previewRows(), (QList<CSVRow>{{f("b@x")}}));
    store->goBack();
    EXPECT_EQ(store->step(), ImportStore::Step::Mapping);

    // A description that arrives for a table no longer chosen is dropped.
    store->selectExistingTable(table(u"other"_qs));
    describe(table(u"people"_qs));
    QTest::qWait(100);
    EXPECT_EQ(store->targetTable(), table(u"people"_qs));
    ASSERT_TRUE(store->targetInfo());
    EXPECT_EQ(store->targetInfo()->table, table(u"people"_qs));

    describe(table(u"missing"_qs));
    EXPECT_FALSE(store->targetInfo());
    EXPECT_EQ(store->targetError(), u"introspection error: table "_qs + schema + u".missing not found"_qs);
    store->goBack();
    EXPECT_FALSE(store->canContinue());
}

// Columns only the server writes (a generated column, an identity GENERATED ALWAYS) are left out
// of the suggested mappings, so the table's own export loads back into it without an edit; an
// identity BY DEFAULT takes the file's values.
TEST_F(ImportStoreServerTest, ColumnsTheServerWritesAreLeftUnmapped)
{
    run(u"CREATE TABLE %T(g) (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, a integer, b text, "
        "twice integer GENERATED ALWAYS AS (a * 2) STORED, k bigint GENERATED BY DEFAULT AS IDENTITY)"_qs);
    run(u"INSERT INTO %T(g) (a, b, k) VALUES (1, 'x', 7), (2, NULL, 8)"_qs);
    const QString exported = folder.filePath(u"g.csv"_qs);
    await(ExportRunner::run(ExportSource::table(TableExportRequest{table(u"g"_qs)}), ExportOptions(), exported,
                            connection, dialect));

    describe(table(u"g"_qs));
    choose(exported);
    EXPECT_EQ(store->mappings(), (QList<ImportColumnMapping>{{0, u"id"_qs, std::nullopt},
                                                             {1, u"a"_qs, u"a"_qs},
                                                             {2, u"b"_qs, u"b"_qs},
                                                             {3, u"twice"_qs, std::nullopt},
                                                             {4, u"k"_qs, u"k"_qs}}));
    runToEnd();
    EXPECT_EQ(store->phase(), ImportStore::Phase::finished(2));
    EXPECT_EQ(observe(u"SELECT string_agg(concat_ws(' ', id, a, b, twice, k), ', ' ORDER BY id) FROM %T(g)"_qs),
              "1 1 x 2 7, 2 2 4 8, 3 1 x 2 7, 4 2 4 8");
}

// A new table with the types the store proposes keeps every value as written: timestamps with
// seven digits of a second, which no timestamp keeps, are proposed as text.
TEST_F(ImportStoreServerTest, ANewTableTakesTheProposedTypes)
{
    choose(writeFile(u"readings.csv"_qs, "id,taken_at,logged_at,sent_at\n"
                                         "1,2024-05-01T12:30:00.1234567Z,2024-05-01 12:30:00.1234560,"
                                         "2024-05-01T12:30:00.123456+02:00\n"
                                         "2,2024-05-01T12:31:00Z,2024-05-01 12:31:00,2024-05-01T12:31:00Z\n"));
    store->setMode(ImportTargetMode::CreateTable);
    store->setNewTableSchema(schema);
    QStringList types;
    for (const NewTableColumn &column : store->newTableColumns())
        types.append(column.typeName);
    EXPECT_EQ(types, (QStringList{u"bigint"_qs, u"text"_qs, u"timestamp"_qs, u"timestamp with time zone"_qs}));
    runToEnd();
    ASSERT_EQ(store->phase(), ImportStore::Phase::finished(2)) << store->phase().message().toStdString();
    EXPECT_EQ(observe(u"SELECT string_agg(concat_ws('|', taken_at, logged_at, sent_at AT TIME ZONE 'UTC'), E'\\n' "
                      "ORDER BY id) FROM %T(readings)"_qs),
              "2024-05-01T12:30:00.1234567Z|2024-05-01 12:30:00.123456|2024-05-01 10:30:00.123456\n"
              "2024-05-01T12:31:00Z|2024-05-01 12:31:00|2024-05-01 12:31:00");
}

// Codes with leading zeros (a bit string as the CSV export writes it, a postal code) are proposed
// as text and keep their zeros; a number type the user picks instead is taken as chosen.
TEST_F(ImportStoreServerTest, CodesWithLeadingZerosAreProposedAsText)
{
    choose(writeFile(u"codes.csv"_qs, "id,code\n1,0011\n2,0000\n3,1111\n"));
    store->setMode(ImportTargetMode::CreateTable);
    store->setNewTableSchema(schema);
    ASSERT_EQ(store->newTableColumns().size(), 2);
    EXPECT_EQ(store->newTableColumns()[0].typeName, u"bigint"_qs);
    EXPECT_EQ(store->newTableColumns()[1].typeName, u"text"_qs);
    runToEnd();
    ASSERT_EQ(store->phase(), ImportStore::Phase::finished(3)) << store->phase().message().toStdString();
    EXPECT_EQ(observe(u"SELECT string_agg(code, ',' ORDER BY id) FROM %T(codes)"_qs), "0011,0000,1111");

    store->setNewTableName(u"numbers"_qs);
    store->setNewTableColumn(1, u"code"_qs, u"bigint"_qs, false);
    runToEnd();
    ASSERT_EQ(store->phase(), ImportStore::Phase::finished(3)) << store->phase().message().toStdString();
    EXPECT_EQ(observe(u"SELECT string_agg(code::text, ',' ORDER BY id) FROM %T(numbers)"_qs), "11,0,1111");
}

// Codes read back as written wherever they stand in the file. Inside the sample they make the
// proposed column text; past it, in a column the sample proposed as a number, they stop the run
// naming the row, the column and a type that keeps them, and nothing of the run is left. Plain
// numbers stay numbers. A type the user picks is taken as chosen; one changed back to the
// proposal is held to it again.
TEST_F(ImportStoreServerTest, CodesReadBackAsWrittenAnywhereInTheFile)
{
    const struct {
        const char *text;
        const char *typeInSample; // proposed when the other rows hold "5"
        const char *stored;       // what that column gives back
        const char *before;       // the 100 rows before it, when it comes past the sample
        const char *misfitPast;   // none: loaded there too, and given back as stored
    } cases[] = {
        {"01234", "text", "01234", "12345",
         R"("01234" has leading zeros, which bigint does not keep; text would hold it)"},
        {"00501", "text", "00501", "12345",
         R"("00501" has leading zeros, which bigint does not keep; text would hold it)"},
        {"000123456789", "text", "000123456789", "123456789",
         R"("000123456789" has leading zeros, which bigint does not keep; text would hold it)"},
        {"+4915123456789", "text", "+4915123456789", "4915123456789",
         R"("+4915123456789" has a plus sign, which bigint does not keep; text would hold it)"},
        {"0x10", "text", "0x10", "17", R"("0x10" is not written as bigint writes numbers; text would hold it)"},
        {"0x1F", "text", "0x1F", "2.5",
         R"("0x1F" is not written as double precision writes numbers; text would hold it)"},
        {"0x1p3", "text", "0x1p3", "2.5",
         R"("0x1p3" is not written as double precision writes numbers; text would hold it)"},
        {" 11", "text", " 11", "11", R"(" 11" has blanks around it, which bigint does not keep; text would hold it)"},
        {"{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}", "text", "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
         "b0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
         R"("{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}" is not written as uuid writes it; text would hold it)"},
        {"-0", "double precision", "-0", "7",
         R"("-0" is zero with a minus sign, which bigint does not keep; text would hold it)"},
        {"0", "bigint", "0", "5", nullptr},
        {"12", "bigint", "12", "5", nullptr},
        {"-5", "bigint", "-5", "5", nullptr},
        {"1.5", "double precision", "1.5", "2.5", nullptr},
        {"1e3", "double precision", "1000", "2.5", nullptr},
        {"Infinity", "text", "Infinity", "2.5", nullptr},
        // A zone's POSIX-style name, which the server reads as two hours behind UTC.
        {"2024-05-01 14:30:00 UTC+2", "text", "2024-05-01 14:30:00 UTC+2", "2024-05-01T14:30:00+02:00",
         R"("2024-05-01 14:30:00 UTC+2" is not written as timestamp with time zone writes it; text would hold it)"},
    };

    // Inside the sample: one column per case, its text in the first row.
    QByteArray csv = "id";
    QByteArray first = "1", later;
    QStringList types{u"bigint"_qs}, columns, stored;
    for (qsizetype i = 0; i < std::ssize(cases); ++i) {
        csv += ",c" + QByteArray::number(i);
        first += QByteArray(",") + cases[i].text;
        later += ",5";
        types.append(QString::fromUtf8(cases[i].typeInSample));
        columns.append(u"c"_qs + QString::number(i));
        stored.append(QString::fromUtf8(cases[i].stored));
    }
    csv += "\n" + first + "\n2" + later + "\n3" + later + "\n";
    choose(writeFile(u"codes.csv"_qs, csv));
    store->setMode(ImportTargetMode::CreateTable);
    store->setNewTableSchema(schema);
    QStringList proposed;
    for (const NewTableColumn &column : store->newTableColumns())
        proposed.append(column.typeName);
    EXPECT_EQ(proposed, types);
    runToEnd();
    ASSERT_EQ(store->phase(), ImportStore::Phase::finished(3)) << store->phase().message().toStdString();
    EXPECT_EQ(observe(u"SELECT concat_ws('|', "_qs + columns.join(u", "_qs) + u") FROM %T(codes) WHERE id = 1"_qs),
              stored.join(u'|').toStdString());

    // Past the sample, each in a file of its own.
    for (qsizetype i = 0; i < std::ssize(cases); ++i) {
        const auto &c = cases[i];
        QByteArray past = "id,v\n";
        for (int row = 1; row <= 100; ++row)
            past += QByteArray::number(row) + "," + c.before + "\n";
        past += QByteArray("101,") + c.text + "\n";
        const QString name = u"past"_qs + QString::number(i);
        choose(writeFile(name + u".csv"_qs, past));
        store->setNewTableName(name);
        runToEnd();
        if (c.misfitPast) {
            EXPECT_EQ(store->phase(),
                      ImportStore::Phase::failed(u"row 101, column “v”: "_qs + QString::fromUtf8(c.misfitPast)))
                << c.text;
            EXPECT_EQ(observe(u"SELECT to_regclass('%T("_qs + name + u")') IS NULL"_qs), "t") << c.text;
        } else {
            EXPECT_EQ(store->phase(), ImportStore::Phase::finished(101)) << c.text;
            EXPECT_EQ(observe(u"SELECT v::text FROM %T("_qs + name + u") WHERE id = 101"_qs), c.stored) << c.text;
        }
    }

    // Postal codes: a type changed and changed back is still the proposal; another spelling of
    // it is the user's choice, which reads each code as the number it names.
    QByteArray zips = "id,zip\n";
    for (int row = 1; row <= 100; ++row)
        zips += QByteArray::number(row) + ",12345\n";
    zips += "101,01234\n102,00501\n";
    choose(writeFile(u"zips.csv"_qs, zips));
    store->setNewTableName(u"zips"_qs);
    store->setNewTableColumn(1, u"zip"_qs, u"text"_qs, false);
    store->setNewTableColumn(1, u"zip"_qs, u"bigint"_qs, false);
    runToEnd();
    EXPECT_EQ(
        store->phase(),
        ImportStore::Phase::failed(
            u"row 101, column “zip”: \"01234\" has leading zeros, which bigint does not keep; text would hold it"_qs));
    store->setNewTableColumn(1, u"zip"_qs, u"int8"_qs, false);
    runToEnd();
    ASSERT_EQ(store->phase(), ImportStore::Phase::finished(102)) << store->phase().message().toStdString();
    EXPECT_EQ(observe(u"SELECT string_agg(zip::text, ',' ORDER BY id) FROM %T(zips) WHERE id > 100"_qs), "1234,501");
}

// A run ends finished with its row count and one call of onImported; a failure shows its text
// and a later start runs again; a cancelled run returns to configuring.
TEST_F(ImportStoreServerTest, Runs)
{
    QList<std::pair<TableIdentifier, ImportTargetMode>> imported;
    store->onImported = [&](const TableIdentifier &target, ImportTargetMode mode) { imported.append({target, mode}); };
    store->start();
    EXPECT_EQ(store->phase(), ImportStore::Phase::configuring()); // no file yet

    QByteArray csv = "user_id,age\n";
    for (int i = 1; i <= 300; ++i)
        csv += QByteArray::number(i) + "," + (i == 250 ? "old" : QByteArray::number(i % 90)) + "\n";
    const QString path = writeFile(u"ages.csv"_qs, csv);
    choose(path);
    store->setMode(ImportTargetMode::TruncateThenLoad);
    store->start();
    EXPECT_EQ(store->phase(), ImportStore::Phase::configuring()); // no table described
    describe(table(u"people"_qs));

    runToEnd();
    EXPECT_EQ(store->phase(), ImportStore::Phase::failed(u"row 250, column “age”: \"old\" is not a valid integer"_qs));
    EXPECT_EQ(store->progress(), (ImportProgress{200, csv.size(), csv.size(), 200}));
    EXPECT_TRUE(imported.isEmpty());

    store->setMappingTarget(1, std::nullopt);
    runToEnd();
    EXPECT_EQ(store->phase(), ImportStore::Phase::finished(300));
    EXPECT_EQ(store->progress(), (ImportProgress{300, csv.size(), csv.size(), 300}));
    EXPECT_EQ(imported, (QList<std::pair<TableIdentifier, ImportTargetMode>>{
                            {table(u"people"_qs), ImportTargetMode::TruncateThenLoad}}));
    EXPECT_EQ(observe(u"SELECT count(*) FROM %T(people)"_qs), "300");

    // A new table, with the file's name.
    store->setMode(ImportTargetMode::CreateTable);
    store->setNewTableSchema(schema);
    store->setNewTableColumn(1, u"age"_qs, u"text"_qs, false);
    runToEnd();
    EXPECT_EQ(store->phase(), ImportStore::Phase::finished(300));
    EXPECT_EQ(imported.last(), (std::pair{table(u"ages"_qs), ImportTargetMode::CreateTable}));
    EXPECT_EQ(observe(u"SELECT age FROM %T(ages) WHERE user_id = 250"_qs), "old");

    // Cancelled before it could load anything.
    store->setMode(ImportTargetMode::Append);
    store->start();
    store->start(); // ignored while running
    store->cancel();
    ASSERT_TRUE(eventually([&] { return store->phase().kind() != ImportStore::Phase::Kind::Running; }));
    EXPECT_EQ(store->phase(), ImportStore::Phase::configuring());
    EXPECT_EQ(store->cancelNotice(), u"Import cancelled: nothing was stored."_qs);
    EXPECT_EQ(imported.size(), 2);
    EXPECT_EQ(observe(u"SELECT count(*) FROM %T(people)"_qs), "300");

    store->teardown();
    EXPECT_TRUE(store->sampleRows().isEmpty());
}
