#include "core/postgres/PGBinaryCopyReader.h"

#include "core/postgres/PGDecodingError.h"
#include "core/postgres/PostgresDatabaseConnection.h"

#include <QtEndian>

#include <cstring>

namespace pelidor {

namespace {

constexpr char Signature[] = "PGCOPY\n\377\r\n\0";
constexpr qsizetype SignatureSize = 11;

[[noreturn]] void malformed()
{
    throw PGDecodingError(QStringLiteral("the server's binary COPY data is malformed"));
}

template <typename T>
T take(QByteArrayView message, qsizetype &at)
{
    if (message.size() - at < qsizetype(sizeof(T)))
        malformed();
    const T value = qFromBigEndian<T>(message.data() + at);
    at += qsizetype(sizeof(T));
    return value;
}

} // namespace

qsizetype PGBinaryCopyReader::readHeader(QByteArrayView message)
{
    if (message.size() < SignatureSize || std::memcmp(message.data(), Signature, SignatureSize) != 0)
        malformed();
    qsizetype at = SignatureSize;
    const quint32 flags = take<quint32>(message, at);
    // The upper half holds the flags a reader must understand (OIDs included, bit 16, which a
    // COPY of a query never asks for); the lower half may be ignored, as the server's reader does.
    if (flags >> 16)
        malformed();
    const qint32 extension = take<qint32>(message, at);
    if (extension < 0 || message.size() - at < extension)
        malformed();
    m_headerRead = true;
    return at + extension;
}

std::optional<QList<DBValue>> PGBinaryCopyReader::readRow(QByteArrayView message, qsizetype &at, qint64 &bytes)
{
    if (m_ended)
        malformed();
    const qint16 count = take<qint16>(message, at);
    if (count == -1) {
        m_ended = true;
        if (at != message.size())
            malformed();
        return std::nullopt;
    }
    if (count != qint16(m_types.size()))
        malformed();
    QList<DBValue> values;
    values.reserve(count);
    for (const quint32 type : m_types) {
        const qint32 length = take<qint32>(message, at);
        if (length == -1) {
            values.push_back(DBValue::null());
            continue;
        }
        if (length < 0 || message.size() - at < length)
            malformed();
        values.push_back(PostgresDatabaseConnection::decodeCell(type, message.sliced(at, length)));
        at += length;
        bytes += length;
    }
    return values;
}

} // namespace pelidor
