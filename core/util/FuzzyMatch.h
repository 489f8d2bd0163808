#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pelidor::FuzzyMatch {

// Scores a typed pattern as a subsequence of a name, case-insensitively; none when the
// pattern's characters do not all occur in order. Consecutive matches count most, then
// matches at the start of a word (after a space, "-", "." or "_"), and a name that begins with
// the whole pattern earns a bonus. An empty pattern matches everything with 0.
std::optional<int> score(const QString &pattern, const QString &candidate);

// A pattern prepared once for scoring many names (a search over a catalog): what score() does,
// without lower-casing the pattern again for every name.
class Pattern
{
public:
    explicit Pattern(const QString &pattern);

    bool isEmpty() const { return m_scalars.isEmpty(); }
    std::optional<int> score(const QString &candidate) const;

private:
    QList<uint> m_scalars; // lower-cased
};

} // namespace pelidor::FuzzyMatch
