#include "core/models/ColumnValueForm.h"

#include "core/models/DBValueInput.h"
#include "core/util/ASCIIDigit.h"

#include <optional>

namespace pelidor::ColumnValueForm {

namespace {

// character(n): its values are padded with blanks to n, and compared without them.
bool isBlankPadded(const QString &typeName)
{
    const QString name = typeName.toLower();
    return name == QLatin1String("bpchar") || name == QLatin1String("character")
           || (name.startsWith(QLatin1String("character(")) && !name.endsWith(QLatin1String("[]")));
}

// A numeric's text as its number, "digits" e "exponent" with neither leading nor trailing zeros
// ("2", "2.0" and "20e-1" are all "2e0"); the server's words for NaN and the infinities in one
// spelling. None for a text that is not a number.
std::optional<QString> numberText(const QString &text)
{
    static constexpr struct {
        const char *spelling;
        const char *word;
    } words[] = {{"nan", "NaN"},       {"infinity", "Infinity"},   {"+infinity", "Infinity"}, {"inf", "Infinity"},
                 {"+inf", "Infinity"}, {"-infinity", "-Infinity"}, {"-inf", "-Infinity"}};
    for (const auto &word : words) {
        if (text.compare(QLatin1String(word.spelling), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(word.word);
    }
    const qsizetype size = text.size();
    qsizetype i = 0;
    const bool negative = i < size && text[i] == QLatin1Char('-');
    if (i < size && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    QString digits;
    qint64 exponent = 0;
    bool anyDigit = false, afterPoint = false;
    for (; i < size; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.') && !afterPoint) {
            afterPoint = true;
        } else if (isASCIIDigit(c)) {
            anyDigit = true;
            if (afterPoint)
                --exponent;
            if (!digits.isEmpty() || c != QLatin1Char('0'))
                digits.append(c);
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < size && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        const bool negativeExponent = i < size && text[i] == QLatin1Char('-');
        if (i < size && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            ++i;
        const qsizetype first = i;
        qint64 written = 0;
        for (; i < size && isASCIIDigit(text[i]) && i - first < 9; ++i)
            written = written * 10 + (text[i].unicode() - '0');
        if (i == first)
            return std::nullopt;
        exponent += negativeExponent ? -written : written;
    }
    if (i != size)
        return std::nullopt;
    while (digits.endsWith(QLatin1Char('0'))) {
        digits.chop(1);
        ++exponent;
    }
    if (digits.isEmpty())
        return QStringLiteral("0");
    return (negative ? QStringLiteral("-") : QString()) + digits + QLatin1Char('e') + QString::number(exponent);
}

} // namespace

DBValue stored(const DBValue &value, const QString &typeName)
{
    QString text;
    switch (value.kind()) {
    case DBValue::Kind::String:
        text = value.text();
        if (isBlankPadded(typeName)) {
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
        }
        break;
    case DBValue::Kind::Decimal:
    case DBValue::Kind::Date:
        text = value.text();
        break;
    case DBValue::Kind::Unsupported:
        if (!value.unsupportedText())
            return value;
        text = *value.unsupportedText();
        break;
    default:
        return value;
    }
    return DBValue::unsupported(QString(), std::move(text));
}

DBValue compared(const DBValue &value, const QString &typeName)
{
    if (value.kind() == DBValue::Kind::Double && value.doubleValue() == 0)
        return DBValue::floating(0.0);
    DBValue form = stored(value, typeName);
    if (form.kind() == DBValue::Kind::Unsupported && form.unsupportedText()
        && DBValueInput::family(typeName) == DBValueInput::Family::Decimal) {
        if (auto number = numberText(*form.unsupportedText()))
            return DBValue::unsupported(QString(), std::move(number));
    }
    return form;
}

} // namespace pelidor::ColumnValueForm
