#pragma once

#include "core/models/DBValue.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace pelidor {

// One new row staged for insertion, identified by an id of its own (it has no key yet).
struct StagedInsert {
    QUuid id{};
    // Column name to value. A column without an entry is left out of the INSERT, so the
    // server's default applies; a column mapped to NULL is inserted as NULL.
    QHash<QString, DBValue> values{};

    friend bool operator==(const StagedInsert &, const StagedInsert &) = default;
};

} // namespace pelidor
