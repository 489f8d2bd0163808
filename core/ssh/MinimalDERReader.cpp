/*
 * Steps through DER element headers; readTag consumes only the tag and length bytes, so the caller
 * must itself move offset past a value, or leave it there to descend into a constructed one.
 */
#include "core/ssh/MinimalDERReader.h"

#include "core/ssh/GenericErrorDescription.h"

namespace pelidor {

const char *MinimalDERReader::DERError::what() const noexcept
{
    static const QByteArray text = genericErrorDescription("MinimalDERReader.DERError", 0);
    return text.constData();
}

quint8 MinimalDERReader::readTag()
{
    const qsizetype size = bytes.size();
    if (offset < 0 || offset >= size)
        throw DERError();
    const auto tag = quint8(bytes.at(offset++));
    if (offset >= size)
        throw DERError();
    const auto first = quint8(bytes.at(offset++));

    quint64 length = first;
    if (first >= 0x80) {
        const int count = first & 0x7f;
        // The low seven bits count the length bytes that follow: 0x82 0x01 0x00 gives 256. A count
        // of 0, the indefinite form that DER forbids, is refused.
        if (count < 1 || count > 4 || count > size - offset)
            throw DERError();
        length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | quint8(bytes.at(offset++));
    }
    if (length > quint64(size - offset))
        throw DERError();
    pendingValueLength = qsizetype(length);
    return tag;
}

} // namespace pelidor
