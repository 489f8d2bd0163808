#pragma once

#include "core/driver/SQLDialect.h"
#include "core/driver/StagedEditSet.h"
#include "core/models/MutationStatement.h"
#include "core/models/TableIdentifier.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelidor {

// Turns staged edits into the statements that persist them, and those into a preview script.
//
// Statements come in a fixed order: every DELETE, then every UPDATE that keeps its row's key,
// each kind ordered by the key's sort key as text; then every UPDATE that changes a key column,
// a change that takes the key another leaves after that one (keys told the same by their
// ColumnValueForm::compared forms, so "2.0" typed takes the numeric key 2), the rest by sort
// key; then every INSERT in staging order. Within an UPDATE or INSERT the columns are ordered by
// name. Every statement ends with " RETURNING 1", so the number of rows it returns is the number
// it changed.
//
// No statement can be redirected by an earlier one: only key changes move rows onto keys, they
// come after every other statement that names a row, and each of them also requires its row's
// key to be none that an earlier key change wrote (`AND key NOT IN (…)`). A row another session
// moved away is then "no row", never the row this persist moved onto its key. The list leaves
// out the keys that differ from the row's for certain (integers, booleans, UUIDs, bytes): with
// such keys it is empty, else it grows with the changes before it, so a thousand key changes of
// text cost a thousand lists of up to a thousand keys.
//
// Values are always bound. A placeholder is cast to its column's declared type when
// `columnTypes` knows the column (a column it lacks gets a bare placeholder). Key values are
// always compared with "=": a NULL key matches nothing, which the single-row check reports.
namespace MutationSQLBuilder {

// `pkColumns` are paired with each key's values by position, stopping at the shorter list.
// Needs a table with a primary key: with no key columns a DELETE or UPDATE has no condition.
QList<MutationStatement> statements(const StagedEditSet &edits, const TableIdentifier &table,
                                    const QStringList &pkColumns, const QHash<QString, QString> &columnTypes,
                                    const SQLDialect &dialect);

// "BEGIN;", each preview followed by ";", "COMMIT;", one per line, no final line feed. For
// display only; the callers send the transaction commands themselves.
QString previewScript(const QList<MutationStatement> &statements);

// Throws the driver's DBError (stage SQL) when staged key changes go round in a circle (1 to 2
// and 2 to 1, as far as the program can tell the keys the same): no order of single-row
// updates writes them, each would take a key another row still holds. A persist checks with it
// before it sends anything. The arguments are those of `statements`, but the table.
void refuseKeyCycles(const StagedEditSet &edits, const QStringList &pkColumns,
                     const QHash<QString, QString> &columnTypes, const SQLDialect &dialect);

// Throws the driver's DBError (stage SQL) for the first text parameter holding U+0000, which a
// PostgreSQL text value cannot hold. A persist checks its whole batch with it before it sends
// anything, so such a value stops it with nothing written.
void refuseNulCharacters(const QList<MutationStatement> &statements);

} // namespace MutationSQLBuilder

} // namespace pelidor
