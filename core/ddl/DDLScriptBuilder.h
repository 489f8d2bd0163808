#pragma once

#include "core/ddl/ColumnDraft.h"
#include "core/ddl/ForeignKeyDraft.h"
#include "core/ddl/IndexDraft.h"
#include "core/ddl/TableDraft.h"
#include "core/driver/SQLDialect.h"
#include "core/models/TableIdentifier.h"

#include <QString>
#include <QStringList>

namespace pelidor {

// Turns a table draft into the DDL statements that make the database match it, and a statement
// list into the preview shown to the user. Pure text: it neither validates the draft (callers
// check TableDraft::validationError() first) nor talks to the database. Every name goes through
// the dialect; type names, defaults and USING expressions are written as typed. Statements carry
// no terminating semicolon.
namespace DDLScriptBuilder {

// The most statements one structure persist runs; the structure editor also stops adding items
// once a draft counts this many changes.
inline constexpr int maxStatements = 200;

// A table to be created (no `originalTable`): CREATE TABLE with the key, then its indexes, then
// its foreign keys. An existing table: ALTER TABLE, DROP INDEX and CREATE INDEX statements in a
// fixed order that names the table by its old name throughout and renames it last. A draft
// without changes gives none.
QStringList statements(const TableDraft &draft, const SQLDialect &dialect);

// "BEGIN;", each statement followed by ";", "COMMIT;", one per line, no final line break.
QString previewScript(const QStringList &statements);

// The quoted name, the type, " NOT NULL" for a column without NULLs and " DEFAULT " with the
// expression when it is not blank.
QString columnClause(const ColumnDraft &column, const SQLDialect &dialect);
// A blank name leaves the naming to the server.
QString createIndexStatement(const IndexDraft &index, const TableIdentifier &table, const SQLDialect &dialect);
// `table` is the already qualified name of the table that gets the key. A blank name leaves the
// naming to the server; NO ACTION writes no ON clause.
QString addForeignKeyStatement(const ForeignKeyDraft &key, const QString &table, const SQLDialect &dialect);

} // namespace DDLScriptBuilder

} // namespace pelidor
