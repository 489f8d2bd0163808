/*
 * Flattens the per-schema lists of a loaded catalog into one list of objects.
 */
#include "core/workspace/DatabaseCatalog.h"

namespace pelidor {

QList<DatabaseObject> DatabaseCatalog::allObjects() const
{
    QList<DatabaseObject> all;
    for (const QList<DatabaseObject> &objects : objectsBySchema)
        all.append(objects);
    return all;
}

} // namespace pelidor
