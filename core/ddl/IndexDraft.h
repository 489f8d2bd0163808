#pragma once

#include "core/ddl/DraftItemState.h"
#include "core/models/IndexInfo.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pelidor {

// One index of a table draft. `id` and `original` never change once the item is made.
struct IndexDraft {
    QUuid id{};
    std::optional<IndexInfo> original{}; // absent for an index added in the editor
    QString name{};                      // as typed; blank lets the server name a new index
    QStringList columns{};               // column names in index order
    bool isUnique = false;
    bool isDropped = false;

    static IndexDraft from(const IndexInfo &info);

    DraftItemState state() const;
    // An existing index whose fields differ from the loaded ones (dropped or not): it is
    // dropped and created again under its new definition.
    bool isChanged() const;
    // False for an existing index that the catalog could not describe as a plain column list
    // (expressions, a predicate, INCLUDE columns, another access method): such an index can
    // only be dropped.
    bool isFieldEditable() const;

    friend bool operator==(const IndexDraft &, const IndexDraft &) = default;
};

} // namespace pelidor
