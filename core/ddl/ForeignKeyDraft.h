#pragma once

#include "core/ddl/DraftItemState.h"
#include "core/models/FKAction.h"
#include "core/models/ForeignKeyInfo.h"
#include "core/models/TableIdentifier.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pelidor {

// One foreign key of a table draft. Existing keys are kept or dropped, never altered: their
// fields are shown read-only, so an existing key is never reported as modified. `id` and
// `original` never change once the item is made.
struct ForeignKeyDraft {
    QUuid id{};
    std::optional<ForeignKeyInfo> original{}; // absent for a key added in the editor
    QString name{};                           // as typed; blank lets the server name a new key
    QStringList columns{};                    // local columns, in key order
    TableIdentifier referencedTable{};
    QStringList referencedColumns{}; // in the order of `columns`
    FKAction onDelete = FKAction::NoAction;
    FKAction onUpdate = FKAction::NoAction;
    bool isDropped = false;

    // The server's definition text stays inside `original`.
    static ForeignKeyDraft from(const ForeignKeyInfo &info);

    DraftItemState state() const;

    friend bool operator==(const ForeignKeyDraft &, const ForeignKeyDraft &) = default;
};

} // namespace pelidor
