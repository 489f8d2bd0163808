#pragma once

#include "core/models/DatabaseObject.h"
#include "core/models/SavedQueryNode.h"

#include <QString>

#include <variant>

namespace pelidor {

// One row of the quick-open panel: a catalog object or a saved query file.
struct OpenAnythingItem {
    std::variant<DatabaseObject, SavedQueryNode> value;

    const DatabaseObject *object() const { return std::get_if<DatabaseObject>(&value); }
    const SavedQueryNode *savedQuery() const { return std::get_if<SavedQueryNode>(&value); }

    // "schema.name" for an object, the file's name for a saved query.
    QString text() const;
    // The symbol the row shows for its kind.
    QString symbolName() const;

    friend bool operator==(const OpenAnythingItem &, const OpenAnythingItem &) = default;
};

} // namespace pelidor
