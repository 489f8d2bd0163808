/*
 * Matches greedily from left to right in one pass over the lower-cased name, adding points as each
 * pattern character is met.
 */
#include "core/util/FuzzyMatch.h"

#include <algorithm>

namespace pelidor::FuzzyMatch {

std::optional<int> score(const QString &pattern, const QString &candidate)
{
    return Pattern(pattern).score(candidate);
}

// Compared as Unicode scalars, so a character outside the BMP is one step, not two.
Pattern::Pattern(const QString &pattern) : m_scalars(pattern.toLower().toUcs4()) {}

std::optional<int> Pattern::score(const QString &candidate) const
{
    if (m_scalars.isEmpty())
        return 0;

    const QList<uint> &p = m_scalars;
    const QList<uint> c = candidate.toLower().toUcs4();
    if (c.size() < p.size())
        return std::nullopt;

    int total = 0;
    qsizetype pi = 0;
    bool previousMatched = false;
    bool startsWord = true;
    for (const uint scalar : c) {
        if (pi < p.size() && scalar == p[pi]) {
            // For "ab", the name "a b" scores 2 + 2 = 4, while "ab" scores 2 + 3, plus 2 for the
            // prefix below, = 7.
            total += previousMatched ? 3 : startsWord ? 2 : 1;
            ++pi;
            previousMatched = true;
        } else {
            previousMatched = false;
        }
        startsWord = scalar == ' ' || scalar == '-' || scalar == '.' || scalar == '_';
    }
    if (pi < p.size())
        return std::nullopt;

    // Reads p.size() scalars from c, which the length check above guarantees are there.
    if (std::equal(p.begin(), p.end(), c.begin()))
        total += 2;
    return total;
}

} // namespace pelidor::FuzzyMatch
