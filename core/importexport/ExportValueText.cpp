/*
 * Turns text, bytes and timestamps into the characters an export file holds, mostly by writing
 * straight into the caller's growing buffer. Both timestamp functions try a formatter that fills a
 * small stack buffer, and fall back to Instant::iso8601 for years it declines. Nothing is kept
 * between calls.
 */
#include "core/importexport/ExportValueText.h"

#include "core/util/CivilDate.h"

#include <QStringEncoder>

#include <cstdint>

namespace pelidor::ExportValueText {

namespace {

constexpr std::int64_t secondsPerDay = 86'400;

// Fills from the last digit backwards and pads with zeros, so 7 in width 2 gives "07". The value
// must not be negative, and digits beyond the width are lost.
char *putDigits(char *at, std::int64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// The fraction's digits without trailing zeros, after a full stop; nothing for zero.
char *putFraction(char *at, int microseconds)
{
    if (microseconds == 0)
        return at;
    int digits = 6;
    // Ends only because zero returned above. 50000 microseconds shrink to 5 with two digits left,
    // and the padding in putDigits then gives ".05".
    while (microseconds % 10 == 0) {
        microseconds /= 10;
        --digits;
    }
    *at++ = '.';
    return putDigits(at, microseconds, digits);
}

// Writes the ASCII text of a timestamp of the years 1 to 9999; false for any other year, whose
// text the slower general path writes.
bool formatCommonYears(Instant at, char (&buffer)[32], qsizetype &length)
{
    const std::int64_t seconds = at.floorSeconds();
    std::int64_t days = seconds / secondsPerDay;
    std::int64_t secondOfDay = seconds % secondsPerDay;
    // Division rounds toward zero, so second -1 gives day 0 and remainder -1; this turns it into
    // day -1, second 86399.
    if (secondOfDay < 0) {
        secondOfDay += secondsPerDay;
        --days;
    }
    const CivilDate date = CivilDate::fromDaysSinceEpoch(days);
    if (date.year < 1 || date.year > 9999)
        return false;
    char *p = putDigits(buffer, date.year, 4);
    *p++ = '-';
    p = putDigits(p, date.month, 2);
    *p++ = '-';
    p = putDigits(p, date.day, 2);
    *p++ = 'T';
    p = putDigits(p, secondOfDay / 3600, 2);
    *p++ = ':';
    p = putDigits(p, secondOfDay / 60 % 60, 2);
    *p++ = ':';
    p = putDigits(p, secondOfDay % 60, 2);
    p = putFraction(p, at.subsecondMicroseconds());
    *p++ = 'Z';
    // The longest text is 27 characters, so it fits; no terminating NUL is written, so callers
    // need the length.
    length = p - buffer;
    return true;
}

} // namespace

void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    const char16_t *units = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Most values are ASCII: copy those code units straight across.
    out.resize(start + n);
    char *dest = out.data() + start;
    while (i < n && units[i] < 0x80) {
        dest[i] = char(units[i]);
        ++i;
    }
    if (i == n)
        return;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QStringView rest = text.sliced(i);
    // requiredSpace is an upper bound, so the buffer is cut back to the end that the encoder
    // reports.
    out.resize(start + i + encoder.requiredSpace(rest.size()));
    char *end = encoder.appendToBuffer(out.data() + start + i, rest);
    out.resize(end - out.constData());
}

void appendHexBytes(QByteArray &out, const QByteArray &bytes)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    const qsizetype start = out.size();
    // The exact final size, which the writes through dest rely on: two bytes take 6 characters,
    // none leaves "0x".
    out.resize(start + 2 + 2 * bytes.size());
    char *dest = out.data() + start;
    *dest++ = '0';
    *dest++ = 'x';
    for (const char byte : bytes) {
        *dest++ = hexDigits[(uchar(byte) >> 4) & 0xF];
        *dest++ = hexDigits[uchar(byte) & 0xF];
    }
}

QString timestampText(Instant at)
{
    char buffer[32];
    qsizetype length = 0;
    if (formatCommonYears(at, buffer, length))
        return QString::fromLatin1(buffer, length);
    return at.iso8601();
}

void appendTimestamp(QByteArray &out, Instant at)
{
    char buffer[32];
    qsizetype length = 0;
    if (formatCommonYears(at, buffer, length))
        out.append(buffer, length);
    else
        appendUtf8(out, at.iso8601());
}

} // namespace pelidor::ExportValueText
