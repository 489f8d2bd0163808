#include "core/models/ColumnValueForm.h"

namespace pelidor::ColumnValueForm {

namespace {

// character(n): its values are padded with blanks to n, and compared without them.
bool isBlankPadded(const QString &typeName)
{
    const QString name = typeName.toLower();
    return name == QLatin1String("bpchar") || name == QLatin1String("character")
           || (name.startsWith(QLatin1String("character(")) && !name.endsWith(QLatin1String("[]")));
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

} // namespace pelidor::ColumnValueForm
