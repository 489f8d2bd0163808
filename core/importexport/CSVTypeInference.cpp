#include "core/importexport/CSVTypeInference.h"

#include "core/importexport/DecimalForm.h"
#include "core/importexport/ISOTimestampForm.h"
#include "core/importexport/ImportValueCheck.h"
#include "core/util/ASCIIDigit.h"
#include "core/util/CLocaleDouble.h"
#include "core/util/DecimalInteger.h"
#include "core/util/HexDigit.h"
#include "core/util/Trim.h"

#include <algorithm>

namespace pelidor::CSVTypeInference {

namespace {

bool isInteger(QStringView text)
{
    return !text.isEmpty() && parseDecimalInteger(text).has_value();
}

bool isDouble(QStringView text)
{
    return parseCLocaleDouble(text) && std::any_of(text.begin(), text.end(), isASCIIDigit);
}

// A decimal number that a double does not hold as written: more significant digits than a
// double keeps for every value (15), or one that the load would refuse for the double it
// becomes (beyond its range, or rounded there).
bool needsNumeric(const QString &text)
{
    static const ImportValueCheck doubleCheck(u"double precision"_qs);
    const std::optional<DecimalForm> form = DecimalForm::read(text);
    return form && (form->digits.size() > 15 || doubleCheck.misfit(text));
}

// A number whose integer digits start with a zero that is not alone ("0011", "-007", "00.5"):
// a code (a postal code, an account number, a bit string) whose zeros a number type drops.
bool hasLeadingZero(QStringView text)
{
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        text = text.sliced(1);
    return text.size() >= 2 && text[0] == QLatin1Char('0') && isASCIIDigit(text[1]);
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

    // A number type would not read a code back as written: such a column is text.
    const bool numbersAsWritten = std::none_of(trimmed.cbegin(), trimmed.cend(), hasLeadingZero);
    if (numbersAsWritten && all([](const QString &v) { return isInteger(v); }))
        return u"bigint"_qs;
    if (numbersAsWritten && all([](const QString &v) { return isDouble(v); })) {
        if (std::none_of(trimmed.cbegin(), trimmed.cend(), needsNumeric))
            return u"double precision"_qs;
        // numeric keeps every digit where a double would round; it reads no hexadecimal form.
        return all([](const QString &v) { return DecimalForm::read(v).has_value(); }) ? u"numeric"_qs : u"text"_qs;
    }
    if (all([](const QString &v) { return isBoolean(v); }))
        return u"boolean"_qs;
    if (all([](const QString &v) { return isUUID(v); }))
        return u"uuid"_qs;
    if (all([](const QString &v) { return ISOTimestampForm::isDate(v); }))
        return u"date"_qs;
    bool anyZone = false;
    const bool allTimestamps = all([&](const QString &v) {
        const std::optional<ISOTimestampForm> form = ISOTimestampForm::read(v);
        anyZone = anyZone || (form && form->hasZone);
        return form && form->isCompact;
    });
    if (allTimestamps) {
        // Text where no timestamp keeps every digit of a second: the load would refuse them.
        static const ImportValueCheck timestampCheck(u"timestamp"_qs);
        static const ImportValueCheck withZoneCheck(u"timestamp with time zone"_qs);
        const ImportValueCheck &check = anyZone ? withZoneCheck : timestampCheck;
        if (std::any_of(trimmed.cbegin(), trimmed.cend(), [&](const QString &v) { return check.misfit(v).has_value(); }))
            return u"text"_qs;
        return anyZone ? u"timestamp with time zone"_qs : u"timestamp"_qs;
    }
    return u"text"_qs;
}

} // namespace pelidor::CSVTypeInference
