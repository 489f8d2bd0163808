/*
 * Encodes and decodes integers and strings in a byte buffer, the string functions building on the
 * integer ones. Readers advance a position the caller holds, so fields must be read in the order
 * they were written.
 */
#include "core/ssh/SSHWire.h"

#include "core/ssh/GenericErrorDescription.h"

namespace pelidor::SSHWire {

const char *WireError::what() const noexcept
{
    // Static, so the returned pointer outlives the call.
    static const QByteArray text = genericErrorDescription("SSHWire.WireError", 0);
    return text.constData();
}

void appendUInt32(quint32 value, QByteArray &buffer)
{
    const char bytes[4] = {
        char(value >> 24),
        char(value >> 16),
        char(value >> 8),
        char(value),
    };
    buffer.append(bytes, 4);
}

void appendString(QByteArrayView bytes, QByteArray &buffer)
{
    appendUInt32(quint32(bytes.size()), buffer);
    buffer.append(bytes.data(), bytes.size());
}

quint32 readUInt32(QByteArrayView buffer, qsizetype &position)
{
    // Subtracting avoids the overflow that position + 4 could cause.
    if (position < 0 || buffer.size() - position < 4)
        throw WireError::truncated();
    const auto *p = reinterpret_cast<const uchar *>(buffer.data() + position);
    position += 4;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

QByteArray readString(QByteArrayView buffer, qsizetype &position)
{
    const quint32 length = readUInt32(buffer, position);
    // Compared unsigned in 64 bits, so no length turns negative; a length of 5 with 3 bytes left
    // throws before anything is copied.
    if (quint64(length) > quint64(buffer.size() - position))
        throw WireError::truncated();
    QByteArray bytes(buffer.data() + position, qsizetype(length));
    position += qsizetype(length);
    return bytes;
}

} // namespace pelidor::SSHWire
