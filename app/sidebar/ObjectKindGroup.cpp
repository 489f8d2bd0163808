/*
 * Splits a flat list of database objects into the labelled groups of the object tree. A fixed
 * table pairs each label with the kinds it takes, and the table's order is the order of the
 * groups. For each entry the input is scanned, the matches are sorted by a collation key and then
 * copied into a group. A label without matches gives no group.
 */
#include "app/sidebar/ObjectKindGroup.h"

#include <QCollator>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace pelidor {

namespace {

struct GroupDefinition {
    QLatin1StringView label;
    // Does not own its elements: they live as long as the static table the list is written in.
    std::initializer_list<DatabaseObjectKind> kinds;
};

const std::array<GroupDefinition, 4> &groupDefinitions()
{
    static const std::array<GroupDefinition, 4> definitions{{
        {QLatin1StringView("Tables"), {DatabaseObjectKind::Table}},
        {QLatin1StringView("Views"), {DatabaseObjectKind::View, DatabaseObjectKind::MaterializedView}},
        {QLatin1StringView("Sequences"), {DatabaseObjectKind::Sequence}},
        {QLatin1StringView("Functions"), {DatabaseObjectKind::Function}},
    }};
    return definitions;
}

} // namespace

QList<ObjectKindGroup> ObjectKindGroup::group(const QList<DatabaseObject> &objects)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sort keys once per object: a schema may hold many thousands of objects. Folding the case
    // first keeps the comparison case-insensitive in every locale, the C locale included, whose
    // sort keys would otherwise keep case.
    struct Keyed {
        QCollatorSortKey key;
        // Points into the input list, which must stay unchanged until the group is filled.
        const DatabaseObject *object;
    };
    QList<ObjectKindGroup> groups;
    for (const GroupDefinition &definition : groupDefinitions()) {
        std::vector<Keyed> members;
        for (const DatabaseObject &object : objects) {
            if (std::find(definition.kinds.begin(), definition.kinds.end(), object.kind) != definition.kinds.end())
                members.push_back(Keyed{collator.sortKey(object.name.toCaseFolded()), &object});
        }
        if (members.empty())
            continue;
        // Needs the stable sort: "Total" and "total" fold to the same key and must stay in input
        // order.
        std::stable_sort(members.begin(), members.end(),
                         [](const Keyed &a, const Keyed &b) { return a.key.compare(b.key) < 0; });
        ObjectKindGroup group{QString(definition.label), {}};
        group.objects.reserve(qsizetype(members.size()));
        for (const Keyed &member : members)
            group.objects.append(*member.object);
        groups.append(std::move(group));
    }
    return groups;
}

} // namespace pelidor
