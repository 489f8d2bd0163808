#include "core/importexport/CSVTypeInference.h"

#include "core/util/DecimalForm.h"
#include "core/importexport/ISOTimestampForm.h"
#include "core/importexport/ImportValueCheck.h"
#include "core/util/Trim.h"

#include <algorithm>

namespace pelidor::CSVTypeInference {

namespace {

// Whether every value reads back as written from the type: the rule the load applies to a
// column of the proposed type, so the proposal and the load agree on what a number is.
bool keepsAsWritten(const QStringList &values, const ImportValueCheck &check)
{
    return std::none_of(values.cbegin(), values.cend(), [&](const QString &v) { return check.misfit(v).has_value(); });
}

bool isBoolean(const QString &text)
{
    static const QStringList words{u"true"_qs, u"false"_qs, u"t"_qs, u"f"_qs, u"yes"_qs, u"no"_qs, u"y"_qs, u"n"_qs};
    return words.contains(text.toLower());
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

    // Numbers are judged as written, blanks included: a number type would not write a code back.
    static const ImportValueCheck bigintCheck(u"bigint"_qs, ImportValueCheck::Keep::Text);
    static const ImportValueCheck doubleCheck(u"double precision"_qs, ImportValueCheck::Keep::Text);
    static const ImportValueCheck numericCheck(u"numeric"_qs, ImportValueCheck::Keep::Text);
    if (keepsAsWritten(values, bigintCheck))
        return u"bigint"_qs;
    // More significant digits than a double gives back for every value (15) make it numeric,
    // even where this one value would survive.
    const auto fitsDouble = [](const QString &v) {
        const std::optional<DecimalForm> form = DecimalForm::read(v);
        return form && form->digits.size() <= 15;
    };
    if (std::all_of(values.cbegin(), values.cend(), fitsDouble) && keepsAsWritten(values, doubleCheck))
        return u"double precision"_qs;
    // The words the load takes as the type writes them ("NaN", "Infinity") make no column numeric.
    const auto isDecimal = [](const QString &v) { return DecimalForm::read(v).has_value(); };
    if (std::all_of(values.cbegin(), values.cend(), isDecimal) && keepsAsWritten(values, numericCheck))
        return u"numeric"_qs;
    if (all([](const QString &v) { return isBoolean(v); }))
        return u"boolean"_qs;
    static const ImportValueCheck uuidCheck(u"uuid"_qs, ImportValueCheck::Keep::Text);
    if (keepsAsWritten(values, uuidCheck))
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
