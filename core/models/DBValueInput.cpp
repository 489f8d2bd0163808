#include "core/models/DBValueInput.h"

#include "core/util/ASCIIDigit.h"
#include "core/util/CLocaleDouble.h"
#include "core/util/DecimalInteger.h"
#include "core/util/Graphemes.h"
#include "core/util/HexDigit.h"
#include "core/util/LongText.h"
#include "core/util/Trim.h"

#include <algorithm>
#include <cmath>

namespace pelidor::DBValueInput {

namespace {

using ParseResult = Result<DBValue, DBValueParseError>;

ParseResult failure(const QString &text, const char *phrase)
{
    return ParseResult::failure({quotedValue(text) + QLatin1String(phrase)});
}

// The catalog's spelling begins with one of the names as a whole word: "numeric(10,2)",
// "character varying", but not a type of the user's own that merely begins alike ("realm",
// "date_note"), whose text the server reads itself.
bool startsWithAny(const QString &name, std::initializer_list<const char *> prefixes)
{
    for (const char *prefix : prefixes) {
        const QLatin1String word(prefix);
        if (name.startsWith(word)
            && (name.size() == word.size() || name[word.size()] == u' ' || name[word.size()] == u'('))
            return true;
    }
    return false;
}

bool isDecimalText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // The words the server's numeric input takes besides digits (the infinities since
    // PostgreSQL 14), in any case.
    for (const char *word : {"nan", "infinity", "+infinity", "-infinity", "inf", "+inf", "-inf"}) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const QChar c : text) {
        if (!isASCIIDigit(c) && !QLatin1String("+-.eE").contains(c))
            return false;
    }
    return true;
}

// A number whose text strtod read as an infinity or a zero although it names neither.
bool isOutOfRange(const QString &text, double value)
{
    if (std::isinf(value))
        return !text.contains(QLatin1String("inf"), Qt::CaseInsensitive);
    if (value != 0)
        return false;
    // Only the mantissa's digits count: "0e999" is a zero.
    const bool isHexadecimal = text.contains(QLatin1Char('x'), Qt::CaseInsensitive);
    const qsizetype end = text.indexOf(QLatin1Char(isHexadecimal ? 'p' : 'e'), 0, Qt::CaseInsensitive);
    const QStringView mantissa = QStringView(text).first(end < 0 ? text.size() : end);
    return std::any_of(mantissa.begin(), mantissa.end(), [&](QChar c) {
        return isHexadecimal ? hexDigit(c) > 0 : c.unicode() >= '1' && c.unicode() <= '9';
    });
}

std::optional<bool> parseBool(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *word : {"true", "t", "yes", "y", "1"}) {
        if (lower == QLatin1String(word))
            return true;
    }
    for (const char *word : {"false", "f", "no", "n", "0"}) {
        if (lower == QLatin1String(word))
            return false;
    }
    return std::nullopt;
}

// "yyyy-MM-ddTHH:mm:ss", at most six digits of a second, then "Z": a time in UTC, which a
// timestamp column takes as that wall time and a timestamptz column as that instant, exactly
// as the instant read from it is sent. Other offsets are not: a timestamp column drops them.
bool isUTCTimestampText(const QString &text)
{
    static constexpr qsizetype wholeSeconds = 19; // "2024-05-01T12:30:00"
    if (text.size() < wholeSeconds + 1 || text.back() != QLatin1Char('Z'))
        return false;
    for (qsizetype i = 0; i < wholeSeconds; ++i) {
        const QChar expected = QLatin1String("0000-00-00T00:00:00")[i];
        if (expected == QLatin1Char('0') ? !isASCIIDigit(text[i]) : text[i] != expected)
            return false;
    }
    // Hour 24 reads as the next midnight here, but the server refuses it with a fraction.
    if (QStringView(text).sliced(11, 2) == QLatin1String("24"))
        return false;
    const qsizetype fraction = text.size() - 1 - wholeSeconds; // ".123456" or nothing
    if (fraction == 0)
        return true;
    if (fraction < 2 || fraction > 7 || text[wholeSeconds] != QLatin1Char('.'))
        return false;
    const QStringView digits = QStringView(text).sliced(wholeSeconds + 1, fraction - 1);
    return std::all_of(digits.begin(), digits.end(), isASCIIDigit);
}

// Only the standard 36-character form; QUuid alone would also take braces.
std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != QLatin1Char('-') : hexDigit(text[i]) < 0)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

ParseResult parseBytes(const QString &given, const QString &trimmed)
{
    QString hex = trimmed;
    if (hex.size() >= 2 && (hex[0] == QLatin1Char('0') || hex[0] == QLatin1Char('\\'))
        && (hex[1] == QLatin1Char('x') || hex[1] == QLatin1Char('X')))
        hex.remove(0, 2);

    // Counted in user-perceived characters: a digit with a combining mark is one character,
    // which can make the length odd although the code units are even.
    const QList<QStringView> characters = graphemeClusters(hex);
    if (characters.size() % 2 != 0)
        return ParseResult::failure({QStringLiteral("bytea input must be an even-length hex string")});

    QByteArray bytes;
    bytes.reserve(characters.size() / 2);
    for (qsizetype i = 0; i < characters.size(); i += 2) {
        const QStringView high = characters[i];
        const QStringView low = characters[i + 1];
        if (high.size() != 1 || low.size() != 1 || hexDigit(high[0]) < 0 || hexDigit(low[0]) < 0)
            return failure(given, " is not valid hex");
        bytes.append(char(hexDigit(high[0]) << 4 | hexDigit(low[0])));
    }
    return ParseResult::success(DBValue::bytes(bytes));
}

} // namespace

Family family(const QString &typeName)
{
    const QString name = typeName.toLower();
    if (name.endsWith(QLatin1String("[]")))
        return Family::Other;
    if (startsWithAny(name, {"smallint", "integer", "bigint"}))
        return Family::Int;
    if (startsWithAny(name, {"boolean"}))
        return Family::Bool;
    if (startsWithAny(name, {"real", "double precision"}))
        return Family::Double;
    if (startsWithAny(name, {"numeric", "decimal"}))
        return Family::Decimal;
    if (startsWithAny(name, {"uuid"}))
        return Family::Uuid;
    if (startsWithAny(name, {"json", "jsonb"}))
        return Family::Json;
    if (startsWithAny(name, {"date"}))
        return Family::Date;
    if (startsWithAny(name, {"timestamp"}))
        return Family::Timestamp;
    if (startsWithAny(name, {"bytea"}))
        return Family::Bytes;
    if (startsWithAny(name, {"text", "character", "name", "citext", "bpchar"}))
        return Family::Text;
    return Family::Other;
}

Result<DBValue, DBValueParseError> parse(const QString &text, const QString &typeName)
{
    return parse(text, typeName, family(typeName));
}

Result<DBValue, DBValueParseError> parse(const QString &text, const QString &typeName, Family family)
{
    const QString trimmed = trimmedHorizontally(text);
    switch (family) {
    case Family::Int:
        if (const auto value = parseDecimalInteger(trimmed))
            return ParseResult::success(DBValue::integer(*value));
        return failure(text, " is not a valid integer");
    case Family::Double:
        if (const auto value = parseCLocaleDouble(trimmed)) {
            // As the server's input does: a number beyond the range is refused, not made an
            // infinity or a zero.
            if (isOutOfRange(trimmed, *value))
                return ParseResult::failure(
                    {quotedValue(text) + QStringLiteral(" is out of range for type ") + typeName});
            return ParseResult::success(DBValue::floating(*value));
        }
        return failure(text, " is not a valid number");
    case Family::Decimal:
        if (isDecimalText(trimmed))
            return ParseResult::success(DBValue::decimal(trimmed));
        return failure(text, " is not a valid numeric value");
    case Family::Bool:
        if (const auto value = parseBool(trimmed))
            return ParseResult::success(DBValue::boolean(*value));
        return failure(text, " is not a valid boolean (true/false)");
    case Family::Uuid:
        if (const auto value = parseUuid(trimmed))
            return ParseResult::success(DBValue::uuid(*value));
        return failure(text, " is not a valid UUID");
    case Family::Json:
        return ParseResult::success(DBValue::json(text));
    case Family::Date:
        return ParseResult::success(DBValue::date(trimmed));
    case Family::Timestamp:
        // The server reads the text itself, for the column's own type: it drops a zone for a
        // timestamp, rounds a seventh digit of a second and knows forms we do not. Only the UTC
        // form that the grid shows is read here, where our reading cannot differ from the
        // server's, so that typing a loaded value back compares equal to it.
        if (isUTCTimestampText(trimmed)) {
            if (const auto instant = Instant::fromIso8601(trimmed))
                return ParseResult::success(DBValue::timestamp(*instant));
        }
        return ParseResult::success(DBValue::unsupported(typeName, trimmed));
    case Family::Bytes:
        return parseBytes(text, trimmed);
    case Family::Text:
        return ParseResult::success(DBValue::string(text));
    case Family::Other:
        return ParseResult::success(DBValue::unsupported(typeName, text));
    }
    Q_UNREACHABLE();
}

} // namespace pelidor::DBValueInput
