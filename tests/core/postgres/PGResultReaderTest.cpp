// Binary array values as a server could send them, in results built by hand: a length the value
// cannot hold must be refused before anything is allocated for it.
#include "core/postgres/PGDecodingError.h"
#include "core/postgres/PGResultPtr.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PostgresTypes.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <libpq-fe.h>

using namespace pelidor;

namespace {

QByteArray int32s(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    for (const qint32 value : values) {
        char big[4];
        qToBigEndian(value, big);
        bytes.append(big, 4);
    }
    return bytes;
}

// A one-row, one-column binary text[] result holding `value`.
PGResultPtr textArrayResult(const QByteArray &value)
{
    PGResultPtr result(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
    char name[] = "list";
    PGresAttDesc column{name, 0, 0, 1, Oid(PostgresTypes::TextArray), -1, -1};
    EXPECT_TRUE(PQsetResultAttrs(result.get(), 1, &column));
    QByteArray copy = value;
    EXPECT_TRUE(PQsetvalue(result.get(), 0, 0, copy.data(), int(copy.size())));
    return result;
}

} // namespace

TEST(PGResultReaderTest, ArrayLengthsAreCheckedAgainstTheValue)
{
    const QByteArray header = int32s({1, 0, qint32(PostgresTypes::Text)});
    const QByteArray two = int32s({2, 1, 1}) + "a" + int32s({2}) + "bc";
    EXPECT_EQ(PGResultReader(textArrayResult(header + two).get()).textList(0, 0),
              (QStringList{QStringLiteral("a"), QStringLiteral("bc")}));
    EXPECT_EQ(PGResultReader(textArrayResult(int32s({0, 0, 25})).get()).textList(0, 0), QStringList());

    const QByteArray bad[] = {
        header + int32s({0x7fffffff, 1}),                     // a length far beyond the value
        header + int32s({-1, 1}),                             // a negative length
        header + int32s({3, 1, 1}) + "a" + int32s({1}) + "b", // one element short
        header + int32s({1, 1, 5}) + "abc",                   // an element longer than the rest
    };
    for (const QByteArray &value : bad)
        EXPECT_THROW(PGResultReader(textArrayResult(value).get()).textList(0, 0), PGDecodingError)
            << value.toHex().toStdString();
}
