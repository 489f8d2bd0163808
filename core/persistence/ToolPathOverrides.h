#pragma once

#include "core/persistence/ExternalTool.h"

#include <QHash>
#include <QString>

namespace pelidor {

class UserDefaults;

// The executable paths the user chose for the client programs, in place of the automatic
// search. A tool without an entry has no override.
struct ToolPathOverrides {
    QHash<ExternalTool, QString> paths;

    // "externalTools.<binary name>.path"
    static QString defaultsKey(ExternalTool tool);
    // Each tool whose key holds a non-empty text, taken as stored.
    static ToolPathOverrides load(const UserDefaults &defaults);

    friend bool operator==(const ToolPathOverrides &, const ToolPathOverrides &) = default;
};

} // namespace pelidor
