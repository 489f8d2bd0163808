#pragma once

#include "core/externaltools/BackupFormat.h"

#include <QString>

namespace pelidor {

// The pg_dump switches the backup form offers. Combinations are not checked here: the form keeps
// data-only and schema-only apart, and both reach the command when both are on anyway.
struct BackupOptions {
    BackupFormat format = BackupFormat::Plain;
    bool dataOnly = false;
    bool schemaOnly = false;
    bool noOwner = false;
    bool cleanIfExists = false; // drop commands guarded by IF EXISTS
    QString customFlags;        // further arguments, split as a shell would

    friend bool operator==(const BackupOptions &, const BackupOptions &) = default;
};

} // namespace pelidor
