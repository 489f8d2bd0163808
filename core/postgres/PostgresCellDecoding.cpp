// Result columns and cell decoding of a PostgresDatabaseConnection.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/postgres/PGTextDecoding.h"
#include "core/postgres/PostgresTypes.h"
#include "core/util/CivilDate.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace pelidor {

namespace {

// PostgreSQL counts dates and timestamps from 2000-01-01.
constexpr qint64 PostgresEpochDays = 10957; // days from 1970-01-01
// Added to a server timestamp to move it from the 2000 epoch to the 1970 one that `Instant` counts
// from: 10957 days make 946,684,800,000,000 microseconds.
constexpr qint64 PostgresEpochMicroseconds = PostgresEpochDays * 86'400'000'000LL;

// The caller must have checked that `sizeof(T)` bytes are there. The pointer may be unaligned, as
// fields inside a cell often are.
template <typename T>
T readBigEndian(const char *data)
{
    return qFromBigEndian<T>(data);
}

// The decimal text of a binary numeric, as the server would print it; absent for NaN and the
// infinities (see specialNumericText), which are not numbers.
std::optional<QString> numericText(QByteArrayView bytes)
{
    // The header is four 16-bit fields: number of base-10000 digits, weight of the first one, sign
    // and display scale. 12345.67 arrives as digits 1, 2345, 6700 with weight 1 and scale 2.
    if (bytes.size() < 8)
        return std::nullopt;
    const char *data = bytes.data();
    const int digitCount = readBigEndian<qint16>(data);
    const int weight = readBigEndian<qint16>(data + 2);
    const quint16 sign = readBigEndian<quint16>(data + 4);
    const int scale = readBigEndian<qint16>(data + 6);
    // The exact length is required, so that every index below `digitCount` reads inside the cell.
    if (digitCount < 0 || scale < 0 || bytes.size() != 8 + 2 * qsizetype(digitCount))
        return std::nullopt;
    // Only plus and minus pass. The other sign codes mark NaN and the infinities, which the caller
    // then tries with specialNumericText.
    if (sign != 0x0000 && sign != 0x4000)
        return std::nullopt;
    // A digit outside the stored ones counts as zero, because zero groups at either end need not
    // be sent: 10000 can arrive as the single digit 1 with weight 1, and its second group is then
    // supplied here.
    auto digit = [&](int index) -> int {
        if (index < 0 || index >= digitCount)
            return 0;
        return readBigEndian<qint16>(data + 8 + 2 * index);
    };
    // Checked before anything is printed: appendGroup writes exactly four decimal places, so a
    // larger or negative digit would give a wrong text instead of a refusal.
    for (int i = 0; i < digitCount; ++i) {
        if (digit(i) < 0 || digit(i) > 9999)
            return std::nullopt;
    }

    // Four decimal digits per base-10000 digit; the leading one without its zeros. Short texts
    // are built on the stack: one allocation per value, the QString's.
    QVarLengthArray<char, 64> text;
    // Room for the integer groups, the fraction, a sign and a point. It is only an estimate: the
    // last fraction group may run up to three characters past it before the cut, and the array
    // then grows.
    text.reserve(4 * (std::max(weight, 0) + 1) + scale + 2);
    char group[5];
    const auto appendGroup = [&](int value, bool padded) {
        for (int i = 3; i >= 0; --i) {
            group[i] = char('0' + value % 10);
            value /= 10;
        }
        int first = 0;
        // Stops before the last character, so a leading group of zero still prints "0". A numeric
        // zero with no digits at all thus reads "0" and not an empty text.
        while (!padded && first < 3 && group[first] == '0')
            ++first;
        text.append(group + first, 4 - first);
    };
    if (sign == 0x4000)
        text.append('-');
    // A negative weight means the value is below 1 and has no integer group, so the "0" before the
    // point is written by hand.
    if (weight < 0) {
        text.append('0');
    } else {
        for (int i = 0; i <= weight; ++i)
            appendGroup(digit(i), i != 0);
    }
    if (scale > 0) {
        text.append('.');
        const qsizetype fractionStart = text.size();
        // Starts at the group just after the point, which may lie before the first stored digit.
        // For 0.00001234 (one digit 1234, weight -2, scale 8), index -1 gives "0000" and index 0
        // gives "1234".
        for (int i = weight + 1; text.size() - fractionStart < scale; ++i)
            appendGroup(digit(i), true);
        // Whole groups were appended, so the excess is cut to the scale: 6700 at scale 2 leaves
        // "67". Trailing zeros within the scale stay, as in 0.50.
        text.resize(fractionStart + scale);
    }
    return QString::fromLatin1(text.data(), text.size());
}

// The server's text of a numeric that is not a number: "NaN", "Infinity", "-Infinity".
std::optional<QString> specialNumericText(QByteArrayView bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    // The sign field at offset 4 alone tells these apart. An ordinary sign gives nothing, so a
    // malformed number is not mistaken for one of them.
    switch (readBigEndian<quint16>(bytes.data() + 4)) {
    case 0xC000:
        return QStringLiteral("NaN");
    case 0xD000:
        return QStringLiteral("Infinity");
    case 0xF000:
        return QStringLiteral("-Infinity");
    default:
        return std::nullopt;
    }
}

// A date as the server's ISO style writes it: the year with at least four digits, " BC" for
// years before 1.
QString postgresDateText(const CivilDate &date)
{
    // Years are counted with a year 0, which is 1 BC; hence 1 - year: 0 gives 0001 BC and -43
    // gives 0044 BC.
    const bool beforeChrist = date.year < 1;
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(beforeChrist ? 1 - date.year : date.year, 4, 10, QLatin1Char('0'))
                       .arg(date.month, 2, 10, QLatin1Char('0'))
                       .arg(date.day, 2, 10, QLatin1Char('0'));
    if (beforeChrist)
        text += QStringLiteral(" BC");
    return text;
}

constexpr qint64 Day = 86'400'000'000LL; // microseconds

// Dates and timestamps count from 2000-01-01; those outside years 1 to 9999, and the
// infinities, keep the server's own text.
std::optional<DBValue> dateValue(QByteArrayView bytes)
{
    if (bytes.size() != 4)
        return std::nullopt;
    const qint32 days = readBigEndian<qint32>(bytes.data());
    // The two extreme values stand for the infinities and must be caught before the day
    // arithmetic, which would turn them into ordinary far-off dates.
    if (days == std::numeric_limits<qint32>::max())
        return DBValue::unsupported(PostgresTypes::typeName(PostgresTypes::Date), QStringLiteral("infinity"));
    if (days == std::numeric_limits<qint32>::min())
        return DBValue::unsupported(PostgresTypes::typeName(PostgresTypes::Date), QStringLiteral("-infinity"));
    // Widened to 64 bits first, since adding the epoch to a day count near the 32-bit limit would
    // overflow.
    const CivilDate date = CivilDate::fromDaysSinceEpoch(qint64(days) + PostgresEpochDays);
    if (date.year < 1 || date.year > 9999)
        return DBValue::unsupported(PostgresTypes::typeName(PostgresTypes::Date), postgresDateText(date));
    // The range check above guarantees a four-digit year, so the text is always exactly ten
    // characters and can be built without going through `arg`.
    char16_t text[10];
    const auto put = [&text](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, date.year, 4);
    text[4] = u'-';
    put(5, date.month, 2);
    text[7] = u'-';
    put(8, date.day, 2);
    return DBValue::date(QString(reinterpret_cast<const QChar *>(text), 10));
}

std::optional<DBValue> timestampValue(quint32 type, QByteArrayView bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    const qint64 microseconds = readBigEndian<qint64>(bytes.data());
    // 0001-01-01 and 10000-01-01, from 2000-01-01.
    constexpr qint64 FirstCommonYear = -730'119 * Day;
    constexpr qint64 PastCommonYears = 2'921'940 * Day;
    // The common range is tested first; inside it the epoch shift cannot overflow. Both infinities
    // lie outside it and are told apart below.
    if (microseconds >= FirstCommonYear && microseconds < PastCommonYears)
        return DBValue::timestamp(Instant::fromMicrosecondsSinceEpoch(microseconds + PostgresEpochMicroseconds));
    const QString typeName = PostgresTypes::typeName(type);
    if (microseconds == std::numeric_limits<qint64>::max())
        return DBValue::unsupported(typeName, QStringLiteral("infinity"));
    if (microseconds == std::numeric_limits<qint64>::min())
        return DBValue::unsupported(typeName, QStringLiteral("-infinity"));
    qint64 days = microseconds / Day;
    qint64 ofDay = microseconds % Day;
    // Division truncates toward zero, so a time before 2000 leaves a negative remainder, which is
    // turned into a time on the previous day. One microsecond before year 1 gives day -730119 and
    // remainder -1, which become day -730120 and 23:59:59.999999.
    if (ofDay < 0) {
        ofDay += Day;
        --days;
    }
    const CivilDate date = CivilDate::fromDaysSinceEpoch(days + PostgresEpochDays);
    // Written in UTC: the text reads back as the same value whatever the session's TimeZone.
    const qint64 seconds = ofDay / 1'000'000;
    QString time = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Trailing zeros are dropped: 500000 microseconds become ".5". The fraction is not zero here,
    // so the loop stops at a digit.
    if (const qint64 fraction = ofDay % 1'000'000) {
        QString digits = QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        time += QLatin1Char('.') + digits;
    }
    QString text = postgresDateText(date);
    const bool beforeChrist = date.year < 1;
    // The era belongs at the very end, after the time and offset, so the " BC" that
    // postgresDateText appended is taken off here and put back below.
    if (beforeChrist)
        text.chop(3);
    text += QLatin1Char(' ') + time;
    if (type == PostgresTypes::Timestamptz)
        text += QStringLiteral("+00");
    if (beforeChrist)
        text += QStringLiteral(" BC");
    return DBValue::unsupported(typeName, text);
}

// A float4 as the double that its own shortest text reads as (1.1f gives 1.1, not
// 1.100000023841858): the value a user sees in psql and binds back unchanged.
double widenedFloat(float value)
{
    char buffer[32];
    // Without a precision, `to_chars` writes the shortest text that reads back as the same float.
    // It adds no terminator, so `printed.ptr` marks the end for the parse.
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = value;
    std::from_chars(buffer, printed.ptr, widened);
    return widened;
}

// Absent means that the type has no typed decoding or that the bytes do not have the form its
// binary layout requires; decodeCell turns both into `unsupported`. The fixed-width cases check
// the size before they read.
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
        // The byte order is put right on an integer of the same width, and the bits are then
        // copied over; a cast would convert the number instead.
        std::memcpy(&value, &bits, sizeof value);
        return DBValue::floating(widenedFloat(value));
    }
    case PostgresTypes::Float8: {
        if (size != 8)
            return std::nullopt;
        const quint64 bits = readBigEndian<quint64>(data);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return DBValue::floating(value);
    }
    // Order matters little to the result, as the two readers accept different sign codes, but
    // ordinary numbers are tried first. If neither accepts the bytes, the cell is malformed.
    case PostgresTypes::Numeric:
        if (auto text = numericText(bytes))
            return DBValue::decimal(std::move(*text));
        if (auto text = specialNumericText(bytes))
            return DBValue::unsupported(PostgresTypes::typeName(type), std::move(*text));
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
        return dateValue(bytes);
    case PostgresTypes::Timestamp:
    case PostgresTypes::Timestamptz:
        return timestampValue(type, bytes);
    // Copies the bytes, so the value does not depend on the memory of the libpq result.
    case PostgresTypes::Bytea:
        return DBValue::bytes(QByteArray(data, size));
    default:
        return std::nullopt;
    }
}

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
        // A column that is not a plain reference to a table's column, such as an expression, has
        // no source table, and its source fields stay unset.
        if (const Oid table = PQftable(result, i); table != InvalidOid)
            column.sourceTableID = table;
        if (const int attribute = PQftablecol(result, i); attribute != 0)
            column.sourceColumnID = qint16(attribute);
        columns.push_back(std::move(column));
    }
    return columns;
}

// `types` holds the type of each column in result order and sets how many cells are read, so it
// must not be longer than the result is wide. A given `text` means that the whole row arrived in
// the text format; without it the cells are read as binary.
QList<DBValue> PostgresDatabaseConnection::decodeRow(const pg_result *result, int row,
                                                     const std::vector<quint32> &types, const PGTextDecoding *text)
{
    QList<DBValue> values;
    const int count = int(types.size());
    values.reserve(count);
    for (int column = 0; column < count; ++column) {
        // Must come before the value is read: libpq gives an empty value for a NULL, which would
        // otherwise pass for an empty string.
        if (PQgetisnull(result, row, column)) {
            values.push_back(DBValue::null());
            continue;
        }
        // A view into the result's own memory, valid only while the result lives. The explicit
        // length is needed because binary cells may contain zero bytes.
        const QByteArrayView cell(PQgetvalue(result, row, column), PQgetlength(result, row, column));
        values.push_back(text ? text->decode(types[size_t(column)], cell) : decodeCell(types[size_t(column)], cell));
    }
    return values;
}

DBValue PostgresDatabaseConnection::decodeCell(quint32 type, std::optional<QByteArrayView> bytes)
{
    if (!bytes)
        return DBValue::null();
    if (auto value = decodeKnown(type, *bytes))
        return std::move(*value);
    // Reached for a type without a typed decoding and for a known type whose bytes were refused,
    // so one odd cell does not fail the row.
    return DBValue::unsupported(PostgresTypes::typeName(type), QString::fromUtf8(bytes->data(), bytes->size()));
}

} // namespace pelidor
