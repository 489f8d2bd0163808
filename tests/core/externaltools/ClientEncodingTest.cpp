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
    test::execute(conn.get(), "SET client_encoding = 'UTF8'");
    test::execute(conn.get(), "CREATE FUNCTION pg_temp.spelt(word text, encoding name) RETURNS bytea "
                              "LANGUAGE plpgsql AS $$BEGIN RETURN convert_to(word, encoding); "
                              "EXCEPTION WHEN untranslatable_character THEN RETURN NULL; END$$");
    QStringList names;
    for (const ClientEncoding &encoding : ClientEncoding::all())
        names << encoding.name();
    const QByteArray wordArray = ("{\"" + words.join("\",\"") + "\"}").toUtf8();
    const QByteArray nameArray = ("{" + names.join(',') + "}").toUtf8();
    const char *values[] = {wordArray.constData(), nameArray.constData()};
    const test::LibpqResult result(
        PQexecParams(conn.get(),
                     "SELECT e, w, encode(pg_temp.spelt(w, e), 'hex') FROM unnest($1::text[]) w, unnest($2::name[]) e",
                     2, nullptr, values, nullptr, nullptr, 0));
    ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    ASSERT_EQ(PQntuples(result.get()), words.size() * names.size());
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const QString name = QString::fromUtf8(PQgetvalue(result.get(), row, 0));
        const QString word = QString::fromUtf8(PQgetvalue(result.get(), row, 1));
        const ClientEncoding &encoding = ClientEncoding::all()[names.indexOf(name)];
        const std::optional<QByteArray> server = PQgetisnull(result.get(), row, 2)
                                                     ? std::nullopt
                                                     : std::optional(
                                                         QByteArray::fromHex(PQgetvalue(result.get(), row, 2)));
        EXPECT_EQ(encoding.encode(word), server) << name.toStdString() << " " << word.toStdString();
        if (server)
            EXPECT_EQ(encoding.decode(*server), word) << name.toStdString() << " " << word.toStdString();
    }
}

} // namespace
