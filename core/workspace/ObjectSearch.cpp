#include "core/workspace/ObjectSearch.h"

#include "core/util/CodePointOrder.h"
#include "core/util/FuzzyMatch.h"

#include <algorithm>
#include <vector>

namespace pelidor::ObjectSearch {

QList<DatabaseObject> search(const DatabaseCatalog &catalog, const QList<SchemaInfo> &schemas, const QString &query)
{
    if (query.isEmpty())
        return {};

    struct Match {
        int score;
        const DatabaseObject *object;
    };
    std::vector<Match> matches;
    for (const SchemaInfo &schema : schemas) {
        const auto objects = catalog.objectsBySchema.constFind(schema.name);
        if (objects == catalog.objectsBySchema.cend())
            continue;
        for (const DatabaseObject &object : *objects) {
            if (const auto score = FuzzyMatch::score(query, object.name))
                matches.push_back({*score, &object});
        }
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return codePointLess(a.object->name, b.object->name);
    });

    QList<DatabaseObject> result;
    result.reserve(qsizetype(matches.size()));
    for (const Match &match : matches)
        result.append(*match.object);
    return result;
}

} // namespace pelidor::ObjectSearch
