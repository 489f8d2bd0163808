/*
 * Scores each name against one pattern prepared up front, keeps the score beside a copy of its
 * node for the sort, then moves the nodes out without their scores.
 */
#include "core/workspace/SavedQuerySearch.h"

#include "core/util/CodePointOrder.h"
#include "core/util/FuzzyMatch.h"

#include <algorithm>
#include <utility>

namespace pelidor::SavedQuerySearch {

QList<SavedQueryNode> rank(const QString &query, const QList<SavedQueryNode> &nodes)
{
    const FuzzyMatch::Pattern pattern(query);
    QList<std::pair<int, SavedQueryNode>> scored;
    // A score of 0 still counts as a match, because the test is whether the optional holds a
    // value.
    for (const SavedQueryNode &node : nodes)
        if (const std::optional<int> score = pattern.score(node.name))
            scored.append({*score, node});
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return codePointLess(a.second.name, b.second.name);
    });
    QList<SavedQueryNode> ranked;
    for (auto &[score, node] : scored)
        ranked.append(std::move(node));
    return ranked;
}

} // namespace pelidor::SavedQuerySearch
