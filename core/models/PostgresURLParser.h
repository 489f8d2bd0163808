#pragma once

#include "core/models/ParsedPostgresURL.h"

#include <QString>

#include <optional>

namespace pelidor::PostgresURLParser {

// Reads a pasted "postgres://" or "postgresql://" URL (scheme in any letter case, surrounding
// white space ignored). None for anything that is not such a URL with a host; text that
// RFC 3986 does not allow (an unencoded space, a bad percent escape) is refused, not repaired.
std::optional<ParsedPostgresURL> parse(const QString &text);

} // namespace pelidor::PostgresURLParser
