#pragma once

#include "core/driver/MutationRowGuards.h"
#include "core/driver/SQLDialect.h"
#include "core/driver/StagedEditSet.h"
#include "core/models/MutationStatement.h"
#include "core/models/TableIdentifier.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// Turns staged edits into the statements that persist them, and those into a preview script.
//
// Statements run in the order the rows were first staged (StagedEditSet::inStagingOrder), one
// per row, as psql would run them typed in that order: what works in that order is written so,
// and where that order fails on the server, the server's error says why. One exception: a row
// that takes a key (a key change, or a new row naming its key) which a row staged after it still
// holds and frees (by its deletion, or a key change moving it away) runs right after that row,
// keys told the same by their ColumnValueForm::compared forms ("2.0" typed takes the numeric key
// 2). Staged in that order, the key would be taken twice for certain; so a chain (1 to 2, 2 to 3)
// runs from its free end and a move into a deleted row's key after the deletion, in whatever
// order they were staged. Within an UPDATE or INSERT the columns are ordered by name. Every
// statement ends with " RETURNING 1", so the number of rows it returns is the number it changed.
//
// No statement can be redirected by an earlier one: every UPDATE and DELETE, which name their
// row by its loaded key, also require that key to be none that an earlier statement gave a row
// (a key change's new key, a new row's key): `AND key NOT IN (…)`. A row another session moved
// or deleted is then "no row", never the row this persist moved or inserted onto its key. The
// list leaves out the keys that differ from the row's for certain: integers, booleans, UUIDs,
// bytes, and the values of `formComparedColumns` (ColumnInfo::comparesByForm: numerics, texts
// under a deterministic collation) whose compared forms differ. With such keys it holds only keys
// the same as the row's; with others (a citext, a nondeterministic collation, a timestamp) it
// grows with the statements before it that take keys, so a thousand staged rows cost at most
// half a million listed keys.
//
// Values are always bound. A placeholder is cast to its column's declared type when
// `columnTypes` knows the column (a column it lacks gets a bare placeholder). Key values are
// always compared with "=": a NULL key matches nothing, which the single-row check reports.
namespace MutationSQLBuilder {

// `pkColumns` are paired with each key's values by position, stopping at the shorter list.
// Needs a table with a primary key: with no key columns a DELETE or UPDATE has no condition.
QList<MutationStatement> statements(const StagedEditSet &edits, const TableIdentifier &table,
                                    const QStringList &pkColumns, const QHash<QString, QString> &columnTypes,
                                    const SQLDialect &dialect, const QSet<QString> &formComparedColumns = {});

// The locks and reads that keep each UPDATE and DELETE of a persist of `statements` on the row
// the user chose (MutationRowGuards); the arguments are those the statements were built with.
// Nothing is guarded when `columnTypes` lacks a key column; a key holding NULL names no row and is
// not guarded. PostgreSQL's: it reads rows' places (tableoid, ctid) and the server's counts of the
// rows a transaction changed.
MutationRowGuards rowGuards(const QList<MutationStatement> &statements, const TableIdentifier &table,
                            const QStringList &pkColumns, const QHash<QString, QString> &columnTypes,
                            const SQLDialect &dialect);

// "BEGIN;", each preview followed by ";", "COMMIT;", one per line, no final line feed. For
// display only; the callers send the transaction commands themselves.
QString previewScript(const QList<MutationStatement> &statements);

// Throws the driver's DBError (stage SQL) when staged key changes go round in a circle (1 to 2
// and 2 to 1, as far as the program can tell the keys the same): no order of single-row
// updates writes them, each would take a key another row still holds. A persist checks with it
// before it sends anything. The arguments are those of `statements`, but the table and dialect.
void refuseKeyCycles(const StagedEditSet &edits, const QStringList &pkColumns,
                     const QHash<QString, QString> &columnTypes);

// What a persist that stopped at `statements[failed]` tells the user: "Nothing was saved: " the
// statement's edit in words " failed (change 2 of 3).", then on a line of its own `error`, the
// failure as the driver or the row check told it.
QString failureText(const QList<MutationStatement> &statements, qsizetype failed, const QString &error);

// What a persist tells when its COMMIT failed: "Nothing was saved: the changes ran, but committing
// them failed." when the server `refused` it (a deferred check, a serialization failure), else
// that whether they were saved is not known; then `error` on a line of its own.
QString commitFailureText(bool refused, const QString &error);

// What a persist tells when `statements[index]`, an UPDATE or DELETE, changed no row or several:
// that an earlier statement of it gave another row the key this one names, when the program can
// tell ("change 1 (…) gave the key it names to another row — nothing was persisted"), else that
// "a row changed on the server since it was loaded — nothing was persisted".
QString rowCheckFailure(const QList<MutationStatement> &statements, qsizetype index);

// What a persist tells when `statements[index]`, an UPDATE or DELETE, finds its row gone and
// another row holding the key it names, given it by `statements[by]`, an earlier one, or by an
// earlier change unnamed when `by` is none.
QString keyGivenFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by);

// What a persist tells when an UPDATE or DELETE names a key that more than one row holds (a
// table and a table inheriting from it, a unique check deferred to the commit).
QString sharedKeyFailure();

// What a persist tells when its statements, run by their keys alone for a role that may not read
// the rows' places, changed more rows of the table than they returned: one of them may have moved
// a row onto a later one's key.
QString unverifiedFailure();

// What a persist tells when `statements[index]`, an UPDATE or DELETE whose row was locked before
// the statements ran, finds it deleted: `statements[by]`, an earlier one, removed it ("change 1
// (deleting the row with id "1") had already removed that row, through a foreign key's ON DELETE
// CASCADE or a trigger — nothing was persisted"); an earlier change unnamed when `by` is none.
QString rowRemovedFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by);

// The same, where the row left its place through an earlier statement, but the server cannot
// tell whether it was removed or moved (to another partition, or without the means to follow it).
QString rowLostFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by);

// The same, where the row was deleted but a trigger or a rule inserted rows into the table since
// the statements began, one of which may be that row again (deleted and inserted anew).
QString rowReinsertedFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by);

// What a persist tells when it cannot tell whether each change reached the row chosen because the
// server's counts of the rows a transaction changes are missing (`trackCountsOff`) or cannot be
// trusted (a DO INSTEAD rule, a function that may set track_counts), while a trigger, a rule, a
// foreign key's action or a function of the table may write its rows.
QString uncountedFailure(bool trackCountsOff);

// What a persist tells when `statements[index]`, run for a role that may not lock the rows it
// changes, finds its row gone from its place while an earlier statement's trigger, rule or foreign
// key's action may have moved it: `statements[by]`, or an earlier change unnamed when `by` is none.
QString unlockedMoveFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by);

// What a persist tells when an UPDATE or DELETE whose row was found changed nothing although the
// row is there: a trigger, a rule or a row security policy passed the row over.
QString rowPassedOverFailure();

// The same, where the row security policies of the table let the role read the row but not lock
// it: they keep it from changing the row.
QString rowSecurityFailure();

// What a persist tells when its lock of the rows it changes waited on another session's lock
// until the wait timed out, or until the server ended it with the error `endedBy` (a deadlock,
// lock_timeout).
QString lockWaitFailure(const std::optional<QString> &endedBy);

// Throws the driver's DBError (stage SQL) for the first text parameter holding U+0000, which a
// PostgreSQL text value cannot hold. A persist checks its whole batch with it before it sends
// anything, so such a value stops it with nothing written.
void refuseNulCharacters(const QList<MutationStatement> &statements);

} // namespace MutationSQLBuilder

} // namespace pelidor
