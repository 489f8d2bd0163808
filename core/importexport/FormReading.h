#pragma once

#include "core/util/ASCIIDigit.h"

#include <QStringView>

#include <algorithm>
#include <optional>

// Steps of reading a value's text from the front, shared by the forms that the import's checks
// read (ISOTimestampForm, IntervalForm): each takes what it reads off the front of `text`.
namespace pelidor::FormReading {

inline bool isASCIILetter(QChar c)
{
    const char16_t lower = c.unicode() | 0x20;
    return lower >= 'a' && lower <= 'z';
}

// Exactly `count` ASCII digits.
inline std::optional<QStringView> takeDigits(QStringView &text, qsizetype count)
{
    if (text.size() < count || !std::all_of(text.begin(), text.begin() + count, isASCIIDigit))
        return std::nullopt;
    const QStringView digits = text.first(count);
    text = text.sliced(count);
    return digits;
}

// As many ASCII digits as there are, perhaps none.
inline QStringView takeDigitRun(QStringView &text)
{
    const QStringView digits = text.first(std::find_if_not(text.begin(), text.end(), isASCIIDigit) - text.begin());
    text = text.sliced(digits.size());
    return digits;
}

inline bool consume(QStringView &text, char16_t c)
{
    if (text.isEmpty() || text.front() != QChar(c))
        return false;
    text = text.sliced(1);
    return true;
}

// Blanks and tabs; how many there were.
inline qsizetype skipBlanks(QStringView &text)
{
    const qsizetype count = std::find_if_not(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; })
                            - text.begin();
    text = text.sliced(count);
    return count;
}

// The digits of a second's fraction that count: trailing zeros left out.
inline qsizetype significantFractionDigits(QStringView fraction)
{
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    return fraction.size();
}

} // namespace pelidor::FormReading
