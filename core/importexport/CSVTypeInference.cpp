#include "core/importexport/CSVTypeInference.h"

#include "core/util/CLocaleDouble.h"
#include "core/util/DecimalInteger.h"
#include "core/util/HexDigit.h"
#include "core/util/Trim.h"

#include <algorithm>
#include <cmath>

namespace pelidor::CSVTypeInference {

namespace {

bool isASCIIDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isInteger(QStringView text)
{
    return !text.isEmpty() && parseDecimalInteger(text).has_value();
}

bool isDouble(QStringView text)
{
    return parseCLocaleDouble(text) && std::any_of(text.begin(), text.end(), isASCIIDigit);
}

// An optional sign, digits with an optional fraction, an optional exponent: the form that
// numeric reads as well (not the hexadecimal forms that only strtod takes).
bool isDecimal(QStringView text)
{
    const QChar *c = text.begin();
    const QChar *const end = text.end();
    const auto digits = [&] {
        const QChar *const start = c;
        while (c != end && isASCIIDigit(*c))
            ++c;
        return c - start;
    };
    if (c != end && (*c == u'+' || *c == u'-'))
        ++c;
    qsizetype mantissa = digits();
    if (c != end && *c == u'.') {
        ++c;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (c != end && (*c == u'e' || *c == u'E')) {
        ++c;
        if (c != end && (*c == u'+' || *c == u'-'))
            ++c;
        if (digits() == 0)
            return false;
    }
    return c == end;
}

// The significant digits of a decimal's mantissa: from its first non-zero digit to its last.
qsizetype significantDigits(QStringView text)
{
    const qsizetype exponent = text.indexOf(u'e', 0, Qt::CaseInsensitive);
    qsizetype count = 0, pendingZeros = 0;
    for (const QChar c : exponent < 0 ? text : text.first(exponent)) {
        if (c == u'0') {
            ++pendingZeros; // significant only when a non-zero digit follows
        } else if (isASCIIDigit(c)) {
            count += (count > 0 ? pendingZeros : 0) + 1;
            pendingZeros = 0;
        }
    }
    return count;
}

// A decimal number that a double does not hold as written: more significant digits than a
// double keeps for every value (15), or a magnitude beyond its range (strtod gives an infinity,
// or zero for digits that are not all zeros).
bool needsNumeric(QStringView text)
{
    const qsizetype significant = significantDigits(text);
    if (significant > 15)
        return true;
    const double value = parseCLocaleDouble(text).value_or(0);
    return std::isinf(value) || (value == 0 && significant > 0);
}

bool isBoolean(const QString &text)
{
    static const QStringList words{u"true"_qs, u"false"_qs, u"t"_qs, u"f"_qs, u"yes"_qs, u"no"_qs, u"y"_qs, u"n"_qs};
    return words.contains(text.toLower());
}

bool isUUID(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != QLatin1Char('-') : hexDigit(text[i]) < 0)
            return false;
    }
    return true;
}

// Takes exactly `count` ASCII digits off the front.
bool consumeDigits(QStringView &text, qsizetype count)
{
    if (text.size() < count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        if (!isASCIIDigit(text[i]))
            return false;
    }
    text = text.sliced(count);
    return true;
}

// Takes all leading ASCII digits, which must be at least `minimum`.
bool consumeDigitsAtLeast(QStringView &text, qsizetype minimum)
{
    qsizetype count = 0;
    while (count < text.size() && isASCIIDigit(text[count]))
        ++count;
    if (count < minimum)
        return false;
    text = text.sliced(count);
    return true;
}

bool consume(QStringView &text, char16_t c)
{
    if (text.isEmpty() || text.front() != QChar(c))
        return false;
    text = text.sliced(1);
    return true;
}

bool consumeDate(QStringView &text)
{
    return consumeDigits(text, 4) && consume(text, u'-') && consumeDigits(text, 2) && consume(text, u'-')
           && consumeDigits(text, 2);
}

bool isDate(QStringView text)
{
    return consumeDate(text) && text.isEmpty();
}

struct TimestampParts {
    bool isTimestamp = false;
    bool hasZone = false;
};

// A date, "T" or a space, hours and minutes, optional seconds with an optional fraction, then
// nothing, "Z", or an offset of +HH, +HHMM or +HH:MM (or with "-").
TimestampParts timestampParts(QStringView text)
{
    if (!consumeDate(text) || !(consume(text, u'T') || consume(text, u' ')))
        return {};
    if (!consumeDigits(text, 2) || !consume(text, u':') || !consumeDigits(text, 2))
        return {};
    if (consume(text, u':')) {
        if (!consumeDigits(text, 2))
            return {};
        if (consume(text, u'.') && !consumeDigitsAtLeast(text, 1))
            return {};
    }
    if (text.isEmpty())
        return {true, false};
    if (text == u"Z")
        return {true, true};
    if (!(consume(text, u'+') || consume(text, u'-')) || !consumeDigits(text, 2))
        return {};
    if (text.isEmpty())
        return {true, true};
    consume(text, u':');
    if (!consumeDigits(text, 2) || !text.isEmpty())
        return {};
    return {true, true};
}

} // namespace

QStringList inferredTypes(const QList<CSVRow> &rows, qsizetype columnCount)
{
    QStringList types;
    const qsizetype rowCount = std::min<qsizetype>(rows.size(), sampleRowLimit);
    for (qsizetype column = 0; column < columnCount; ++column) {
        QStringList values;
        for (qsizetype r = 0; r < rowCount; ++r) {
            if (column < rows[r].size() && rows[r][column])
                values.append(*rows[r][column]);
        }
        types.append(inferredType(values));
    }
    return types;
}

QString inferredType(const QStringList &values)
{
    if (values.isEmpty())
        return u"text"_qs;
    QStringList trimmed;
    trimmed.reserve(values.size());
    for (const QString &value : values)
        trimmed.append(trimmedHorizontally(value));
    const auto all = [&](auto test) { return std::all_of(trimmed.cbegin(), trimmed.cend(), test); };

    if (all([](const QString &v) { return isInteger(v); }))
        return u"bigint"_qs;
    if (all([](const QString &v) { return isDouble(v); })) {
        // numeric keeps every digit where a double would round; it reads no hexadecimal form.
        const bool keepDigits = all([](const QString &v) { return isDecimal(v); })
                                && std::any_of(trimmed.cbegin(), trimmed.cend(),
                                               [](const QString &v) { return needsNumeric(v); });
        return keepDigits ? u"numeric"_qs : u"double precision"_qs;
    }
    if (all([](const QString &v) { return isBoolean(v); }))
        return u"boolean"_qs;
    if (all([](const QString &v) { return isUUID(v); }))
        return u"uuid"_qs;
    if (all([](const QString &v) { return isDate(v); }))
        return u"date"_qs;
    bool anyZone = false;
    const bool allTimestamps = all([&](const QString &v) {
        const TimestampParts parts = timestampParts(v);
        anyZone = anyZone || parts.hasZone;
        return parts.isTimestamp;
    });
    if (allTimestamps)
        return anyZone ? u"timestamp with time zone"_qs : u"timestamp"_qs;
    return u"text"_qs;
}

} // namespace pelidor::CSVTypeInference
