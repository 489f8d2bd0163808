/*
 * Turns cells of a libpq result that arrived in binary format into Qt and C++ values. A read
 * checks the column's type, then NULL, then the byte length where the type has a fixed one, and
 * only then decodes; anything that fails ends in a PGDecodingError naming the cell. The optional
 * reads report NULL as an absent value, and the required text and list reads are built on them.
 * The reader keeps only a pointer, so the result must outlive it, while the values it returns are
 * copies that do not depend on the result.
 */
#include "core/postgres/PGResultReader.h"

#include "core/postgres/PGDecodingError.h"
#include "core/postgres/PostgresTypes.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <cstring>

namespace pelidor {

namespace {

// These types share one binary form, the characters themselves without a header, so one decoder
// serves them all.
bool isTextType(quint32 type)
{
    return type == PostgresTypes::Text || type == PostgresTypes::Varchar || type == PostgresTypes::Name
           || type == PostgresTypes::Bpchar;
}

// The readers carry on after their checks as if these held, so this must not return. The row is
// printed counting from 0, the column from 1: column 0 appears as "column 1".
[[noreturn]] void mismatch(int row, int column, const char *expected, quint32 type)
{
    throw PGDecodingError(QStringLiteral("row %1, column %2: expected %3, got %4")
                              .arg(row)
                              .arg(column + 1)
                              .arg(QLatin1String(expected), PostgresTypes::typeName(type)));
}

[[noreturn]] void unexpectedNull(int row, int column, const char *expected)
{
    throw PGDecodingError(
        QStringLiteral("row %1, column %2: expected %3, got NULL").arg(row).arg(column + 1).arg(QLatin1String(expected)));
}

} // namespace

int PGResultReader::count() const
{
    return m_result ? PQntuples(m_result) : 0;
}

std::optional<QString> PGResultReader::optionalText(int row, int column) const
{
    // The type is checked before NULL, so a column of the wrong type is refused even when its
    // value is NULL.
    const quint32 type = PQftype(m_result, column);
    if (!isTextType(type))
        mismatch(row, column, "text", type);
    if (PQgetisnull(m_result, row, column))
        return std::nullopt;
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QString PGResultReader::text(int row, int column) const
{
    auto value = optionalText(row, column);
    if (!value)
        unexpectedNull(row, column, "text");
    // The value is present here, since unexpectedNull() does not return.
    return std::move(*value);
}

bool PGResultReader::boolean(int row, int column) const
{
    const quint32 type = PQftype(m_result, column);
    // libpq gives a NULL the length 0, so NULLs enter this branch too and are told apart inside
    // it.
    if (type != PostgresTypes::Bool || PQgetlength(m_result, row, column) != 1) {
        if (PQgetisnull(m_result, row, column) && type == PostgresTypes::Bool)
            unexpectedNull(row, column, "boolean");
        mismatch(row, column, "boolean", type);
    }
    return PQgetvalue(m_result, row, column)[0] != 0;
}

qint32 PGResultReader::int32(int row, int column) const
{
    const quint32 type = PQftype(m_result, column);
    if (type != PostgresTypes::Int4)
        mismatch(row, column, "integer", type);
    if (PQgetisnull(m_result, row, column))
        unexpectedNull(row, column, "integer");
    // The decoding below reads four bytes whatever the length says.
    if (PQgetlength(m_result, row, column) != 4)
        mismatch(row, column, "integer", type);
    return qFromBigEndian<qint32>(PQgetvalue(m_result, row, column));
}

std::optional<double> PGResultReader::optionalFloat8(int row, int column) const
{
    const quint32 type = PQftype(m_result, column);
    if (type != PostgresTypes::Float8)
        mismatch(row, column, "double precision", type);
    if (PQgetisnull(m_result, row, column))
        return std::nullopt;
    if (PQgetlength(m_result, row, column) != 8)
        mismatch(row, column, "double precision", type);
    // The wire carries the double's IEEE 754 bits in big-endian order: they are swapped as an
    // integer, then copied into the double unchanged.
    const quint64 bits = qFromBigEndian<quint64>(PQgetvalue(m_result, row, column));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::optional<QStringList> PGResultReader::optionalTextList(int row, int column) const
{
    const quint32 type = PQftype(m_result, column);
    if (type != PostgresTypes::TextArray && type != 1003 /* name[] */ && type != 1015 /* varchar[] */)
        mismatch(row, column, "text[]", type);
    if (PQgetisnull(m_result, row, column))
        return std::nullopt;

    // The binary array: dimensions, a NULL flag, the element type, per dimension its length and
    // lower bound, then each element as a length (-1 for NULL) and its bytes.
    const char *data = PQgetvalue(m_result, row, column);
    const qsizetype size = PQgetlength(m_result, row, column);
    qsizetype offset = 0;
    // Each call moves the shared offset on by 4, so the calls must follow the wire order, even for
    // fields whose value is dropped.
    const auto readInt = [&]() -> qint32 {
        if (offset + 4 > size)
            mismatch(row, column, "text[]", type);
        const qint32 value = qFromBigEndian<qint32>(data + offset);
        offset += 4;
        return value;
    };
    const qint32 dimensions = readInt();
    readInt(); // has NULLs
    readInt(); // element type
    // An empty array ends after these three fields, with no length or lower bound to read. It
    // gives an empty list, unlike NULL, which gives none.
    if (dimensions == 0)
        return QStringList();
    if (dimensions != 1)
        mismatch(row, column, "a one-dimensional text[]", type);
    const qint32 length = readInt();
    readInt(); // lower bound
    // The length comes from the server: every element takes at least its 4-byte length, so a
    // count the rest of the value cannot hold is refused before anything is reserved for it.
    if (length < 0 || length > (size - offset) / 4)
        mismatch(row, column, "text[]", type);
    QStringList list;
    list.reserve(length);
    for (qint32 i = 0; i < length; ++i) {
        const qint32 elementSize = readInt();
        // A single NULL element fails the whole read instead of passing as an empty string.
        if (elementSize < 0)
            unexpectedNull(row, column, "text elements");
        if (offset + elementSize > size)
            mismatch(row, column, "text[]", type);
        list.push_back(QString::fromUtf8(data + offset, elementSize));
        offset += elementSize;
    }
    return list;
}

QStringList PGResultReader::textList(int row, int column) const
{
    auto list = optionalTextList(row, column);
    if (!list)
        unexpectedNull(row, column, "text[]");
    return std::move(*list);
}

QByteArray PGResultReader::json(int row, int column) const
{
    const quint32 type = PQftype(m_result, column);
    // jsonb is refused: its binary form puts a version byte before the text.
    if (type != PostgresTypes::Json)
        mismatch(row, column, "json", type);
    if (PQgetisnull(m_result, row, column))
        unexpectedNull(row, column, "json");
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

} // namespace pelidor
