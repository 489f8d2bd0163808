/*
 * Reads decimal text in one pass into a sign, significant digits and a power of ten, with one
 * template serving both UTF-16 and byte input. Text left over after the number makes the whole
 * read fail.
 */
#include "core/util/DecimalForm.h"

#include <algorithm>

namespace pelidor {

namespace {

// Far beyond any exponent a type can hold, and far from overflowing when digit counts are added.
constexpr qint64 exponentBound = qint64(1) << 40;

template <typename Char>
bool isDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

template <typename Char>
std::optional<DecimalForm> readForm(const Char *c, const Char *const end)
{
    DecimalForm form;
    if (c != end && (*c == Char('+') || *c == Char('-'))) {
        form.isNegative = *c == Char('-');
        ++c;
    }
    qsizetype mantissaDigits = 0;
    qint64 pointPosition = 0; // digits before the point, leading zeros included
    qsizetype pendingZeros = 0;
    bool seenPoint = false;
    for (; c != end; ++c) {
        if (*c == Char('.') && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!isDigit(*c))
            break;
        ++mantissaDigits;
        if (!seenPoint)
            ++pointPosition;
        if (*c == Char('0')) {
            // In "0.05" the first zero brings pointPosition back to 0 and the second takes it to
            // -1, giving 0.5 × 10^-1.
            if (form.digits.empty())
                --pointPosition; // a leading zero moves the first significant digit
            else
                ++pendingZeros; // significant only when a non-zero digit follows
            continue;
        }
        // In "1050" the inner zero is written out here, while the last stays pending and is
        // dropped; pointPosition 4 still keeps the scale.
        form.digits.append(std::size_t(pendingZeros), '0');
        pendingZeros = 0;
        form.digits.push_back(char(*c));
    }
    // Refuses "", "-" and "." but lets "5." and ".5" through.
    if (mantissaDigits == 0)
        return std::nullopt;
    qint64 exponent = 0;
    if (c != end && (*c == Char('e') || *c == Char('E'))) {
        ++c;
        bool negative = false;
        if (c != end && (*c == Char('+') || *c == Char('-'))) {
            negative = *c == Char('-');
            ++c;
        }
        if (c == end || !isDigit(*c))
            return std::nullopt;
        // Clamping at each step keeps the next multiplication by ten within qint64, while the loop
        // still consumes every digit.
        for (; c != end && isDigit(*c); ++c)
            exponent = std::min(exponent * 10 + (*c - Char('0')), exponentBound);
        if (negative)
            exponent = -exponent;
    }
    if (c != end)
        return std::nullopt;
    // Zero always gets exponent 0, so "0.00" and "0e9" give the same form.
    form.exponent = form.isZero() ? 0 : pointPosition + exponent;
    return form;
}

} // namespace

std::optional<DecimalForm> DecimalForm::read(QStringView text)
{
    return readForm(text.utf16(), text.utf16() + text.size());
}

std::optional<DecimalForm> DecimalForm::read(std::string_view text)
{
    return readForm(text.data(), text.data() + text.size());
}

qint64 DecimalForm::fractionDigits() const
{
    // 1.5 has two digits and exponent 1, so one; 1500 has digits 15 and exponent 4, so none.
    return std::max<qint64>(0, qint64(digits.size()) - exponent);
}

} // namespace pelidor
