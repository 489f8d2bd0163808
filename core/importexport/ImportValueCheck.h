#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelidor {

// Whether a column of a table that an import creates keeps a field as it is written. The server
// takes many values that its type cannot hold exactly and changes them without a word: it rounds
// a number to a double or real, to a numeric's scale, a fraction of a second to the type's
// precision, and drops a time of day from a date or a time zone from a timestamp. Such a value
// is refused instead, with a type that holds it, so that no value is changed silently.
//
// Made once per column from its type name as the user may type it ("double precision",
// "float8", "numeric(10,2)", "timestamp(3)" …). Values in forms that are not judged here
// (hexadecimal numbers, words, dates in words) pass; the type's own input reads or refuses them.
class ImportValueCheck
{
public:
    explicit ImportValueCheck(const QString &typeName);

    // Whether any value of the type is judged; a type that is not is taken as it is.
    bool judges() const { return m_kind != Kind::None; }

    // Why the column would not keep the text (blanks at either end aside) as written, naming a
    // type that holds it; none when it keeps it.
    std::optional<QString> misfit(const QString &text) const;

private:
    enum class Kind {
        None,
        SmallInt,
        Integer,
        BigInt,
        Real,
        Double,
        Numeric,
        Timestamp,
        TimestampWithZone,
        Date,
    };

    std::optional<QString> integerMisfit(const QString &text, const QString &value) const;
    std::optional<QString> floatingMisfit(const QString &text, const QString &value) const;
    std::optional<QString> numericMisfit(const QString &text, const QString &value) const;
    std::optional<QString> timestampMisfit(const QString &text, const QString &value) const;

    QString m_typeName;
    Kind m_kind = Kind::None;
    // numeric(p, s): s; timestamp(p): p (6 without).
    int m_digits = 0;
};

} // namespace pelidor
