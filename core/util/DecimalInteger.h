#pragma once

#include <QStringView>

#include <optional>

namespace pelidor {

// A decimal 64-bit integer: an optional "+" or "-", then one or more ASCII digits, nothing
// else. None when the text has another shape or the value does not fit.
std::optional<qint64> parseDecimalInteger(QStringView text);

} // namespace pelidor
