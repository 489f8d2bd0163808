#pragma once

#include "app/base/SQLEditorActions.h"
#include "app/base/StructureEditActions.h"
#include "app/base/TableEditActions.h"

#include <concepts>
#include <optional>

namespace pelidor {

// The types of record a tab publishes for its window's commands.
template <typename Record>
concept FocusedRecord = std::same_as<Record, SQLEditorActions> || std::same_as<
    Record, TableEditActions> || std::same_as<Record, StructureEditActions>;

// The records of a window's active tab, one of each kind at most: an SQL tab's editor actions, a
// table tab's edit actions, a structure editor's actions.
struct FocusedRecords {
    std::optional<SQLEditorActions> sqlEditor;
    std::optional<TableEditActions> tableEdit;
    std::optional<StructureEditActions> structureEdit;

    // Where records of a type are kept.
    template <FocusedRecord Record>
    static constexpr std::optional<Record> FocusedRecords::*member()
    {
        if constexpr (std::same_as<Record, SQLEditorActions>)
            return &FocusedRecords::sqlEditor;
        else if constexpr (std::same_as<Record, TableEditActions>)
            return &FocusedRecords::tableEdit;
        else
            return &FocusedRecords::structureEdit;
    }
};

} // namespace pelidor
