#pragma once

#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace pelidor {

// A number written the way numeric reads it: an optional sign, digits with an optional
// fraction, an optional exponent; no hexadecimal forms and no words. Its value is
// ±0.<digits> × 10^exponent, so two texts of one value ("1.50", "15e-1") read alike.
struct DecimalForm {
    bool isNegative = false;
    // From the first non-zero digit to the last: the significant digits; empty for zero.
    std::string digits;
    // Saturates far beyond any type's range: a text's exponent may have any number of digits.
    qint64 exponent = 0;

    static std::optional<DecimalForm> read(QStringView text);
    static std::optional<DecimalForm> read(std::string_view text);

    bool isZero() const { return digits.empty(); }
    // The digits after the decimal point, trailing zeros left out.
    qint64 fractionDigits() const;

    // The same value; zero equals zero whatever its sign.
    friend bool operator==(const DecimalForm &a, const DecimalForm &b)
    {
        if (a.isZero() || b.isZero())
            return a.isZero() == b.isZero();
        return a.isNegative == b.isNegative && a.exponent == b.exponent && a.digits == b.digits;
    }
};

} // namespace pelidor
