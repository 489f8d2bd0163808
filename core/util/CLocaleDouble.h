#pragma once

#include <QStringView>

#include <optional>

namespace pelidor {

// The whole text read by the C library's strtod in the C locale (decimal, exponent and
// hexadecimal forms, the words for infinity and not-a-number in any case), whatever the user's
// locale. None when strtod would leave any of it unread, or when the text is empty or starts
// with white space (which strtod itself would skip).
std::optional<double> parseCLocaleDouble(QStringView text);

} // namespace pelidor
