#include "core/importexport/UTF8StreamDecoder.h"

#include <cstring>
#include <utility>

namespace pelidor {

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;

// The accepted range of a sequence's second byte, by lead byte; later bytes are always
// 0x80-0xBF. The narrow ranges keep out overlong forms, surrogates and values above U+10FFFF.
struct LeadRule {
    int length; // 0 for a byte that cannot lead a sequence
    unsigned char secondLow;
    unsigned char secondHigh;
};

constexpr LeadRule leadRule(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

bool isASCIIWord(const unsigned char *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

} // namespace

qsizetype UTF8StreamDecoder::completePrefixCount(QByteArrayView bytes)
{
    const qsizetype length = bytes.size();
    const qsizetype lowest = length >= 4 ? length - 4 : 0;
    for (qsizetype i = length - 1; i >= lowest; --i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80)
            return length;
        if (byte <= 0xBF)
            continue;
        const qsizetype tail = length - i;
        const qsizetype sequenceLength = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return tail >= sequenceLength ? length : length - tail;
    }
    return length;
}

QString UTF8StreamDecoder::decodeRepairing(QByteArrayView bytes)
{
    // Every byte gives at most one UTF-16 unit (a four-byte sequence gives two).
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    char16_t *o = out;
    while (p < end) {
        while (end - p >= 8 && isASCIIWord(p)) {
            for (int k = 0; k < 8; ++k)
                o[k] = p[k];
            o += 8;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *o++ = lead;
            ++p;
            continue;
        }
        const LeadRule rule = leadRule(lead);
        if (rule.length == 0) {
            *o++ = replacementCharacter;
            ++p;
            continue;
        }
        // The longest well-formed start of the sequence; a fault replaces exactly that start.
        char32_t value = lead & (0xFF >> (rule.length + 1));
        int taken = 1;
        bool complete = true;
        for (; taken < rule.length; ++taken) {
            if (p + taken == end) {
                complete = false;
                break;
            }
            const unsigned char next = p[taken];
            const bool accepted = taken == 1 ? next >= rule.secondLow && next <= rule.secondHigh
                                             : next >= 0x80 && next <= 0xBF;
            if (!accepted) {
                complete = false;
                break;
            }
            value = (value << 6) | (next & 0x3F);
        }
        p += taken;
        if (!complete) {
            *o++ = replacementCharacter;
        } else if (value >= 0x10000) {
            *o++ = char16_t(0xD800 + ((value - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            *o++ = char16_t(value);
        }
    }
    text.truncate(o - out);
    return text;
}

QString UTF8StreamDecoder::decode(QByteArrayView chunk)
{
    if (m_pending.isEmpty()) {
        const qsizetype complete = completePrefixCount(chunk);
        m_pending = chunk.sliced(complete).toByteArray();
        return started(decodeRepairing(chunk.first(complete)));
    }
    QByteArray buffer = std::exchange(m_pending, {});
    buffer.append(chunk);
    const qsizetype complete = completePrefixCount(buffer);
    m_pending = buffer.sliced(complete);
    return started(decodeRepairing(QByteArrayView(buffer).first(complete)));
}

QString UTF8StreamDecoder::finish()
{
    if (m_pending.isEmpty())
        return {};
    const QByteArray rest = std::exchange(m_pending, {});
    return started(decodeRepairing(rest));
}

QString UTF8StreamDecoder::started(QString text)
{
    // The bytes of a mark cut by a chunk end are held back as an incomplete sequence, so the
    // first text that comes out starts with the mark exactly when the stream does.
    if (m_dropByteOrderMark && !text.isEmpty()) {
        m_dropByteOrderMark = false;
        if (text.front() == QChar(0xFEFF))
            text.remove(0, 1);
    }
    return text;
}

} // namespace pelidor
