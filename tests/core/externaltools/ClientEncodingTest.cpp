/*
 * Compares ClientEncoding with a live PostgreSQL server, which serves as the reference for both
 * tests. The first has the server convert a list of words into each supported encoding and expects
 * the same bytes from encode() and the same text back from decode(). The second checks that the
 * names a user may type lead to the encoding the server would choose. Both talk to the server
 * through libpq directly.
 */
#include "support/ToolTestSupport.h"

#include "core/externaltools/ClientEncoding.h"
#include "support/QtPrinters.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// The conversions the error count relies on spell the server's error severities as the server
// itself does, in every client encoding: a character one side has and the other lacks, or maps
// elsewhere, would hide a failed statement.
TEST(ClientEncodingTest, SpellsTheServersWordsAsTheServerDoes)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const QStringList words = {
        "ERROR",
        "FEHLER",
        "ERREUR",
        "ERRORE",
        "შეცდომა",
        "오류",
        "BŁĄD",
        "ERRO",
        "ОШИБКА",
        "FEL",
        "ПОМИЛКА",
        "错误",
        "FATAL",
        "FATALE",
        "ფატალური",
        "치명적오류",
        "KATASTROFALNY",
        "ВАЖНО",
        "FATALT",
        "ФАТАЛЬНО",
        "致命错误",
        "PANIC",
        "PANIK",
        "PANICO",
        "პანიკა",
        "손상",
        "PANIKA",
        "PÂNICO",
        "ПАНИКА",
        "ПАНІКА",
        "比致命错误还过分的错误",
    };
    const test::LibpqConnection conn = test::connectAs(pg, false, pg.user, pg.password, pg.database);
    // The words are sent as UTF-8 below, so the session has to read them that way whatever default
    // it began with.
    test::execute(conn.get(), "SET client_encoding = 'UTF8'");
    // Turning the exception into NULL lets one query try every word in every encoding; otherwise
    // the first character that an encoding lacks would abort the whole statement. Being in
    // pg_temp, the function disappears with the session.
    test::execute(conn.get(), "CREATE FUNCTION pg_temp.spelt(word text, encoding name) RETURNS bytea "
                              "LANGUAGE plpgsql AS $$BEGIN RETURN convert_to(word, encoding); "
                              "EXCEPTION WHEN untranslatable_character THEN RETURN NULL; END$$");
    // Stays parallel to ClientEncoding::all(), because the index of a name is used further down to
    // find its encoding.
    QStringList names;
    for (const ClientEncoding &encoding : ClientEncoding::all())
        names << encoding.name();
    // Builds a PostgreSQL array literal of the form {"ERROR","FEHLER"}. The words contain neither
    // quotes nor backslashes, so quoting each one is all the escaping needed.
    const QByteArray wordArray = ("{\"" + words.join("\",\"") + "\"}").toUtf8();
    const QByteArray nameArray = ("{" + names.join(',') + "}").toUtf8();
    // These pointers refer into the two byte arrays, which therefore have to stay alive and
    // unchanged until the query has been sent.
    const char *values[] = {wordArray.constData(), nameArray.constData()};
    // The two unnest calls are cross joined, giving one row for each pair of word and encoding.
    // The bytes are returned as hex because the results are requested in text format.
    const test::LibpqResult result(
        PQexecParams(conn.get(),
                     "SELECT e, w, encode(pg_temp.spelt(w, e), 'hex') FROM unnest($1::text[]) w, unnest($2::name[]) e",
                     2, nullptr, values, nullptr, nullptr, 0));
    ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    // Makes sure that no pair went missing, since the loop would pass silently over fewer rows.
    ASSERT_EQ(PQntuples(result.get()), words.size() * names.size());
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const QString name = QString::fromUtf8(PQgetvalue(result.get(), row, 0));
        const QString word = QString::fromUtf8(PQgetvalue(result.get(), row, 1));
        // Looked up by name because the query has no ORDER BY and so promises no particular order
        // of rows.
        const ClientEncoding &encoding = ClientEncoding::all()[names.indexOf(name)];
        // NULL means that the encoding cannot write the word, as when it has no Cyrillic letters.
        // encode() then has to return nothing as well, rather than bytes with replacement
        // characters.
        const std::optional<QByteArray> server = PQgetisnull(result.get(), row, 2)
                                                     ? std::nullopt
                                                     : std::optional(
                                                         QByteArray::fromHex(PQgetvalue(result.get(), row, 2)));
        EXPECT_EQ(encoding.encode(word), server) << name.toStdString() << " " << word.toStdString();
        if (server)
            EXPECT_EQ(encoding.decode(*server), word) << name.toStdString() << " " << word.toStdString();
    }
}

// The programs' -E, PGCLIENTENCODING and a script's SET client_encoding take every spelling the
// server takes; each reads as the encoding the server reads it as, so the log is read in it.
TEST(ClientEncodingTest, ReadsANameAsTheServerDoes)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    // Mixes case, hyphens, underscores and aliases, and adds words such as "auto" that may be no
    // encoding at all; the server decides which is which.
    const QStringList spellings = {
        "WIN1251",   "win1251",    "Windows-1251", "win-1251",   "win",       "cp1251",
        "koi8",      "KOI8-R",     "koi8_u",       "alt",        "UTF-8",     "unicode",
        "Latin-1",   "ISO-8859-1", "iso8859_15",   "ISO_8859_5", "euc-kr",    "EUC_JIS_2004",
        "Shift_JIS", "mskanji",    "windows-932",  "win936",     "win949",    "win950",
        "tcvn",      "vscii",      "abc",          "gb-18030",   "SQL_ASCII", "MULE_INTERNAL",
        "auto",      "",
    };
    const test::LibpqConnection conn = test::connectAs(pg, false, pg.user, pg.password, pg.database);
    for (const QString &spelling : spellings) {
        const QByteArray bytes = spelling.toUtf8();
        const char *values[] = {bytes.constData()};
        // Going from name to number and back yields the server's canonical name. An unknown name
        // gives an empty result instead of an error, so each row can be compared in the same way.
        const test::LibpqResult result(PQexecParams(conn.get(), "SELECT pg_encoding_to_char(pg_char_to_encoding($1))",
                                                    1, nullptr, values, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
        const QByteArray server = PQgetvalue(result.get(), 0, 0);
        // The two the server has and the log cannot read in: SQL_ASCII converts nothing, and
        // iconv knows no MULE_INTERNAL.
        const bool readable = !server.isEmpty() && server != "SQL_ASCII" && server != "MULE_INTERNAL";
        const ClientEncoding *encoding = ClientEncoding::named(bytes);
        // A null pointer and an unreadable encoding are both reduced to an empty byte array, so
        // one comparison covers the right match as well as the required absence of one.
        EXPECT_EQ(encoding ? QByteArray(encoding->name()) : QByteArray(), readable ? server : QByteArray())
            << spelling.toStdString();
    }
}

} // namespace
