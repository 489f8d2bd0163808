#pragma once

#include <QString>

#include <optional>

namespace pelidor::FuzzyMatch {

// Scores a typed pattern as a subsequence of a name, case-insensitively; none when the
// pattern's characters do not all occur in order. Consecutive matches count most, then
// matches at the start of a word (after a space, "-", "." or "_"), and a name that begins with
// the whole pattern earns a bonus. An empty pattern matches everything with 0.
std::optional<int> score(const QString &pattern, const QString &candidate);

} // namespace pelidor::FuzzyMatch
