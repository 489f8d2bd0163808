#pragma once

#include "core/externaltools/BackupFormat.h"

#include <QString>

namespace pelidor {

// The pg_dump switches the backup form offers. What the dump holds is one value, so "data only"
// and "schema only" can never reach a command together (pg_dump refuses the pair).
struct BackupOptions {
    enum class Content { SchemaAndData, DataOnly, SchemaOnly };

    BackupFormat format = BackupFormat::Plain;
    Content content = Content::SchemaAndData;
    bool noOwner = false;
    bool cleanIfExists = false; // drop commands guarded by IF EXISTS
    QString customFlags;        // further arguments, split as a shell would

    bool dataOnly() const { return content == Content::DataOnly; }
    bool schemaOnly() const { return content == Content::SchemaOnly; }
    // Switching one on switches the other off; switching one off changes nothing else.
    void setDataOnly(bool on) { setContent(Content::DataOnly, on); }
    void setSchemaOnly(bool on) { setContent(Content::SchemaOnly, on); }

    friend bool operator==(const BackupOptions &, const BackupOptions &) = default;

private:
    void setContent(Content only, bool on)
    {
        if (on)
            content = only;
        else if (content == only)
            content = Content::SchemaAndData;
    }
};

} // namespace pelidor
