#pragma once

#include <QString>

namespace pelidor {

// The text without leading and trailing horizontal space: the Unicode space separators and the
// tab. Line breaks are kept, so a value that ends in a line break stays visibly different.
QString trimmedHorizontally(const QString &text);

} // namespace pelidor
