/*
 * Turns single values and names into JSON text. value decides by kind whether a value stands bare
 * or as a string, and uses quote for the strings; a decimal is first checked against the number
 * grammar.
 */
#include "core/importexport/JSONValueText.h"

#include "core/importexport/ExportValueText.h"

#include <cmath>

namespace pelidor::JSONValueText {

namespace {

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?. A decimal typed by
// the user ("1.2.3", "+5", ".5") can fail it and then travels as a string, so the output stays
// valid JSON.
bool isNumberText(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Checks the bound itself, so it may be asked about the position just past the end.
    auto digit = [&](qsizetype at) {
        return at < n && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9');
    };
    if (i < n && text.at(i) == QLatin1Char('-'))
        ++i;
    if (!digit(i))
        return false;
    // A leading zero ends the integer part: "007" stops at index 1 and fails the final comparison.
    if (text.at(i) == QLatin1Char('0'))
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    // Anything left over fails: "1.2.3" stops at the second point, index 3 of 5.
    return i == n;
}

} // namespace

QString quote(const QString &text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    QString out;
    // Enough when nothing needs an escape; otherwise the string grows.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hexDigits[c.unicode() >> 4]);
                out += QLatin1Char(hexDigits[c.unicode() & 0xF]);
            } else {
                // Characters beyond ASCII stay unescaped, and both halves of a surrogate pair pass
                // through in order.
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString value(const DBValue &value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return QStringLiteral("null");
    case DBValue::Kind::Bool:
    case DBValue::Kind::Int:
        return value.displayString();
    case DBValue::Kind::Double:
        // JSON has no NaN or infinity, so those travel as strings.
        return std::isfinite(value.doubleValue()) ? value.displayString() : quote(value.displayString());
    case DBValue::Kind::Decimal:
        // The decimal's own text is used, so no digit is lost through a double.
        return isNumberText(value.text()) ? value.text() : quote(value.text());
    case DBValue::Kind::Json:
        // Written bare because quoting would turn an object or array into a string.
        return value.text();
    case DBValue::Kind::Timestamp:
        // With its fraction, as the JSON export writes it: the grid's whole seconds are not the value.
        return quote(ExportValueText::timestampText(value.timestampValue()));
    case DBValue::Kind::String:
    case DBValue::Kind::Date:
    case DBValue::Kind::Uuid:
    case DBValue::Kind::Bytes:
    case DBValue::Kind::Unsupported:
        return quote(value.displayString());
    }
    // Each case above returns; a new kind needs its own case, since reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace pelidor::JSONValueText
