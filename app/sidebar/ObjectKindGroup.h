#pragma once

#include "core/models/DatabaseObject.h"

#include <QList>
#include <QString>

namespace pelidor {

// One labelled group of a schema's objects in the object tree: "Tables", "Views" (views and
// materialized views together), "Sequences" or "Functions".
struct ObjectKindGroup {
    QString label;
    QList<DatabaseObject> objects;

    // The non-empty groups of one schema's objects, in that fixed order. Within a group the
    // objects are sorted by name, case-insensitively in the user's locale; names that compare
    // equal (overloads of one function) keep the order they came in.
    static QList<ObjectKindGroup> group(const QList<DatabaseObject> &objects);

    friend bool operator==(const ObjectKindGroup &, const ObjectKindGroup &) = default;
};

} // namespace pelidor
