#include "support/ToolTestSupport.h"

#include "core/workspace/BackupStore.h"
#include "core/workspace/RestoreStore.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <list>

#include <locale.h>

using namespace pelidor;
using namespace std::chrono_literals;
using Kind = ToolRunPhase::Kind;

namespace {

// Backups made with the real pg_dump and restored with the real pg_restore or psql into a fresh
// database of the test server, then compared.
class RoundTripTest : public testing::Test
{
protected:
    static bool settled(const ExternalToolStore &store)
    {
        return !store.phase().is(Kind::Preparing) && !store.phase().is(Kind::Running);
    }

    static void fill(PGconn *conn)
    {
        for (const char *sql : {
                 "CREATE TABLE items (id int PRIMARY KEY, name text NOT NULL, price numeric(10,2))",
                 "INSERT INTO items SELECT i, 'item ' || i || ' ✓', i * 1.25 FROM generate_series(1, 500) i",
                 "CREATE SCHEMA \"Sales \"\"EU\"\"\"",
                 "CREATE TABLE \"Sales \"\"EU\"\"\".\"Orders\" (id int PRIMARY KEY, item int, note text)",
                 "INSERT INTO \"Sales \"\"EU\"\"\".\"Orders\" VALUES (1, 7, 'Grüße'), (2, 9, NULL)",
             })
            test::execute(conn, sql);
    }

    static QString itemsText(PGconn *conn)
    {
        return test::queryText(conn,
                               "SELECT string_agg(id || ':' || name || ':' || price, ',' ORDER BY id) FROM items");
    }
    static QString ordersText(PGconn *conn)
    {
        return test::queryText(conn, "SELECT string_agg(id || ':' || item || ':' || coalesce(note, '-'), ',' "
                                     "ORDER BY id) FROM \"Sales \"\"EU\"\"\".\"Orders\"");
    }

    template <typename Store>
    void runToTheEnd(Store &store)
    {
        ASSERT_TRUE(test::waitUntil([&] { return settled(store); }, 30s));
        ASSERT_EQ(store.phase(), ToolRunPhase::reviewing()) << store.phase().message.toStdString();
        store.run();
        ASSERT_TRUE(test::waitUntil([&] { return settled(store); }, 120s));
        ASSERT_EQ(store.phase(), ToolRunPhase::finished()) << store.phase().message.toStdString() << "\n"
                                                           << store.logTail().join('\n').toStdString();
        EXPECT_EQ(store.failureLogURL(), std::nullopt);
        EXPECT_EQ(QDir(m_logs).entryList(QDir::Files), QStringList()) << "the log of a success is deleted";
    }

    // Backs the whole of `database` up in `format` into a file of the name the store suggests.
    QString backUp(const QString &database, const ExternalToolContextSupplier &supplier, BackupFormat format)
    {
        BackupStore backup(database, {}, {}, supplier, test::installedTools(), logs());
        BackupOptions options;
        options.format = format;
        backup.setOptions(options);
        const QString dump = m_dir.filePath(backup.suggestedFileName());
        backup.prepareReview(dump);
        runToTheEnd(backup);
        return dump;
    }

    ToolLogDirectoryProvider logs() const
    {
        return [logs = m_logs] { return logs; };
    }

    // Skips the test (fails it under CI) when the de_DE.UTF-8 locale, which a German-speaking
    // server needs, is missing; the caller returns when IsSkipped() or HasFatalFailure().
    static void requireGermanLocale() { requireLocales({"de_DE.UTF-8"}); }
    // The same for the locales a server speaking another language needs.
    static void requireLocales(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            const locale_t locale = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
            if (!locale) {
                if (test::runningUnderCI())
                    FAIL() << "the " << name << " locale is missing: scripts/install-deps.sh makes it";
                GTEST_SKIP() << "*** SKIPPED: the " << name
                             << " locale is missing (scripts/install-deps.sh makes it) ***";
            }
            freelocale(locale);
        }
    }

    // Restores `file` into `database` with `options` (a run that may go past errors, so its
    // log is kept) and returns where the restore ended, with its log.
    std::pair<ToolRunPhase, QString> restoreKeepingTheLog(const QString &database,
                                                          const ExternalToolContextSupplier &supplier,
                                                          const QString &file, const RestoreOptions &options)
    {
        RestoreStore restore(database, supplier, test::installedTools(), logs());
        restore.setOptions(options);
        restore.selectFile(file);
        if (!test::waitUntil([&] { return restore.canContinue(); }))
            return {ToolRunPhase::failed("no format detected"), {}};
        restore.prepareReview();
        if (!test::waitUntil([&] { return settled(restore); }, 30s))
            return {ToolRunPhase::failed("still preparing"), {}};
        restore.run();
        if (!test::waitUntil([&] { return settled(restore); }, 120s))
            return {ToolRunPhase::failed("still running"), {}};
        const QString log = restore.failureLogURL() ? QString::fromUtf8(test::readAll(*restore.failureLogURL()))
                                                    : QString();
        return {restore.phase(), log};
    }

    QTemporaryDir m_dir;
    QString m_logs = [this] {
        QDir().mkpath(m_dir.filePath("logs"));
        return m_dir.filePath("logs");
    }();
};

TEST_F(RoundTripTest, ACustomBackupOfAWholeDatabaseRestoresWithPgRestore)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // Over TLS, from a database whose name a client program would otherwise read as settings.
    test::ScratchDatabase source(pg, true, "pelidor tools host=nowhere.invalid ");
    test::ScratchDatabase target(pg, true, "pelidor_restore_");
    const test::LibpqConnection sourceConn = source.connect();
    fill(sourceConn.get());
    const auto supplier = test::contextSupplier(test::contextFor(pg, true, pg.password));

    BackupStore backup(source.name(), {"public", "Sales \"EU\""}, {}, supplier, test::installedTools(), logs());
    BackupOptions options;
    options.format = BackupFormat::Custom;
    backup.setOptions(options);
    const QString dump = m_dir.filePath(backup.suggestedFileName());
    backup.prepareReview(dump);
    runToTheEnd(backup);
    ASSERT_TRUE(backup.command());
    EXPECT_TRUE(backup.command()->executable.endsWith("/pg_dump"));
    EXPECT_EQ(backup.command()->environment.value("PGSSLMODE"), "require");
    EXPECT_FALSE(backup.logTail().isEmpty()) << "pg_dump --verbose reports its steps";
    EXPECT_TRUE(test::readAll(dump).startsWith("PGDMP"));

    RestoreStore restore(target.name(), supplier, test::installedTools(), logs());
    int restored = 0;
    restore.onRestored = [&] { ++restored; };
    restore.selectFile(dump);
    ASSERT_TRUE(test::waitUntil([&] { return restore.canContinue(); }));
    EXPECT_EQ(restore.detectedFormat(), DumpFormat::Custom);
    restore.prepareReview();
    runToTheEnd(restore);
    EXPECT_TRUE(restore.command()->executable.endsWith("/pg_restore"));
    EXPECT_EQ(restored, 1);

    const test::LibpqConnection targetConn = target.connect();
    EXPECT_EQ(itemsText(targetConn.get()), itemsText(sourceConn.get()));
    EXPECT_EQ(ordersText(targetConn.get()), ordersText(sourceConn.get()));
    EXPECT_EQ(test::queryText(targetConn.get(), "SELECT count(*) FROM items"), "500");
}

TEST_F(RoundTripTest, APlainBackupOfOneSchemaRestoresWithPsql)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_backup_");
    test::ScratchDatabase target(pg, false, "pelidor_restore_");
    const test::LibpqConnection sourceConn = source.connect();
    fill(sourceConn.get());
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));

    BackupStore backup(source.name(), {"public", "Sales \"EU\""}, {}, supplier, test::installedTools(), logs());
    backup.setScopeKind(BackupStore::ScopeKind::Schemas);
    backup.setSelectedSchemas({"Sales \"EU\""});
    const QString dump = m_dir.filePath(backup.suggestedFileName());
    EXPECT_TRUE(dump.endsWith(".sql"));
    backup.prepareReview(dump);
    runToTheEnd(backup);

    RestoreStore restore(target.name(), supplier, test::installedTools(), logs());
    restore.selectFile(dump);
    ASSERT_TRUE(test::waitUntil([&] { return restore.canContinue(); }));
    EXPECT_EQ(restore.detectedFormat(), DumpFormat::Plain);
    restore.prepareReview();
    runToTheEnd(restore);
    EXPECT_TRUE(restore.command()->executable.endsWith("/psql"));

    const test::LibpqConnection targetConn = target.connect();
    EXPECT_EQ(ordersText(targetConn.get()), ordersText(sourceConn.get()));
    EXPECT_EQ(test::queryText(targetConn.get(), "SELECT to_regclass('public.items') IS NULL"), "t");
}

// A restore over the objects it makes goes past an error for each of them, and counts them
// whatever language the server writes its messages in (its lc_messages), whatever language the
// environment the programs are started from asks for, whatever the user's psqlrc and
// environment set, and whatever the script itself sets for psql (ECHO, VERBOSITY, also through
// the custom flags); the errors of a file the script includes count as well.
TEST_F(RoundTripTest, ARestoreOverExistingObjectsCountsItsErrorsInAnyLanguage)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    requireGermanLocale();
    if (IsSkipped() || HasFatalFailure())
        return;
    test::ScratchDatabase database(pg, false, "pelidor_lang_");
    for (const char *sql : {"CREATE TABLE keyed (id int PRIMARY KEY)", "INSERT INTO keyed VALUES (1)"})
        test::execute(database.connect().get(), sql);
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));
    QMap<DumpFormat, QString> dumps;
    for (const BackupFormat format : {BackupFormat::Plain, BackupFormat::Custom})
        dumps.insert(format == BackupFormat::Plain ? DumpFormat::Plain : DumpFormat::Custom,
                     backUp(database.name(), supplier, format));
    // psql's own error as well: the table, its row and its key exist, and the command is unknown.
    // An included file (named relative to the script) fails once more and notices a text that
    // looks like an error; a new table shows that the script's work is committed.
    QFile script(dumps[DumpFormat::Plain]);
    ASSERT_TRUE(script.open(QIODevice::Append));
    script.write("\\nonesuch\n\\ir 'part 2: keys.sql'\nCREATE TABLE public.fresh AS SELECT 1 AS one;\n");
    script.close();
    test::writeAll(m_dir.filePath("part 2: keys.sql"),
                   "SET client_min_messages = notice;\n"
                   "DO $$BEGIN RAISE NOTICE 'keys:1: ERROR:  not an error'; END$$;\n"
                   "INSERT INTO public.keyed VALUES (1);\n");

    const QString de = "de_DE.UTF-8";
    const struct {
        const char *name;
        bool germanServer;
        QList<std::pair<const char *, QString>> environment;
        QByteArray psqlrc;
        QByteArray scriptStart = {}; // settings of the script's own, before the dump: psql alone
        QString customFlags = {};    // psql's alone
    } cases[] = {
        {"a German server", true, {}, {}},
        {"a German environment", false, {{"LANG", de}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}}, {}},
        {"both, the environment through LC_ALL and LANGUAGE", true, {{"LC_ALL", de}, {"LANGUAGE", "de"}}, {}},
        {"a German server, and a psqlrc that echoes nothing and commits nothing",
         true,
         {},
         "\\set AUTOCOMMIT off\n\\set ECHO none\n"},
        {"colours asked for", false, {{"PG_COLOR", "always"}}, {}},
        {"a German server, and a script that echoes all it reads", true, {}, {}, "\\set ECHO all\n"},
        {"a German server, and a script that echoes its queries", true, {}, {}, "\\set ECHO queries\n"},
        {"a German server, and a script that echoes nothing, tersely",
         true,
         {},
         {},
         "\\set ECHO none\n\\set VERBOSITY terse\n"},
        {"a German server, and -a in the custom flags", true, {}, {}, {}, "-a"},
    };
    const test::LibpqConnection super = test::connectAs(pg, false, pg.superuser, pg.superPassword, "postgres");
    for (const auto &c : cases) {
        test::execute(super.get(), "ALTER DATABASE " + test::quotedIdentifier(database.name())
                                       + (c.germanServer ? " SET lc_messages = 'de_DE.UTF-8'" : " RESET lc_messages"));
        QTemporaryDir home;
        if (!c.psqlrc.isEmpty())
            test::writeAll(QDir(home.path()).filePath(".psqlrc"), c.psqlrc);
        std::list<test::ScopedEnvironment> environment;
        environment.emplace_back("HOME", home.path());
        for (const auto &[name, value] : c.environment)
            environment.emplace_back(name, value);
        QString plain = dumps[DumpFormat::Plain];
        if (!c.scriptStart.isEmpty()) {
            plain = m_dir.filePath("settings first.sql");
            test::writeAll(plain, c.scriptStart + test::readAll(dumps[DumpFormat::Plain]));
        }
        const bool psqlOnly = !c.scriptStart.isEmpty() || !c.customFlags.isEmpty();
        for (const auto &[format, errors] : {std::pair(DumpFormat::Plain, 5), std::pair(DumpFormat::Custom, 3)}) {
            if (format == DumpFormat::Custom && psqlOnly)
                continue;
            SCOPED_TRACE(std::string(c.name) + (format == DumpFormat::Plain ? ", psql" : ", pg_restore"));
            test::execute(database.connect().get(), "DROP TABLE IF EXISTS fresh");
            RestoreOptions options;
            options.stopOnError = false;
            options.customFlags = c.customFlags;
            const auto [phase, log] = restoreKeepingTheLog(database.name(), supplier,
                                                           format == DumpFormat::Plain ? plain : dumps[format],
                                                           options);
            EXPECT_EQ(phase, ToolRunPhase::finished(errors)) << phase.message.toStdString() << log.toStdString();
            EXPECT_EQ(log.contains("FEHLER:  "), c.germanServer) << log.toStdString();
            if (format == DumpFormat::Plain)
                EXPECT_EQ(test::queryText(database.connect().get(), "SELECT to_regclass('fresh') IS NOT NULL"), "t");
        }
    }
}

// A restore run as one transaction past a failed statement, or stopped at it, leaves nothing
// behind: the restore says so, whether the statement failed in the script, in a -c command of the
// custom flags or at the COMMIT that ends the transaction (a deferred foreign key), unless the
// script ended the transaction itself. Statement by statement, what did not fail stays.
// pg_restore as one transaction stops at its first error.
TEST_F(RoundTripTest, ARestoreRunAsOneTransactionPastAnErrorRestoresNothing)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    requireGermanLocale();
    if (IsSkipped() || HasFatalFailure())
        return;
    test::ScratchDatabase database(pg, false, "pelidor_once_");
    for (const char *sql :
         {"CREATE TABLE keyed (id int PRIMARY KEY)", "INSERT INTO keyed VALUES (1)", "CREATE TABLE archived (id int)"})
        test::execute(database.connect().get(), sql);
    const test::LibpqConnection super = test::connectAs(pg, false, pg.superuser, pg.superPassword, "postgres");
    test::execute(super.get(),
                  "ALTER DATABASE " + test::quotedIdentifier(database.name()) + " SET lc_messages = 'de_DE.UTF-8'");
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));
    // An archive of both tables, of which "archived" (restored first) is then dropped.
    const QString archive = backUp(database.name(), supplier, BackupFormat::Custom);
    test::execute(database.connect().get(), "DROP TABLE archived");

    const QString script = m_dir.filePath("deliveries.sql");
    test::writeAll(script, "\\set ECHO all\n"
                           "INSERT INTO keyed VALUES (1);\n"
                           "INSERT INTO nonesuch VALUES (1);\n"
                           "CREATE TABLE fresh AS SELECT 1 AS one;\n");
    const QString deferred = m_dir.filePath("deferred.sql");
    test::writeAll(deferred, "CREATE TABLE fresh (id int REFERENCES keyed DEFERRABLE INITIALLY DEFERRED);\n"
                             "INSERT INTO fresh VALUES (2);\n");
    // A script that ends the transaction itself goes on outside it.
    const QString ended = m_dir.filePath("ended.sql");
    test::writeAll(ended, "INSERT INTO keyed VALUES (1);\nCOMMIT;\nCREATE TABLE fresh AS SELECT 1 AS one;\n");
    const QString stoppedAndRolledBack =
        ": it stopped at an error. Nothing was restored: the transaction was rolled back.";
    const QString stoppedKeepingWhatRan = ": it stopped at an error. What ran before the error stays in the database.";
    const struct {
        QString file;
        bool singleTransaction;
        bool stopOnError;
        QString customFlags;
        ToolRunPhase outcome;
        const char *made; // whether the table the run makes is there
    } cases[] = {
        {script, false, false, {}, ToolRunPhase::finished(2), "t"},
        // The last statement fails as well: the transaction is aborted.
        {script, true, false, {}, ToolRunPhase::finished(3, true), "f"},
        {script, true, true, {}, ToolRunPhase::failed("psql exited with status 3" + stoppedAndRolledBack), "f"},
        {script, false, true, {}, ToolRunPhase::failed("psql exited with status 3" + stoppedKeepingWhatRan), "f"},
        {script, false, false, "-c 'INSERT INTO keyed VALUES (1)'", ToolRunPhase::finished(3), "t"},
        {script, false, true, "-1 -c 'INSERT INTO keyed VALUES (1)'",
         ToolRunPhase::failed("psql exited with status 1" + stoppedAndRolledBack), "f"},
        {deferred, false, false, {}, ToolRunPhase::finished(1), "t"},
        {deferred, true, false, {}, ToolRunPhase::finished(1, true), "f"},
        {deferred, true, true, {}, ToolRunPhase::failed("psql exited with status 3" + stoppedAndRolledBack), "f"},
        {ended, true, false, {}, ToolRunPhase::finished(1), "t"},
        {archive, true, true, {}, ToolRunPhase::failed("pg_restore exited with status 1" + stoppedAndRolledBack), "f"},
        {archive, false, false, "--single",
         ToolRunPhase::failed("pg_restore exited with status 1" + stoppedAndRolledBack), "f"},
        {archive, false, true, {}, ToolRunPhase::failed("pg_restore exited with status 1" + stoppedKeepingWhatRan), "t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString() + (c.singleTransaction ? " as one transaction" : "")
                     + (c.stopOnError ? ", stopping" : "") + " " + c.customFlags.toStdString());
        const char *table = c.file == archive ? "archived" : "fresh";
        test::execute(database.connect().get(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        RestoreOptions options;
        options.stopOnError = c.stopOnError;
        options.singleTransaction = c.singleTransaction;
        options.customFlags = c.customFlags;
        const auto [phase, log] = restoreKeepingTheLog(database.name(), supplier, c.file, options);
        EXPECT_EQ(phase, c.outcome) << phase.message.toStdString() << log.toStdString();
        EXPECT_TRUE(log.contains("FEHLER:  ")) << log.toStdString();
        EXPECT_EQ(test::queryText(database.connect().get(),
                                  QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(table)),
                  c.made);
    }
}

// psql writes the server's messages in the session's client encoding: the database's, or what
// the script sets, and in its language, which the server transliterates where the database's
// encoding cannot hold its catalog ("OSHIBKA", "??"). A restore counts its failed statements in
// any of them, whatever the script sets for ECHO and VERBOSITY and however the custom flags ask
// for one transaction; where nothing reads them, its outcome is unknown. Its log reads in the
// language the server spoke, from the first line: what a script that sets no encoding echoes
// before any message of the server reads in the database's.
TEST_F(RoundTripTest, ARestoreCountsItsErrorsInTheSessionsEncoding)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    requireLocales({"ru_RU.UTF-8", "ko_KR.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8"});
    if (IsSkipped() || HasFatalFailure())
        return;
    // One database per encoding; the server reads the language's catalog into the database's
    // encoding, so a UTF-8 locale serves each.
    const test::LibpqConnection super = test::connectAs(pg, false, pg.superuser, pg.superPassword, "postgres");
    std::list<test::ScratchDatabase> databases;
    QMap<QString, const test::ScratchDatabase *> byEncoding;
    for (const char *encoding : {"WIN1251", "EUC_KR", "EUC_CN", "UTF8", "LATIN1", "EUC_JP"}) {
        const test::ScratchDatabase &database = databases.emplace_back(
            pg, false, "pelidor_enc_",
            QStringLiteral("ENCODING '%1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0").arg(encoding));
        for (const char *sql : {"CREATE TABLE keyed (id int PRIMARY KEY)", "INSERT INTO keyed VALUES (1)"})
            test::execute(database.connect().get(), sql);
        byEncoding.insert(encoding, &database);
    }
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));
    const QByteArray failing = "INSERT INTO keyed VALUES (1);\n"
                               "INSERT INTO keyed VALUES (1);\n"
                               "CREATE TABLE fresh AS SELECT 1 AS one;\n";
    // How psql runs the script: statement by statement, or as one transaction by the option or
    // by the custom flags.
    enum class Once { No, ByOption, ByFlags };
    const struct {
        const char *database;
        const char *language; // lc_messages
        QByteArray scriptStart;
        QString customFlags;
        Once once;
        QString severity; // as the log reads
        const char *file = "restore.sql";
        QString echoed = {}; // what the log reads for what the script echoes
        bool unread = false; // nothing reads the server's messages: the outcome is unknown
    } cases[] = {
        {"WIN1251", "ru_RU.UTF-8", "\\set ECHO none\n", {}, Once::No, "ОШИБКА:  "},
        {"WIN1251", "ru_RU.UTF-8", "\\set ECHO all\n", {}, Once::No, "ОШИБКА:  "},
        {"WIN1251",
         "ru_RU.UTF-8",
         "\\set ECHO none\n",
         {},
         Once::No,
         "ОШИБКА:  ",
         "restore\nday 1.sql"}, // psql writes it as it is
        {"WIN1251", "ru_RU.UTF-8", "\\set ECHO queries\n", {}, Once::ByOption, "ОШИБКА:  "},
        {"EUC_KR", "ko_KR.UTF-8", "\\set ECHO none\n", {}, Once::No, "오류:  "},
        {"EUC_KR", "ko_KR.UTF-8", {}, "-a", Once::No, "오류:  "},
        {"EUC_CN", "zh_CN.UTF-8", "\\set ECHO all\n", {}, Once::No, "错误:  "},
        {"UTF8",
         "ru_RU.UTF-8",
         "SET client_encoding = 'WIN1251';\n\\echo \xcf\xf0\xe8\xe2\xe5\xf2\n\\set ECHO none\n",
         {},
         Once::No,
         "ОШИБКА:  "},
        {"UTF8", "ru_RU.UTF-8", "SET client_encoding = 'WIN1251';\n", "-a", Once::ByOption, "ОШИБКА:  "},
        {"UTF8",
         "ru_RU.UTF-8",
         "\\set ECHO queries\nINSERT INTO keyed VALUES (1);\n\\encoding EUC_KR\n",
         {},
         Once::No,
         "ОШИБКА:  "},
        {"WIN1251", "ru_RU.UTF-8", "\\echo \xcf\xf0\xe8\xe2\xe5\xf2\n", {}, Once::No, "ОШИБКА:  ", "restore.sql", "Привет"},
        {"UTF8",
         "ru_RU.UTF-8",
         "set client_encoding to 'win1251';\n\\echo \xcf\xf0\xe8\xe2\xe5\xf2\n",
         {},
         Once::No,
         "ОШИБКА:  ",
         "restore.sql",
         "Привет"},
        {"UTF8",
         "ru_RU.UTF-8",
         "\\encoding KOI8R\n\\echo \xf0\xd2\xc9\xd7\xc5\xd4\n",
         {},
         Once::No,
         "ОШИБКА:  ",
         "restore.sql",
         "Привет"},
        // Its severities are ASCII: no message of the server tells the encoding.
        {"LATIN1", "de_DE.UTF-8", "\\echo Gr\xfc\xdf\x65\n", {}, Once::No, "FEHLER:  ", "restore.sql", "Grüße"},
        {"LATIN1",
         "de_DE.UTF-8",
         "DO $$BEGIN RAISE NOTICE 'f\xfcr'; END$$;\n",
         {},
         Once::No,
         "FEHLER:  ",
         "restore.sql",
         "HINWEIS:  00000: für"},
        // Transliterated, or replaced by "?": words no catalog spells.
        {"LATIN1", "ru_RU.UTF-8", "\\set ECHO all\n", {}, Once::No, "OSHIBKA:  "},
        {"LATIN1", "ru_RU.UTF-8", {}, "-a", Once::No, "OSHIBKA:  "},
        {"LATIN1", "ru_RU.UTF-8", "\\set VERBOSITY terse\n", {}, Once::No, "OSHIBKA:  "},
        {"LATIN1", "ru_RU.UTF-8", "\\set ECHO all\n", "-1q", Once::ByFlags, "OSHIBKA:  "},
        {"LATIN1", "ru_RU.UTF-8", "\\set ECHO all\n", "-c 'INSERT INTO keyed VALUES (1)'", Once::No, "OSHIBKA:  "},
        {"LATIN1", "ru_RU.UTF-8", {}, "-a -c 'INSERT INTO keyed VALUES (1)'", Once::No, "OSHIBKA:  "},
        {"LATIN1",
         "ru_RU.UTF-8",
         "\\set ECHO none\n\\set VERBOSITY terse\n",
         {},
         Once::No,
         "OSHIBKA:  ",
         "restore.sql",
         {},
         true},
        {"EUC_JP", "zh_CN.UTF-8", "\\set ECHO all\n", {}, Once::No, "??:  "},
        {"EUC_JP", "zh_CN.UTF-8", {}, "--single-t -a", Once::ByFlags, "??:  "},
        {"EUC_JP", "C", "\\set ECHO all\n", "-v x=-1", Once::No, "ERROR:  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.database) + " " + c.language + " " + c.file + ": " + c.scriptStart.toStdString()
                     + c.customFlags.toStdString() + (c.once != Once::No ? " as one transaction" : ""));
        const test::ScratchDatabase &database = *byEncoding.value(c.database);
        test::execute(super.get(), "ALTER DATABASE " + test::quotedIdentifier(database.name()) + " SET lc_messages = '"
                                       + c.language + "'");
        test::execute(database.connect().get(), "DROP TABLE IF EXISTS fresh");
        const QString script = m_dir.filePath(c.file);
        test::writeAll(script, c.scriptStart + failing);
        RestoreOptions options;
        options.stopOnError = false;
        options.singleTransaction = c.once == Once::ByOption;
        options.customFlags = c.customFlags;
        const auto [phase, log] = restoreKeepingTheLog(database.name(), supplier, script, options);
        // As one transaction the last statement fails as well: the transaction is aborted.
        const int failed = int(c.scriptStart.count("INSERT") + c.customFlags.count("INSERT"))
                           + (c.once != Once::No ? 3 : 2);
        EXPECT_EQ(phase, c.unread ? ToolRunPhase::finished(0, false, failed)
                                  : ToolRunPhase::finished(failed, c.once != Once::No))
            << phase.message.toStdString() << log.toStdString();
        EXPECT_EQ(log.count(c.severity), failed) << log.toStdString();
        EXPECT_FALSE(log.contains(QChar::ReplacementCharacter)) << log.toStdString();
        EXPECT_TRUE(log.contains(c.echoed)) << log.toStdString();
        EXPECT_EQ(test::queryText(database.connect().get(), "SELECT to_regclass('fresh') IS NOT NULL"),
                  c.once != Once::No ? "f" : "t");
    }

    // pg_restore names the archive's objects in its encoding from the first line, before any
    // server message could tell it: an archive of one table restored over itself.
    const test::ScratchDatabase &russian = *byEncoding.value("WIN1251");
    const test::LibpqConnection connection = russian.connect();
    for (const char *sql : {"SET client_encoding = 'UTF8'", "DROP TABLE keyed", "DROP TABLE IF EXISTS fresh",
                            "CREATE TABLE \"таблица\" (id int)"})
        test::execute(connection.get(), sql);
    QDir logFiles(m_logs); // the failed runs' above, which the backup's success would not leave
    for (const QString &file : logFiles.entryList(QDir::Files))
        logFiles.remove(file);
    const QString archive = m_dir.filePath("russian.dump");
    // pg_dump --verbose names the table in the database's encoding, or in the one its -E names
    // in any spelling the server takes (the archive then holds that one); SQL_ASCII converts
    // nothing.
    for (const char *flags : {"", "-E SQL_ASCII", "--encoding=koi8"}) {
        SCOPED_TRACE(flags);
        BackupStore backup(russian.name(), {}, {}, supplier, test::installedTools(), logs());
        BackupOptions backupOptions;
        backupOptions.format = BackupFormat::Custom;
        backupOptions.customFlags = flags;
        backup.setOptions(backupOptions);
        backup.prepareReview(archive);
        runToTheEnd(backup);
        const QString backupLog = backup.logTail().join('\n');
        EXPECT_TRUE(backupLog.contains("таблица")) << backupLog.toStdString();
        EXPECT_FALSE(backupLog.contains(QChar::ReplacementCharacter)) << backupLog.toStdString();
    }
    RestoreOptions options;
    options.stopOnError = false;
    const auto [phase, log] = restoreKeepingTheLog(russian.name(), supplier, archive, options);
    EXPECT_TRUE(phase.is(ToolRunPhase::Kind::Finished)) << phase.message.toStdString();
    EXPECT_TRUE(log.contains("creating TABLE \"public.таблица\"")) << log.toStdString();
    EXPECT_FALSE(log.contains(QChar::ReplacementCharacter)) << log.toStdString();
}

} // namespace

namespace {

// Everything in a folder, hidden entries included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// A backup over an earlier one writes beside it: a failed or cancelled run leaves the earlier
// file as it was and nothing of its own; only a finished one replaces it.
TEST_F(RoundTripTest, AnEarlierBackupStaysUntilTheNewOneIsComplete)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    test::ScratchDatabase source(pg, false, "pelidor_keep_");
    const test::LibpqConnection sourceConn = source.connect();
    fill(sourceConn.get());
    const QString nightly = m_dir.filePath("nightly.sql");
    test::writeAll(nightly, "-- the earlier backup\n");

    QTemporaryDir failureLogs; // kept by the failed run; the others' logs go when they end
    BackupStore refused(source.name(), {}, {}, test::contextSupplier(test::contextFor(pg, false, "wrong-password")),
                        test::installedTools(), [&] { return failureLogs.path(); });
    refused.prepareReview(nightly);
    ASSERT_TRUE(test::waitUntil([&] { return settled(refused); }, 30s));
    refused.run();
    ASSERT_TRUE(test::waitUntil([&] { return settled(refused); }, 60s));
    EXPECT_EQ(refused.phase(), ToolRunPhase::failed("pg_dump exited with status 1."));
    EXPECT_EQ(test::readAll(nightly), "-- the earlier backup\n");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"logs", "nightly.sql"}));

    // A directory-format run in parallel, held up by a lock and cancelled once its folder exists.
    const auto supplier = test::contextSupplier(test::contextFor(pg, false, pg.password));
    const test::LibpqConnection locker = source.connect();
    test::execute(locker.get(), "BEGIN");
    test::execute(locker.get(), "LOCK TABLE items IN ACCESS EXCLUSIVE MODE");
    BackupStore cancelled(source.name(), {}, {}, supplier, test::installedTools(), logs());
    BackupOptions options;
    options.customFlags = "--format=directory -j 4";
    cancelled.setOptions(options);
    cancelled.prepareReview(m_dir.filePath("parallel"));
    ASSERT_TRUE(test::waitUntil([&] { return settled(cancelled); }, 30s));
    cancelled.run();
    ASSERT_TRUE(test::waitUntil([&] { return entries(m_dir.path()).size() == 3; }, 30s));
    EXPECT_TRUE(entries(m_dir.path()).first().startsWith(".parallel."))
        << entries(m_dir.path()).join(' ').toStdString();
    cancelled.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return settled(cancelled); }, 30s));
    EXPECT_EQ(cancelled.phase(), ToolRunPhase::reviewing());
    test::execute(locker.get(), "ROLLBACK");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"logs", "nightly.sql"}));

    BackupStore replacing(source.name(), {}, {}, supplier, test::installedTools(), logs());
    replacing.prepareReview(nightly);
    runToTheEnd(replacing);
    EXPECT_TRUE(test::readAll(nightly).contains("CREATE TABLE public.items"));
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"logs", "nightly.sql"}));

    // The same in directory format, into a new folder.
    BackupStore folder(source.name(), {}, {}, supplier, test::installedTools(), logs());
    folder.setOptions(options);
    folder.prepareReview(m_dir.filePath("parallel"));
    runToTheEnd(folder);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("parallel/toc.dat")));
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"logs", "nightly.sql", "parallel"}));
}
