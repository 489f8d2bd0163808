#include "core/externaltools/PsqlScriptReader.h"
#include "core/workspace/RestoreStore.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

using Action = ScriptDatabaseUse::Action;

QString describeUses(const QList<ScriptDatabaseUse> &uses)
{
    QStringList described;
    for (const ScriptDatabaseUse &use : uses) {
        const char *verb = use.action == Action::Drops     ? "drops"
                           : use.action == Action::Creates ? "creates"
                                                           : "connects";
        described << QString::fromLatin1(verb) + " " + use.database;
    }
    return described.join(", ");
}

} // namespace

// The databases a script works on by name, read as psql reads the script: from pg_dump's own
// --create --clean lines to what hides a statement or a meta-command from psql. Each script is
// read whole and a byte at a time, with the same result.
TEST(PsqlScriptReader, NamesTheDatabasesAScriptDropsCreatesOrConnectsTo)
{
    // Those past the first few are counted, not kept: a script may name thousands.
    QByteArray manyDatabases = "\\c first\n";
    QStringList kept = {"connects first"};
    for (int i = 0; i < 3 * PsqlScriptReader::namedDatabaseLimit; ++i) {
        manyDatabases += "DROP DATABASE d" + QByteArray::number(i) + ";\n";
        if (i < PsqlScriptReader::namedDatabaseLimit - 1)
            kept << QStringLiteral("drops d%1").arg(i);
    }
    manyDatabases += "\\c first\nCREATE DATABASE first;\n";
    kept << "creates first";
    const QString manyDatabasesNamed = kept.join(", ");
    const struct {
        const char *name;
        QByteArray script;
        QString uses; // the databases besides "target", where psql starts
    } cases[] = {
        {"pg_dump --create --clean",
         "SET client_encoding = 'UTF8';\nDROP DATABASE shop;\n--\n-- Name: shop; Type: DATABASE\n--\n\n"
         "CREATE DATABASE shop WITH TEMPLATE = template0 ENCODING = 'UTF8';\n\n"
         "ALTER DATABASE shop OWNER TO postgres;\n\n\\connect shop\n\nCREATE TABLE public.t (id integer);\n",
         "drops shop, creates shop, connects shop"},
        // A name that is not plain: a connection string quoted as a SQL identifier.
        {"pg_dump, a name with quotes",
         "DROP DATABASE IF EXISTS \"it's \"\"x\"\"\";\nCREATE DATABASE \"it's \"\"x\"\"\" WITH TEMPLATE = template0;\n"
         "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='it\\'s \"\"x\"\"'\"\n",
         "drops it's \"x\", creates it's \"x\", connects it's \"x\""},
        // Unquoted: the server folds SQL names to lower case; psql leaves \connect's as written.
        {"case", "drop database IF EXISTS Shop_Old;\n\\c Shop_Old\n", "drops shop_old, connects Shop_Old"},
        {"hidden from psql",
         "-- DROP DATABASE a;\n/* /* nested */ DROP DATABASE b; */\nSELECT 'x;\n\\connect c';\n"
         "SELECT E'it\\'s; DROP DATABASE d';\nDO $f$ BEGIN\n\\c e\nPERFORM '$$'; END $f$;\n"
         "SELECT $$ \\c e2 $$, $1, a$b$;\n"
         "COPY t (a) FROM stdin;\nDROP DATABASE f;\n\\connect g\n\\\\.x\n\\.\n"
         "SELECT \"DROP DATABASE h; \\c i\";\n"
         "\\copy t from stdin\n\\c j\n\\.\r\n"
         "CREATE RULE r AS ON INSERT TO t DO (SELECT 1; DROP DATABASE k);\n"
         "DROP DATABASE reached;\n",
         "drops reached"},
        {"statements and meta-commands on one line",
         "SELECT 1; DROP DATABASE two;\n\\echo a \\c other \\\\ DROP DATABASE y;\nDROP\nDATABASE\nlast",
         "drops two, connects other, drops y, drops last"},
        {"a quoted name at the script's end", "DROP DATABASE \"Last\"", "drops Last"},
        {"statements sent by \\g, dropped by \\r", "DROP DATABASE sent \\g\nDROP DATABASE dropped \\r\nSELECT 1;\n",
         "drops sent"},
        {"connections",
         "\\c\n\\c -\n\\c target\n\\c \"dbname=x user=u\"\n\\c postgresql://u:secret@h:5432/db%20x?sslmode=require\n"
         "\\c 'user=alice'\n\\c -reuse-previous=on \"user=bob\"\n\\c :target\n\\c target\n",
         "connects x, connects db x, connects alice, connects :target"},
        // A DROP of the database the script is in fails; once it has left it, not.
        {"the database restored into",
         "DROP DATABASE target;\nCREATE DATABASE target;\n\\c postgres\nDROP DATABASE target;\nCREATE DATABASE "
         "target;\n",
         "connects postgres, drops target, creates target"},
        {"a byte-order mark",
         "\xef\xbb\xbf"
         "DROP DATABASE bom;\n",
         "drops bom"},
        // psql skips it only when its session starts in UTF-8; otherwise it begins a name, and
        // what follows is no dollar quote or E'' string. Either reading counts.
        {"a byte-order mark psql keeps",
         "\xef\xbb\xbf"
         "$x$\n\\connect kept\nSELECT 1;\n",
         "connects kept"},
        {"the start of a byte-order mark", "\xef$x$\n\\connect named\n", "connects named"},
        // psql fills variables in: named as written.
        {"variables", "\\set d victim\nDROP DATABASE :d;\nDROP DATABASE IF EXISTS :\"d\" WITH (FORCE);\n",
         "drops :d, drops :\"d\""},
        {"Unicode escapes",
         "DROP DATABASE U&\"d\\0061t\\+000061\";\nDROP DATABASE IF EXISTS u&\"!0062\" UESCAPE '!';\n"
         "SELECT U & \"c\";\n",
         "drops data, drops U&\"!0062\""},
        // libpq's default database, unless the string names a user: not known here.
        {"a connection string that names no database", "\\c \"sslmode=disable\"\n", "connects sslmode=disable"},
        {"more databases than the review names", manyDatabases, manyDatabasesNamed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PsqlScriptReader whole("target");
        whole.take(c.script);
        whole.finish();
        EXPECT_EQ(describeUses(whole.uses()), c.uses);
        PsqlScriptReader bytewise("target");
        for (const char byte : c.script)
            bytewise.take(QByteArrayView(&byte, 1));
        bytewise.finish();
        EXPECT_EQ(bytewise.uses(), whole.uses());
        EXPECT_EQ(whole.nulAt(), std::nullopt);
        EXPECT_EQ(whole.moreDatabases(), c.script == manyDatabases ? 2 * PsqlScriptReader::namedDatabaseLimit + 1 : 0);
        EXPECT_EQ(bytewise.moreDatabases(), whole.moreDatabases());
    }

    // A name in the client encoding the script declares.
    PsqlScriptReader declared("target", "WIN1251");
    declared.take("\\connect \xcc\xe0\xe3\xe0\xe7\xe8\xed\n");
    declared.finish();
    EXPECT_EQ(describeUses(declared.uses()), QString::fromUtf8("connects Магазин"));
}

// What a script does in the database psql starts in, which a restore stopped part way leaves
// there: objects it drops, transactions it begins or ends itself, a new session on it; not what
// it does once connected elsewhere, nor what psql reads as part of another statement (a
// routine's body in BEGIN ATOMIC … END). Each script is read whole and a byte at a time.
TEST(PsqlScriptReader, TellsWhatAScriptDoesInTheDatabaseItStartsIn)
{
    const auto describe = [](const PsqlScriptReader &reader) {
        QStringList does;
        if (reader.dropsObjects())
            does << "drops";
        if (reader.controlsTransactions())
            does << "transactions";
        if (reader.reconnects())
            does << "reconnects";
        if (reader.mayChangeErrorStop())
            does << "error stop";
        return does.join(", ");
    };
    const auto read = [&](const QByteArray &script) {
        PsqlScriptReader whole("target");
        whole.take(script);
        whole.finish();
        PsqlScriptReader bytewise("target");
        for (const char byte : script)
            bytewise.take(QByteArrayView(&byte, 1));
        bytewise.finish();
        EXPECT_EQ(describe(bytewise), describe(whole));
        return describe(whole);
    };
    const struct {
        const char *name;
        QByteArray script;
        const char *does;
    } cases[] = {
        {"pg_dump",
         "SET client_encoding = 'UTF8';\nCREATE TABLE public.t (id integer);\nCOPY public.t (id) FROM stdin;\n"
         "COMMIT;\n\\.\nALTER TABLE ONLY public.t ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n",
         ""},
        {"pg_dump --clean",
         "ALTER TABLE IF EXISTS ONLY public.t DROP CONSTRAINT IF EXISTS t_pkey;\nDROP TABLE IF EXISTS public.t;\n"
         "CREATE TABLE public.t (id integer);\n",
         "drops"},
        {"pg_restore --single-transaction --file", "BEGIN;\nCREATE TABLE public.t (id integer);\nCOMMIT;\n",
         "transactions"},
        {"DROP DATABASE", "DROP DATABASE IF EXISTS other;\n", ""},
        {"hidden from psql",
         "-- COMMIT;\n/* DROP TABLE t; */\nSELECT 'COMMIT;', \"END\";\nDO $$ BEGIN COMMIT; END $$;\n"
         "SELECT 1 \\r\nDROP TABLE t \\r\nSELECT 2;\n",
         ""},
        {"a routine's body",
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n  SELECT 1;\n  SELECT CASE WHEN true THEN 2 "
         "END;\n"
         "END;\ncreate or replace procedure p() begin atomic select 1; end;\nDROP TABLE t;\n",
         "drops"},
        // A BEGIN that opens no body: in parentheses, in another statement, dropped by \r.
        {"no routine's body",
         "CREATE FUNCTION f(begin int) RETURNS int LANGUAGE sql RETURN 1;\nCOMMIT;\n"
         "CREATE TABLE t (a int); SELECT 1 AS begin; ROLLBACK;\n"
         "CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; \\r\nEND;\n",
         "transactions"},
        {"elsewhere", "\\connect other\nDROP TABLE t;\nCOMMIT;\n\\c -\n", ""},
        {"back again", "\\connect other\n\\connect target\n", "reconnects"},
        {"a new session on it", "\\c\n", "reconnects"},
        {"the same, by a connection string", "\\c -reuse-previous=on \"user=bob\"\n", "reconnects"},
        // psql keeps it only when its session does not start in UTF-8: a name, not a dollar quote.
        {"a byte-order mark psql keeps", "\xef\xbb\xbf$x$;\nCOMMIT;\n", "transactions"},
        // ON_ERROR_STOP set or unset, maybe through a variable or a file it includes; not another
        // variable, nor the name in SQL.
        {"ON_ERROR_STOP set", "\\set ON_ERROR_STOP off\n", "error stop"},
        {"ON_ERROR_STOP unset", "SELECT 1; \\unset ON_ERROR_STOP\n", "error stop"},
        {"a variable named by another", "\\set :name off\n", "error stop"},
        {"a file included", "\\ir more.sql\n", "transactions, error stop"},
        {"other variables", "\\set on_error_stop off\n\\set ECHO all\nSELECT 'ON_ERROR_STOP';\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.script), c.does);
    }
    // Each statement that begins or ends a transaction of the session, and those that do not.
    for (const char *statement :
         {"BEGIN", "begin work", "START TRANSACTION ISOLATION LEVEL SERIALIZABLE", "COMMIT", "commit and chain", "END",
          "ROLLBACK", "ROLLBACK WORK", "ABORT", "PREPARE TRANSACTION 'x'"})
        EXPECT_EQ(read(QByteArray(statement) + ";\n"), "transactions") << statement;
    for (const char *statement :
         {"ROLLBACK TO SAVEPOINT s", "rollback to s", "ROLLBACK TRANSACTION TO s", "COMMIT PREPARED 'x'",
          "ROLLBACK PREPARED 'x'", "SAVEPOINT s", "PREPARE q AS SELECT 1"})
        EXPECT_EQ(read(QByteArray(statement) + ";\n"), "") << statement;
}

// The whole file is read, a piece at a time: a NUL far past any prefix still tells that it is
// no script.
TEST(PsqlScriptReader, ReadsAFileWholeAndFindsANulAnywhere)
{
    QTemporaryDir dir;
    QByteArray script = "\\connect other\n" + QByteArray(600 * 1024, ' ') + "SELECT 1;\n";
    const QString path = dir.filePath("script.sql");
    test::writeAll(path, script);
    const PsqlScriptReader clean = PsqlScriptReader::readFile(path, "target", {});
    EXPECT_EQ(describeUses(clean.uses()), "connects other");
    EXPECT_EQ(clean.nulAt(), std::nullopt);
    script[script.size() - 3] = '\0';
    test::writeAll(path, script);
    EXPECT_EQ(PsqlScriptReader::readFile(path, "target", {}).nulAt(), script.size() - 3);

    // The reading stops at the NUL: a file of text and then a hole of many gigabytes is never
    // read to its end.
    QFile sparse(dir.filePath("sparse.sql"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.write("SELECT 1;\n") == 10
                && sparse.resize(qint64(64) << 30));
    sparse.close();
    EXPECT_EQ(PsqlScriptReader::readFile(sparse.fileName(), "target", {}).nulAt(), 10);
}

TEST(PsqlScriptReader, TheReviewNamesEachDatabaseBesidesTheOneRestoredInto)
{
    EXPECT_EQ(RestoreStore::scriptDatabasesNote({}, "shop"), "");
    EXPECT_EQ(RestoreStore::scriptDatabasesNote({{Action::Drops, "old"}}, "shop"),
              "Besides restoring into \"shop\", the script drops \"old\".");
    EXPECT_EQ(RestoreStore::scriptDatabasesNote({{Action::Drops, "a"},
                                                 {Action::Creates, "a"},
                                                 {Action::ConnectsTo, "a"},
                                                 {Action::Drops, "b"},
                                                 {Action::Drops, "c"}},
                                                "shop"),
              "Besides restoring into \"shop\", the script drops, creates and connects to \"a\" (\\connect) and "
              "drops \"b\" and \"c\", where what follows runs instead.");
    EXPECT_EQ(RestoreStore::scriptDatabasesNote({{Action::Drops, "a"}}, "shop", 1234),
              "Besides restoring into \"shop\", the script drops \"a\". It names 1,234 more databases.");
}
