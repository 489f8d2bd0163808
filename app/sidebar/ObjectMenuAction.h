#pragma once

namespace pelidor {

// What an item of an object row's context menu asks the object browser to do.
enum class ObjectMenuAction {
    OpenStructure,
    NewTable,
    EditDefinition,
    NewView,
    NewFunction,
    Truncate,
    Drop,
    ExportTable,
    ImportTable,
};

} // namespace pelidor
