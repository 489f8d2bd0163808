// Result columns and cell decoding of a PostgresDatabaseConnection.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/postgres/PostgresTypes.h"

#include <QDate>
#include <QtEndian>

#include <libpq-fe.h>

#include <cstring>
#include <limits>

namespace pelidor {

namespace {

// PostgreSQL counts dates and timestamps from 2000-01-01.
constexpr qint64 PostgresEpochDays = 10957; // days from 1970-01-01
constexpr qint64 PostgresEpochMicroseconds = PostgresEpochDays * 86'400'000'000LL;

template <typename T>
T readBigEndian(const char *data)
{
    return qFromBigEndian<T>(data);
}

// The decimal text of a binary numeric, as the server would print it; absent for NaN and the
// infinities, which are not numbers.
std::optional<QString> numericText(QByteArrayView bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    const char *data = bytes.data();
    const int digitCount = readBigEndian<qint16>(data);
    const int weight = readBigEndian<qint16>(data + 2);
    const quint16 sign = readBigEndian<quint16>(data + 4);
    const int scale = readBigEndian<qint16>(data + 6);
    if (digitCount < 0 || scale < 0 || bytes.size() != 8 + 2 * qsizetype(digitCount))
        return std::nullopt;
    if (sign != 0x0000 && sign != 0x4000)
        return std::nullopt;
    auto digit = [&](int index) -> int {
        if (index < 0 || index >= digitCount)
            return 0;
        return readBigEndian<qint16>(data + 8 + 2 * index);
    };
    for (int i = 0; i < digitCount; ++i) {
        if (digit(i) < 0 || digit(i) > 9999)
            return std::nullopt;
    }

    // Four decimal digits per base-10000 digit; the leading one without its zeros.
    QByteArray text;
    text.reserve(4 * (std::max(weight, 0) + 1) + scale + 2);
    char group[5];
    const auto appendGroup = [&](int value, bool padded) {
        for (int i = 3; i >= 0; --i) {
            group[i] = char('0' + value % 10);
            value /= 10;
        }
        int first = 0;
        while (!padded && first < 3 && group[first] == '0')
            ++first;
        text.append(group + first, 4 - first);
    };
    if (sign == 0x4000)
        text += '-';
    if (weight < 0) {
        text += '0';
    } else {
        for (int i = 0; i <= weight; ++i)
            appendGroup(digit(i), i != 0);
    }
    if (scale > 0) {
        text += '.';
        const qsizetype fractionStart = text.size();
        for (int i = weight + 1; text.size() - fractionStart < scale; ++i)
            appendGroup(digit(i), true);
        text.truncate(fractionStart + scale);
    }
    return QString::fromLatin1(text);
}

std::optional<QString> dateText(QByteArrayView bytes)
{
    if (bytes.size() != 4)
        return std::nullopt;
    const qint32 days = readBigEndian<qint32>(bytes.data());
    if (days == std::numeric_limits<qint32>::max() || days == std::numeric_limits<qint32>::min())
        return std::nullopt; // infinity
    const QDate date = QDate(2000, 1, 1).addDays(days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return std::nullopt;
    return date.toString(Qt::ISODate);
}

std::optional<Instant> timestampValue(QByteArrayView bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    const qint64 microseconds = readBigEndian<qint64>(bytes.data());
    if (microseconds == std::numeric_limits<qint64>::max() || microseconds == std::numeric_limits<qint64>::min())
        return std::nullopt; // infinity
    qint64 sinceUnixEpoch = 0;
    if (__builtin_add_overflow(microseconds, PostgresEpochMicroseconds, &sinceUnixEpoch))
        return std::nullopt;
    return Instant::fromMicrosecondsSinceEpoch(sinceUnixEpoch);
}

std::optional<DBValue> decodeKnown(quint32 type, QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    switch (type) {
    case PostgresTypes::Bool:
        if (size != 1)
            return std::nullopt;
        return DBValue::boolean(data[0] != 0);
    case PostgresTypes::Int2:
        if (size != 2)
            return std::nullopt;
        return DBValue::integer(readBigEndian<qint16>(data));
    case PostgresTypes::Int4:
        if (size != 4)
            return std::nullopt;
        return DBValue::integer(readBigEndian<qint32>(data));
    case PostgresTypes::Int8:
        if (size != 8)
            return std::nullopt;
        return DBValue::integer(readBigEndian<qint64>(data));
    case PostgresTypes::Float4: {
        if (size != 4)
            return std::nullopt;
        const quint32 bits = readBigEndian<quint32>(data);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return DBValue::floating(double(value));
    }
    case PostgresTypes::Float8: {
        if (size != 8)
            return std::nullopt;
        const quint64 bits = readBigEndian<quint64>(data);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return DBValue::floating(value);
    }
    case PostgresTypes::Numeric:
        if (auto text = numericText(bytes))
            return DBValue::decimal(std::move(*text));
        return std::nullopt;
    case PostgresTypes::Text:
    case PostgresTypes::Varchar:
    case PostgresTypes::Name:
    case PostgresTypes::Bpchar:
        return DBValue::string(QString::fromUtf8(data, size));
    case PostgresTypes::Uuid:
        if (size != 16)
            return std::nullopt;
        return DBValue::uuid(QUuid::fromRfc4122(bytes));
    case PostgresTypes::Json:
        return DBValue::json(QString::fromUtf8(data, size));
    case PostgresTypes::Jsonb:
        // The binary form is a version byte, then the document's text.
        if (size < 1 || data[0] != 1)
            return std::nullopt;
        return DBValue::json(QString::fromUtf8(data + 1, size - 1));
    case PostgresTypes::Date:
        if (auto text = dateText(bytes))
            return DBValue::date(std::move(*text));
        return std::nullopt;
    case PostgresTypes::Timestamp:
    case PostgresTypes::Timestamptz:
        if (auto instant = timestampValue(bytes))
            return DBValue::timestamp(*instant);
        return std::nullopt;
    case PostgresTypes::Bytea:
        return DBValue::bytes(QByteArray(data, size));
    default:
        return std::nullopt;
    }
}

// An instant as timestamp text in UTC with the zone written out ("2024-02-29 12:00:00.000001+00").
// A timestamp-without-time-zone column reads it as that wall time and ignores the zone; a
} // namespace

QList<QueryColumn> PostgresDatabaseConnection::columns(const pg_result *result)
{
    QList<QueryColumn> columns;
    const int count = PQnfields(result);
    columns.reserve(count);
    for (int i = 0; i < count; ++i) {
        QueryColumn column;
        column.name = QString::fromUtf8(PQfname(result, i));
        column.typeName = PostgresTypes::typeName(PQftype(result, i));
        if (const Oid table = PQftable(result, i); table != InvalidOid)
            column.sourceTableID = table;
        if (const int attribute = PQftablecol(result, i); attribute != 0)
            column.sourceColumnID = qint16(attribute);
        columns.push_back(std::move(column));
    }
    return columns;
}

QList<DBValue> PostgresDatabaseConnection::decodeRow(const pg_result *result, int row,
                                                     const std::vector<quint32> &types)
{
    QList<DBValue> values;
    const int count = int(types.size());
    values.reserve(count);
    for (int column = 0; column < count; ++column) {
        if (PQgetisnull(result, row, column)) {
            values.push_back(DBValue::null());
            continue;
        }
        values.push_back(decodeCell(types[size_t(column)], QByteArrayView(PQgetvalue(result, row, column),
                                                                          PQgetlength(result, row, column))));
    }
    return values;
}

DBValue PostgresDatabaseConnection::decodeCell(quint32 type, std::optional<QByteArrayView> bytes)
{
    if (!bytes)
        return DBValue::null();
    if (auto value = decodeKnown(type, *bytes))
        return std::move(*value);
    return DBValue::unsupported(PostgresTypes::typeName(type), QString::fromUtf8(bytes->data(), bytes->size()));
}

} // namespace pelidor
