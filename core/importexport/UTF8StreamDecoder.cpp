#include "core/importexport/UTF8StreamDecoder.h"

#include <algorithm>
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

// Eight ASCII bytes, none of them NUL.
bool isTextASCIIWord(const unsigned char *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    constexpr quint64 highBits = 0x8080808080808080ULL;
    return (word & highBits) == 0 && ((word - 0x0101010101010101ULL) & ~word & highBits) == 0;
}

struct Decoded {
    qsizetype units = 0;
    qsizetype faultAt = -1; // the offset of the first fault, when decoding stopped at one
    qsizetype faultLength = 0;
};

// Decodes `bytes` into `out`, which has room for one unit per byte (a four-byte sequence gives
// two). Repairing, every maximal ill-formed subpart becomes U+FFFD; otherwise decoding stops at
// the first one (its longest well-formed start), or at a NUL byte.
template <bool repair>
Decoded decodeInto(QByteArrayView bytes, char16_t *out)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *p = begin;
    const auto *end = p + bytes.size();
    char16_t *o = out;
    const auto stopped = [&](qsizetype length) { return Decoded{o - out, p - begin, length}; };
    while (p < end) {
        while (end - p >= 8 && (repair ? isASCIIWord(p) : isTextASCIIWord(p))) {
            for (int k = 0; k < 8; ++k)
                o[k] = p[k];
            o += 8;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (!repair && lead == 0)
                return stopped(1);
            *o++ = lead;
            ++p;
            continue;
        }
        const LeadRule rule = leadRule(lead);
        if (rule.length == 0) {
            if (!repair)
                return stopped(1);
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
        if (!complete && !repair)
            return stopped(taken);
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
    return {o - out};
}

// The line breaks among `bytes`: every LF, CR LF or lone CR. `afterCR` says whether the bytes
// before them ended with CR, and is left saying whether these do.
qint64 countLineBreaks(QByteArrayView bytes, bool &afterCR)
{
    if (bytes.isEmpty())
        return 0;
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    // Counted whole (the compiler vectorises these); only the LFs of CR LF pairs are taken off.
    qint64 breaks = std::count(data, data + size, '\n');
    const qint64 returns = std::count(data, data + size, '\r');
    if (afterCR && data[0] == '\n')
        --breaks;
    if (returns > 0) {
        breaks += returns;
        for (const char *cr = data; (cr = static_cast<const char *>(std::memchr(cr, '\r', data + size - cr)));) {
            ++cr;
            if (cr < data + size && *cr == '\n')
                --breaks;
        }
    }
    afterCR = data[size - 1] == '\r';
    return breaks;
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
    QString text(bytes.size(), Qt::Uninitialized);
    const Decoded decoded = decodeInto<true>(bytes, reinterpret_cast<char16_t *>(text.data()));
    text.truncate(decoded.units);
    return text;
}

QString UTF8StreamDecoder::decodeComplete(QByteArrayView bytes)
{
    if (!m_stopAtFault)
        return decodeRepairing(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    const Decoded decoded = decodeInto<false>(bytes, reinterpret_cast<char16_t *>(text.data()));
    text.truncate(decoded.units);
    if (decoded.faultAt < 0) {
        m_lineBreaks += countLineBreaks(bytes, m_afterCR);
    } else {
        m_lineBreaks += countLineBreaks(bytes.first(decoded.faultAt), m_afterCR);
        m_fault = Fault{m_lineBreaks + 1, bytes.sliced(decoded.faultAt, decoded.faultLength).toByteArray()};
        m_pending.clear();
    }
    return text;
}

QString UTF8StreamDecoder::decode(QByteArrayView chunk)
{
    if (m_fault)
        return {};
    if (m_pending.isEmpty()) {
        const qsizetype complete = completePrefixCount(chunk);
        m_pending = chunk.sliced(complete).toByteArray();
        return started(decodeComplete(chunk.first(complete)));
    }
    QByteArray buffer = std::exchange(m_pending, {});
    buffer.append(chunk);
    const qsizetype complete = completePrefixCount(buffer);
    m_pending = buffer.sliced(complete);
    return started(decodeComplete(QByteArrayView(buffer).first(complete)));
}

QString UTF8StreamDecoder::finish()
{
    if (m_pending.isEmpty())
        return {};
    // Held back, the bytes are a sequence cut short: U+FFFD, or the fault.
    const QByteArray rest = std::exchange(m_pending, {});
    return started(decodeComplete(rest));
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
