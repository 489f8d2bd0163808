/*
 * Fuzzy-matches object names schema by schema, gathering scores with pointers into the catalog,
 * then orders those light records and copies the objects last. The catalog must not change during
 * a call, because the records point into its lists.
 */
#include "core/workspace/ObjectSearch.h"

#include "core/util/CodePointOrder.h"
#include "core/util/FuzzyMatch.h"

#include <algorithm>
#include <vector>

namespace pelidor::ObjectSearch {

QList<DatabaseObject> search(const DatabaseCatalog &catalog, const QList<SchemaInfo> &schemas, const QString &query,
                             std::optional<qsizetype> limit)
{
    if (query.isEmpty())
        return {};

    struct Match {
        int score;
        const DatabaseObject *object;
        std::size_t found; // the order of finding, for equal names
    };
    const FuzzyMatch::Pattern pattern(query);
    std::vector<Match> matches;
    for (const SchemaInfo &schema : schemas) {
        const auto objects = catalog.objectsBySchema.constFind(schema.name);
        if (objects == catalog.objectsBySchema.cend())
            continue;
        for (const DatabaseObject &object : *objects) {
            // The optional is tested, not the number, so a score of 0 would still be a match. The
            // size is read before the push: the first match gets 0, the next 1.
            if (const auto score = pattern.score(object.name))
                matches.push_back({*score, &object, matches.size()});
        }
    }
    const auto before = [](const Match &a, const Match &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (codePointLess(a.object->name, b.object->name))
            return true;
        if (codePointLess(b.object->name, a.object->name))
            return false;
        return a.found < b.found;
    };
    // With five matches and a limit of 2, the best two are sorted to the front and the other three
    // erased. A negative limit is clamped to 0 and gives an empty result.
    if (limit && *limit < qsizetype(matches.size())) {
        const auto end = matches.begin() + std::max<qsizetype>(*limit, 0);
        std::partial_sort(matches.begin(), end, matches.end(), before);
        matches.erase(end, matches.end());
    } else {
        std::sort(matches.begin(), matches.end(), before);
    }

    QList<DatabaseObject> result;
    result.reserve(qsizetype(matches.size()));
    for (const Match &match : matches)
        result.append(*match.object);
    return result;
}

} // namespace pelidor::ObjectSearch
