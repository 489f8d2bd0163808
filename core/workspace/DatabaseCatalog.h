#pragma once

#include "core/models/DatabaseObject.h"
#include "core/models/SchemaInfo.h"

#include <QHash>
#include <QList>
#include <QString>

namespace pelidor {

// The browsable content of one database as it was last loaded: its schemas and the objects of
// every schema whose objects were loaded. A plain value whose lists are shared between copies.
struct DatabaseCatalog {
    // Every schema the server listed, in its order, system schemas included whether or not
    // their objects were loaded.
    QList<SchemaInfo> schemas{};
    // The objects of each loaded schema in the order the connection returned them; a loaded
    // schema without objects maps to an empty list, a schema not loaded has no entry.
    QHash<QString, QList<DatabaseObject>> objectsBySchema{};
    // The system schemas' objects are in objectsBySchema.
    bool includesSystemObjects = false;

    // The objects stored under exactly that name; empty without an entry.
    QList<DatabaseObject> objects(const QString &schema) const { return objectsBySchema.value(schema); }
    // The objects of all loaded schemas, each schema's together and in stored order; the order
    // of the schemas is not defined.
    QList<DatabaseObject> allObjects() const;

    friend bool operator==(const DatabaseCatalog &, const DatabaseCatalog &) = default;
};

} // namespace pelidor
