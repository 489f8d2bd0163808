#pragma once

#include "core/models/DBValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// What a persist sends besides its statements, so that an UPDATE or DELETE that finds no row can
// tell a row another session changed from one an earlier statement of the same persist removed
// (an ON DELETE CASCADE, a trigger): before the statements, the rows they name are locked by
// their loaded keys, and no other session can then delete them or change their keys until the
// persist ends. Built by MutationSQLBuilder::rowGuards, run by MutationRun.
struct MutationRowGuards {
    struct Query {
        QString sql;
        QList<DBValue> parameters{};

        friend bool operator==(const Query &, const Query &) = default;
    };

    // Locks the rows of the statements in `locked` and returns, for each it finds, the index of
    // its statement. None when no statement needs it: only one after the first can find its row
    // gone through an earlier one.
    std::optional<Query> lock{};
    QList<qsizetype> locked{}; // statement indices, in order
    // By statement index, for each of `locked`: "SELECT 1 FROM t WHERE key = …", one row while a
    // row holds the statement's loaded key.
    QHash<qsizetype, Query> probes{};

    friend bool operator==(const MutationRowGuards &, const MutationRowGuards &) = default;
};

} // namespace pelidor
