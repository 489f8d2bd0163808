#pragma once

namespace pelidor {

// What an item of a schema row's context menu asks the object browser to do.
enum class SchemaMenuAction {
    NewSQLScript,
    NewTable,
    NewView,
    NewFunction,
    ExportTables,
};

} // namespace pelidor
