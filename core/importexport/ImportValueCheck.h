#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelidor {

// Whether a column of a table that an import creates keeps a field as it is written. The server
// takes many values that its type cannot hold exactly and changes them without a word: it rounds
// a number to a double or real, to a numeric's scale, a fraction of a second to the type's
// precision, and drops a time of day from a date or a time zone from a timestamp or a time. Such
// a value is refused instead, with a type that holds it, so that no value is changed silently.
//
// Made once per column from its type name as the user may type it ("double precision",
// "float8", "numeric(10,2)", "timestamp(3)", "time", "interval second(3)" …). Numbers in forms
// that are not judged here (hexadecimal numbers, words) pass: the type's own input reads them
// exactly or refuses them. A date, time, timestamp or interval is judged only in the forms that
// ISOTimestampForm and IntervalForm read, and in the server's special words: "infinity",
// "-infinity", "epoch" and "allballs" stand for one value each and pass, while "now", "today",
// "tomorrow" and "yesterday", which the server takes from its clock, are refused. Any other is
// refused as one that cannot be checked, since the server might drop a zone or round a fraction
// in it. A second of 60, which the server moves to the next minute, is refused too.
//
// A type proposed from a sample of the file keeps more: the field's text. The sample may have
// missed a code further on ("01234", "+4915123456789", "0x10"), which a number type would read
// and write back otherwise; such a column takes only numbers written as the type writes them.
class ImportValueCheck
{
public:
    // What the column keeps of each field.
    enum class Keep {
        // Its value, as the server reads it: a type the user chose, which reads "1.50", "+5" or
        // "007" as the number they name.
        Value,
        // Its text: a number type also refuses a number it would write back otherwise (blanks
        // around it, a plus sign, a zero before another integer digit, a negative zero where
        // the type has none, any form but the decimal one with an optional exponent or, for a
        // double, real or numeric, the words it writes: "NaN", "Infinity", "-Infinity"), uuid
        // any form but the one it writes (in either case), a date anything but a date alone, and
        // a timestamp any form but the compact one its proposal takes (ISOTimestampForm), so the
        // column is text where the file holds codes.
        Text,
    };

    explicit ImportValueCheck(const QString &typeName, Keep keep = Keep::Value);

    // Whether any value of the type is judged; a type that is not is taken as it is.
    bool judges() const
    {
        return m_kind != Kind::None
               && ((m_kind != Kind::UnboundedNumeric && m_kind != Kind::UUID) || m_keep == Keep::Text);
    }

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
        // numeric without a precision, which keeps every digit.
        UnboundedNumeric,
        // Judged only as proposed: its value is kept whatever the form.
        UUID,
        Timestamp,
        TimestampWithZone,
        Date,
        Time,
        TimeWithZone,
        Interval,
        // An interval whose fields leave out seconds ("interval day"): it drops the smaller
        // fields, which no value is read for.
        IntervalWithoutSeconds,
    };

    std::optional<QString> writtenNumberMisfit(const QString &text, const QString &value) const;
    std::optional<QString> integerMisfit(const QString &text, const QString &value) const;
    std::optional<QString> floatingMisfit(const QString &text, const QString &value) const;
    std::optional<QString> numericMisfit(const QString &text, const QString &value) const;
    std::optional<QString> temporalMisfit(const QString &text, const QString &value) const;
    std::optional<QString> fractionMisfit(const QString &text, qsizetype fractionDigits) const;
    const char *temporalHolder(qsizetype fractionDigits, bool withZone) const;

    QString m_typeName;
    Kind m_kind = Kind::None;
    Keep m_keep = Keep::Value;
    // numeric(p, s): s; timestamp(p), time(p), interval(p): p (6 without, and at most).
    int m_digits = 0;
};

} // namespace pelidor
