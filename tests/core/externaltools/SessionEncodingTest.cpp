#include "core/externaltools/SessionEncoding.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// What the programs' sessions write in from their first line: each source of the encoding in
// turn replaces the ones below it, and only pg_dump's own option is read as an encoding.
TEST(SessionEncodingTest, TheProgramsOwnChoiceComesFirstThenTheDumpsThenTheEnvironmentsThenTheDatabases)
{
    const test::ScopedEnvironment application("PGCLIENTENCODING", "LATIN2");
    const QStringList connection = {"--host", "h", "--port", "5432", "--username", "u", "--dbname", "-Eboth"};
    const struct {
        ExternalTool tool;
        QStringList words;
        QMap<QString, QString> environment;
        const char *declared;
        const char *expected;
    } cases[] = {
        {ExternalTool::PgDump, {"-E", "WIN1251"}, {}, "", "WIN1251"},
        {ExternalTool::PgDump, {"-Ewin1251"}, {}, "", "win1251"},
        {ExternalTool::PgDump, {"--encoding=KOI8R", "--encoding", "EUC_KR"}, {}, "", "EUC_KR"},
        {ExternalTool::PgDump, {"--enc=WIN1251"}, {}, "", "WIN1251"}, // pg_dump takes a prefix
        {ExternalTool::PgDump, {"-OxE", "WIN1251"}, {}, "", "WIN1251"},
        {ExternalTool::PgDump, {"-xEWIN1251", "--encod", "KOI8R"}, {}, "", "KOI8R"},
        {ExternalTool::PgDump, {"-n", "-Eschema", "--table", "-Etable", "-t-Eto"}, {}, "", "LATIN2"}, // values
        {ExternalTool::PgDump, {"--verbose"}, {{"PGCLIENTENCODING", "SJIS"}}, "", "SJIS"},
        {ExternalTool::PgDump, {"-E", "sql-ascii"}, {}, "", "UTF8"}, // the database's bytes, unconverted
        {ExternalTool::PgRestore, {}, {}, "SQL_ASCII", "UTF8"},
        {ExternalTool::PgDump, {}, {}, "", "LATIN2"},   // a database named "-Eboth" chooses nothing
        {ExternalTool::Psql, {"-E"}, {}, "", "LATIN2"}, // psql's -E shows its queries
        {ExternalTool::Psql, {}, {{"PGCLIENTENCODING", "SJIS"}}, "WIN1251", "WIN1251"},
        {ExternalTool::PgRestore, {}, {}, "EUC_CN", "EUC_CN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString() + " " + c.declared);
        const ExternalToolCommand command{"/usr/bin/tool", connection + c.words, c.environment};
        EXPECT_EQ(SessionEncoding::starting(c.tool, command, c.declared, "UTF8"), QByteArray(c.expected));
    }
    const test::ScopedEnvironment none("PGCLIENTENCODING", "");
    EXPECT_EQ(SessionEncoding::starting(ExternalTool::Psql, {"/usr/bin/psql", connection, {}}, {}, "LATIN1"),
              QByteArray("LATIN1"));
}

} // namespace
