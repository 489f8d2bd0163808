#pragma once

#include "core/ddl/DraftItemState.h"
#include "core/models/ColumnInfo.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// One column of a table draft. `id` and `original` never change once the item is made; the
// other fields are what the editor shows and edits.
struct ColumnDraft {
    QUuid id{};
    std::optional<ColumnInfo> original{}; // absent for a column added in the editor
    QString name{};                       // as typed
    QString typeName{};                   // free text: a type with its modifiers
    bool isNullable = true;
    std::optional<QString> defaultExpression{}; // SQL text; absent for none
    QString usingExpression{};                  // the conversion of a type change; empty for none
    bool isDropped = false;                     // staged drop of an existing column

    // A fresh item over an introspected column, its fields copied.
    static ColumnDraft from(const ColumnInfo &info);

    // The conversion expression is not compared: it only matters together with a type change.
    DraftItemState state() const;

    friend bool operator==(const ColumnDraft &, const ColumnDraft &) = default;
};

} // namespace pelidor
