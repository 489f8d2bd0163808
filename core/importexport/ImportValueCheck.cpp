#include "core/importexport/ImportValueCheck.h"

#include "core/util/DecimalForm.h"
#include "core/importexport/FormReading.h"
#include "core/importexport/ISOTimestampForm.h"
#include "core/importexport/IntervalForm.h"
#include "core/util/ASCIIDigit.h"
#include "core/util/CLocaleDouble.h"
#include "core/util/DecimalInteger.h"
#include "core/util/HexDigit.h"
#include "core/util/LongText.h"
#include "core/util/Trim.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace pelidor {

namespace {

QString quoted(const QString &text)
{
    return quotedValue(text);
}

QString holds(const char *type)
{
    return QStringLiteral("; %1 would hold it").arg(QLatin1String(type));
}

// The shortest text that reads back as the value, as the server writes it: plain digits while
// the first digit's power of ten is at least -4 and below the type's digit count (15, or 6 for
// real), otherwise in scientific form ("1.2345678901234567e+19").
template <typename Floating>
std::string shortestText(Floating value)
{
    char buffer[64];
    const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, scientific.ptr);
    const std::size_t mark = text.find('e');
    const int exponent = mark == std::string::npos ? 0 : std::stoi(text.substr(mark + 1));
    if (exponent < -4 || exponent >= (std::is_same_v<Floating, float> ? 6 : 15))
        return text;
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, fixed.ptr);
}

// Digits with a sign; unless an integer, a fraction after digits and an exponent may follow (an
// exponent is how measurements are written, not a code). Scanned rather than matched: the load
// asks it of every field of a proposed number column.
bool isPlainNumber(QStringView text, bool integer)
{
    qsizetype i = 0;
    const auto sign = [&] {
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
    };
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < text.size() && isASCIIDigit(text[i]))
            ++i;
        return i > start;
    };
    sign();
    if (!digits())
        return false;
    if (integer)
        return i == text.size();
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        sign();
        if (!digits())
            return false;
    }
    return i == text.size();
}

// The form uuid writes, in either case: 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12,
// joined by hyphens. The server reads others too (braces, no hyphens, a hyphen after any group
// of four digits) and writes them in this one.
bool isWrittenUUID(QStringView text)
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

// The digits of a second that a type with this typed precision keeps: at most microseconds.
int secondDigits(const QString &precision)
{
    return precision.isEmpty() ? 6 : std::min(precision.toInt(), 6);
}

} // namespace

ImportValueCheck::ImportValueCheck(const QString &typeName, Keep keep) : m_typeName(typeName), m_keep(keep)
{
    const QString name = typeName.simplified().toLower();
    static const QRegularExpression floatPrecision(QStringLiteral("^float ?\\( ?(\\d+) ?\\)$"));
    static const QRegularExpression numeric(
        QStringLiteral("^(?:numeric|decimal) ?\\( ?(\\d+) ?(?:, ?([+-]?\\d+) ?)?\\)$"));
    static const QRegularExpression timestamp(
        QStringLiteral("^timestamp(?: ?\\( ?(\\d+) ?\\))?( without time zone| with time zone)?$"));
    static const QRegularExpression timestampWithZone(QStringLiteral("^timestamptz(?: ?\\( ?(\\d+) ?\\))?$"));
    static const QRegularExpression time(
        QStringLiteral("^time(?: ?\\( ?(\\d+) ?\\))?( without time zone| with time zone)?$"));
    static const QRegularExpression timeWithZone(QStringLiteral("^timetz(?: ?\\( ?(\\d+) ?\\))?$"));
    static const QRegularExpression interval(
        QStringLiteral("^interval(?: (year|month|day|hour|minute|second|year to month|day to hour|day to minute|"
                       "day to second|hour to minute|hour to second|minute to second))?(?: ?\\( ?(\\d+) ?\\))?$"));
    const auto among = [&](std::initializer_list<const char *> names) {
        for (const char *candidate : names) {
            if (name == QLatin1String(candidate))
                return true;
        }
        return false;
    };

    QRegularExpressionMatch match;
    if (among({"smallint", "int2", "smallserial", "serial2"})) {
        m_kind = Kind::SmallInt;
    } else if (among({"integer", "int", "int4", "serial", "serial4"})) {
        m_kind = Kind::Integer;
    } else if (among({"bigint", "int8", "bigserial", "serial8"})) {
        m_kind = Kind::BigInt;
    } else if (among({"real", "float4"})) {
        m_kind = Kind::Real;
    } else if (among({"double precision", "float8", "float"})) {
        m_kind = Kind::Double;
    } else if ((match = floatPrecision.match(name)).hasMatch()) {
        const int bits = match.captured(1).toInt();
        m_kind = bits >= 1 && bits <= 24 ? Kind::Real : bits <= 53 ? Kind::Double : Kind::None;
    } else if (among({"numeric", "decimal"})) {
        m_kind = Kind::UnboundedNumeric;
    } else if ((match = numeric.match(name)).hasMatch()) {
        m_kind = Kind::Numeric;
        m_digits = match.captured(2).toInt(); // 0 when only the precision is given
    } else if ((match = timestamp.match(name)).hasMatch()) {
        m_kind = match.captured(2) == QLatin1String(" with time zone") ? Kind::TimestampWithZone : Kind::Timestamp;
        m_digits = secondDigits(match.captured(1));
    } else if ((match = timestampWithZone.match(name)).hasMatch()) {
        m_kind = Kind::TimestampWithZone;
        m_digits = secondDigits(match.captured(1));
    } else if (name == QLatin1String("uuid")) {
        m_kind = Kind::UUID;
    } else if (name == QLatin1String("date")) {
        m_kind = Kind::Date;
    } else if ((match = time.match(name)).hasMatch()) {
        m_kind = match.captured(2) == QLatin1String(" with time zone") ? Kind::TimeWithZone : Kind::Time;
        m_digits = secondDigits(match.captured(1));
    } else if ((match = timeWithZone.match(name)).hasMatch()) {
        m_kind = Kind::TimeWithZone;
        m_digits = secondDigits(match.captured(1));
    } else if ((match = interval.match(name)).hasMatch()) {
        const QString fields = match.captured(1);
        m_kind = fields.isEmpty() || fields.endsWith(QLatin1String("second")) ? Kind::Interval
                                                                              : Kind::IntervalWithoutSeconds;
        m_digits = secondDigits(match.captured(2));
    }
}

std::optional<QString> ImportValueCheck::misfit(const QString &text) const
{
    const QString value = trimmedHorizontally(text);
    switch (m_kind) {
    case Kind::None:
        return std::nullopt;
    case Kind::SmallInt:
    case Kind::Integer:
    case Kind::BigInt:
        if (auto misfit = writtenNumberMisfit(text, value))
            return misfit;
        return integerMisfit(text, value);
    case Kind::Real:
    case Kind::Double:
        if (auto misfit = writtenNumberMisfit(text, value))
            return misfit;
        return floatingMisfit(text, value);
    case Kind::Numeric:
        if (auto misfit = writtenNumberMisfit(text, value))
            return misfit;
        return numericMisfit(text, value);
    case Kind::UnboundedNumeric:
        return writtenNumberMisfit(text, value);
    case Kind::UUID:
        // Blanks included: the server refuses them.
        if (m_keep == Keep::Value || isWrittenUUID(text))
            return std::nullopt;
        return quoted(text) + QStringLiteral(" is not written as ") + m_typeName + QStringLiteral(" writes it")
               + holds("text");
    case Kind::Timestamp:
    case Kind::TimestampWithZone:
    case Kind::Date:
    case Kind::Time:
    case Kind::TimeWithZone:
    case Kind::Interval:
    case Kind::IntervalWithoutSeconds:
        return temporalMisfit(text, value);
    }
    Q_UNREACHABLE();
}

std::optional<QString> ImportValueCheck::writtenNumberMisfit(const QString &text, const QString &value) const
{
    if (m_keep == Keep::Value)
        return std::nullopt;
    const bool isInteger = m_kind == Kind::SmallInt || m_kind == Kind::Integer || m_kind == Kind::BigInt;
    // The words a double, real or numeric writes for the values that are no numbers read back
    // as written when spelled as it spells them.
    static const QStringList words{u"NaN"_qs, u"Infinity"_qs, u"-Infinity"_qs};
    if (!isInteger && m_kind != Kind::Numeric && words.contains(text))
        return std::nullopt;
    if (!isPlainNumber(value, isInteger))
        return quoted(text) + QStringLiteral(" is not written as ") + m_typeName + QStringLiteral(" writes numbers")
               + holds("text");
    const auto dropped = [&](const char *what) {
        return quoted(text) + QLatin1Char(' ') + QLatin1String(what) + QStringLiteral(", which ") + m_typeName
               + QStringLiteral(" does not keep") + holds("text");
    };
    if (value.size() != text.size())
        return dropped("has blanks around it");
    if (value.startsWith(QLatin1Char('+')))
        return dropped("has a plus sign");
    const QStringView digits = value.startsWith(QLatin1Char('-')) ? QStringView(value).sliced(1) : QStringView(value);
    if (digits.size() >= 2 && digits[0] == QLatin1Char('0') && isASCIIDigit(digits[1]))
        return dropped("has leading zeros");
    // Only a double or real keeps the sign of a zero.
    if (m_kind != Kind::Real && m_kind != Kind::Double && value.startsWith(QLatin1Char('-'))
        && DecimalForm::read(value)->isZero())
        return dropped("is zero with a minus sign");
    return std::nullopt;
}

std::optional<QString> ImportValueCheck::integerMisfit(const QString &text, const QString &value) const
{
    // Only whole numbers written as such; anything else is the integer input's to refuse.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(value).hasMatch())
        return std::nullopt;
    const QString outOfRange = quoted(text) + QStringLiteral(" is out of range for ") + m_typeName;
    const std::optional<qint64> number = parseDecimalInteger(value);
    if (!number)
        return outOfRange + holds("numeric");
    if (m_kind == Kind::SmallInt
        && (*number < std::numeric_limits<qint16>::min() || *number > std::numeric_limits<qint16>::max())) {
        const bool fitsInteger = *number >= std::numeric_limits<qint32>::min()
                                 && *number <= std::numeric_limits<qint32>::max();
        return outOfRange + holds(fitsInteger ? "integer" : "bigint");
    }
    if (m_kind == Kind::Integer
        && (*number < std::numeric_limits<qint32>::min() || *number > std::numeric_limits<qint32>::max()))
        return outOfRange + holds("bigint");
    return std::nullopt;
}

std::optional<QString> ImportValueCheck::floatingMisfit(const QString &text, const QString &value) const
{
    const std::optional<DecimalForm> written = DecimalForm::read(value);
    if (!written)
        return std::nullopt; // words and hexadecimal forms
    // Up to 15 significant digits (6 for real) in the normal range come back as written: no
    // need to convert.
    const bool isReal = m_kind == Kind::Real;
    const qint64 lowest = isReal ? -36 : -306, highest = isReal ? 38 : 308;
    if (written->isZero()
        || (written->digits.size() <= (isReal ? 6u : 15u) && written->exponent >= lowest
            && written->exponent <= highest))
        return std::nullopt;

    const double number = parseCLocaleDouble(value).value_or(0);
    std::string stored;
    bool outOfRange = std::isinf(number);
    if (isReal && !outOfRange) {
        // Halfway between the largest float and the next power of two, a value rounds to infinity.
        outOfRange = std::fabs(number) >= 0x1.ffffffp127;
        stored = shortestText(float(number));
    } else {
        stored = shortestText(number);
    }
    if (!outOfRange && DecimalForm::read(stored) == written)
        return std::nullopt;
    const char *holder = isReal && !ImportValueCheck(QStringLiteral("double precision")).misfit(value)
                             ? "double precision"
                             : "numeric";
    if (outOfRange)
        return quoted(text) + QStringLiteral(" is out of range for ") + m_typeName + holds(holder);
    return quoted(text) + QStringLiteral(" would become ") + QString::fromStdString(stored) + QStringLiteral(" as ")
           + m_typeName + holds(holder);
}

std::optional<QString> ImportValueCheck::numericMisfit(const QString &text, const QString &value) const
{
    const std::optional<DecimalForm> written = DecimalForm::read(value);
    // The place of the last significant digit, counted after the point (negative before it).
    if (!written || written->isZero() || qint64(written->digits.size()) - written->exponent <= m_digits)
        return std::nullopt;
    return quoted(text) + QStringLiteral(" has more decimal places than ") + m_typeName
           + QStringLiteral(" keeps, which would round it") + holds("numeric");
}

std::optional<QString> ImportValueCheck::temporalMisfit(const QString &text, const QString &value) const
{
    const auto uncheckable = [&] {
        return quoted(text) + QStringLiteral(" cannot be checked as ") + m_typeName + holds("text");
    };
    if (m_kind == Kind::Interval || m_kind == Kind::IntervalWithoutSeconds) {
        const auto form = m_kind == Kind::Interval ? IntervalForm::read(value) : std::nullopt;
        return form ? fractionMisfit(text, form->fractionDigits) : uncheckable();
    }
    const bool isTime = m_kind == Kind::Time || m_kind == Kind::TimeWithZone;
    // The server's words for values of their own. Infinities, the epoch and allballs (midnight
    // in UTC) stand for one value each, which is kept; the others for one that the server takes
    // from its clock as it writes the row, which is not what the file holds.
    static const QStringList dateWords{u"epoch"_qs, u"infinity"_qs, u"-infinity"_qs};
    static const QStringList timeWords{u"allballs"_qs};
    static const QStringList dateClockWords{u"now"_qs, u"today"_qs, u"tomorrow"_qs, u"yesterday"_qs};
    static const QStringList timeClockWords{u"now"_qs};
    if ((isTime ? timeWords : dateWords).contains(value, Qt::CaseInsensitive))
        return std::nullopt;
    if ((isTime ? timeClockWords : dateClockWords).contains(value, Qt::CaseInsensitive))
        return quoted(text) + QStringLiteral(" would be taken from the server's clock as ") + m_typeName
               + holds("text");
    const auto form = isTime ? ISOTimestampForm::readTime(value) : ISOTimestampForm::read(value);
    if (!form)
        return uncheckable();

    const qsizetype digits = FormReading::significantFractionDigits(form->fraction);
    if (m_kind == Kind::Date) {
        // As proposed, only the date alone that the proposal took: the server drops even a
        // midnight or a zone written after it.
        if (m_keep == Keep::Text ? !form->hasTime && !form->hasZone : form->isMidnight)
            return std::nullopt;
        if (!form->hasTime)
            return quoted(text) + QStringLiteral(" has a time zone, which ") + m_typeName
                   + QStringLiteral(" does not keep") + holds("text");
        return quoted(text) + QStringLiteral(" has a time of day, which ") + m_typeName
               + QStringLiteral(" does not keep")
               + holds(form->isLeapSecond ? "text" : temporalHolder(digits, form->hasZone));
    }
    if (form->isLeapSecond)
        return quoted(text) + QStringLiteral(" has second 60, which ") + m_typeName
               + QStringLiteral(" moves to the next minute") + holds("text");
    if (form->hasZone && (m_kind == Kind::Timestamp || m_kind == Kind::Time))
        return quoted(text) + QStringLiteral(" has a time zone, which ") + m_typeName + QStringLiteral(" does not keep")
               + holds(temporalHolder(digits, true));
    // As proposed, only the form the proposal took ("T" or one blank before a time with
    // two-digit hours, then "Z" or an offset right after it): a zone's name or abbreviation
    // ("IST", "UTC+2") may stand for another offset than the writer meant.
    if (m_keep == Keep::Text && (m_kind == Kind::Timestamp || m_kind == Kind::TimestampWithZone) && !form->isCompact)
        return quoted(text) + QStringLiteral(" is not written as ") + m_typeName + QStringLiteral(" writes it")
               + holds("text");
    return fractionMisfit(text, digits);
}

std::optional<QString> ImportValueCheck::fractionMisfit(const QString &text, qsizetype fractionDigits) const
{
    if (fractionDigits <= m_digits)
        return std::nullopt;
    const bool withZone = m_kind == Kind::TimestampWithZone || m_kind == Kind::TimeWithZone;
    return quoted(text) + QStringLiteral(" has more digits of a second than ") + m_typeName
           + QStringLiteral(" keeps, which would round it") + holds(temporalHolder(fractionDigits, withZone));
}

// The type of the column's kind that keeps a value with these digits of a second (and its zone):
// text beyond microseconds, which no such type keeps.
const char *ImportValueCheck::temporalHolder(qsizetype fractionDigits, bool withZone) const
{
    if (fractionDigits > 6)
        return "text";
    switch (m_kind) {
    case Kind::Time:
    case Kind::TimeWithZone:
        return withZone ? "time with time zone" : "time";
    case Kind::Interval:
        return "interval";
    default:
        return withZone ? "timestamp with time zone" : "timestamp";
    }
}

} // namespace pelidor
