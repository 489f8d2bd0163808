#pragma once

#include "core/models/DBValue.h"

#include <QList>
#include <QString>

namespace pelidor {

// What a persist sends besides its statements, so that each UPDATE and DELETE changes the row the
// user chose and no other, and a statement that finds its row changed can tell who changed it.
// Built by MutationSQLBuilder::rowGuards, run by MutationRun.
//
// Before the statements, `lock` finds the rows they name by their loaded keys and locks them (FOR
// NO KEY UPDATE): until the persist ends, no other session can delete them or change them. It
// reads each row's place (its tableoid and ctid), and each UPDATE and DELETE then runs narrowed to
// that place (MutationStatement::pinnedSql): it can change the row found and no other, never a
// row that a trigger, a rule or a foreign key's action of an earlier statement moved onto its key.
// A locked row that is no longer at its place was changed or removed by the persist's own
// statements: `follow` and `latest` tell which, and MutationStatement::atPlaceSql lands the
// change on the row where it now is.
struct MutationRowGuards {
    struct Query {
        QString sql;
        QList<DBValue> parameters{};

        friend bool operator==(const Query &, const Query &) = default;
    };

    // Each returns, for every row of `guarded` it finds: the index of its statement, the row's
    // tableoid (bigint) and ctid (text), the rows inserted and updated so far in this transaction
    // in the table, its children and its whole partition tree (bigint, bigint), whether the
    // table has row security (bool), the rows deleted so far (bigint), whether the server's counts
    // of them can be trusted when it keeps them (bool: no DO INSTEAD rule of the table, no function
    // of the database that names track_counts or, run as a superuser, sets a setting by a name it
    // builds), whether nothing but the statements themselves can write the table (bool: no
    // trigger, no rule, no foreign key's action that writes, no user function or operator reached
    // from a default, a check, a domain's check, an index or a policy), and whether nothing can
    // but them and the table's own foreign keys that only delete its rows (bool). `lock` locks the
    // rows; `read` only reads them, for a role the server refuses locks (no UPDATE privilege), and
    // to tell why the lock did not take a row.
    // Empty when nothing is guarded.
    Query lock{};
    Query read{};
    QList<qsizetype> guarded{}; // statement indices, in order

    // Parameters: its own (the table's name), then a place's tableoid and ctid, then the loaded
    // key's values. One row: whether a row is at that place (bool); whether `latest` may run
    // (bool: the server has it, and the role may read the place's table); whether rows of the
    // table can move between tables, being partitioned or a partition (bool); whether the server
    // counts the rows a transaction changes (bool); the rows inserted and updated so far, as
    // `lock` counts them (bigint, bigint); whether a row holds the key (bool); the rows deleted so
    // far (bigint).
    Query follow{};
    // Parameters: its own (the table's name). One row: whether the server counts the rows a
    // transaction changes (bool), the rows inserted, updated and deleted so far (bigint), and
    // whether the counts can be trusted and nothing else can write the table, as `lock` tells
    // (bool, bool).
    Query counts{};
    // Parameters: a place's tableoid and ctid. One row: the place (text) of the newest version of
    // the row once at that place, which is that place itself when the row was deleted, or moved to
    // another partition.
    QString latest{};

    friend bool operator==(const MutationRowGuards &, const MutationRowGuards &) = default;
};

} // namespace pelidor
