#pragma once

#include "core/models/RGBAColor.h"

#include <QString>

#include <optional>

namespace pelidor::HexColor {

// Reads a connection's colour text: six (RRGGBB) or eight (RRGGBBAA) hexadecimal digits in
// either case, with one optional leading "#" and surrounding white space. None for anything
// else; the interface then falls back to its accent colour.
std::optional<RGBAColor> parse(const QString &text);

// "#RRGGBB" in upper case; alpha is not written.
QString format(const RGBAColor &color);

} // namespace pelidor::HexColor
