#include "core/models/ColumnValueForm.h"

#include "core/models/DBValueInput.h"
#include "core/util/DecimalForm.h"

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

// A numeric's text as its number: its significant digits and exponent (DecimalForm), so "2",
// "2.0" and "20e-1" read alike, and every zero as "0"; the server's words for NaN and the
// infinities in one spelling. None for a text that is not a number.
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
    const std::optional<DecimalForm> number = DecimalForm::read(text);
    if (!number)
        return std::nullopt;
    if (number->isZero())
        return QStringLiteral("0");
    return (number->isNegative ? QStringLiteral("-") : QString()) + QString::fromStdString(number->digits)
           + QLatin1Char('e') + QString::number(number->exponent);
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
