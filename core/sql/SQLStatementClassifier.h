#pragma once

#include "core/sql/SettingChange.h"
#include "core/sql/TransactionControl.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidor {
class SQLDialect;
}

// What the SQL editor needs to know about one statement before and after running it, read
// from its words alone (SQLStatementSplitter::scanWords: upper-cased, outside strings, quoted
// identifiers, dollar quotes and comments). No parsing. Every function takes the text of one
// statement as the splitter cuts it (leading comments allowed, no trailing ";"). Pure; any
// thread may call them.
namespace pelidor::SQLStatementClassifier {

// The first word, upper-cased; none for a text without words (empty or only comments).
std::optional<QString> leadingKeyword(const QString &statement);

// Whether the statement normally returns rows: it leads with SELECT, VALUES, TABLE, WITH, SHOW,
// EXPLAIN or FETCH.
bool normallyReturnsRows(const QString &statement);

// Whether the server shows a plan for the statement without running it (EXPLAIN takes it): it
// leads with SELECT, VALUES, TABLE, WITH, INSERT, UPDATE, DELETE, MERGE or EXECUTE. A FETCH,
// which also returns a table's rows, is not.
bool isExplainable(const QString &statement);

// Whether the statement may stand inside "SELECT * FROM (…)" to fetch further rows or one row:
// it leads with SELECT, VALUES or TABLE, or with WITH and changes no data.
bool isWrappable(const QString &statement);

// Whether the statement leaves data alone (a statement that does not asks for confirmation on a
// production connection). Empty texts, SET/SHOW, transaction control and plain queries are;
// EXPLAIN ANALYZE, a WITH holding INSERT/UPDATE/DELETE/MERGE, a query with INTO (it creates a
// table) and every other leading keyword are not.
bool isReadOnly(const QString &statement);

// What the statement does to the session's transaction, read as the server's grammar takes it:
// BEGIN [WORK | TRANSACTION] and START TRANSACTION begin; COMMIT/END [WORK | TRANSACTION]
// [AND [NO] CHAIN] commit and ROLLBACK/ABORT the same roll back; PREPARE TRANSACTION prepares.
// ROLLBACK [WORK | TRANSACTION] TO [SAVEPOINT], SAVEPOINT, RELEASE [SAVEPOINT] and
// COMMIT/ROLLBACK PREPARED (which cannot run inside a block) leave the block as it is. Comments,
// case and white space anywhere before or between the words do not matter.
TransactionControl transactionControl(const QString &statement);

// transactionControl's effect alone.
TransactionEffect transactionEffect(const QString &statement);

// The session settings the statement changes, read as the server's grammar takes it: SET
// [SESSION | LOCAL] name {TO | =} value[, …] or DEFAULT, SET NAMES, RESET name, RESET ALL, DISCARD
// ALL, and every set_config('name', value, …) call whose name is a literal (schema-qualified or
// not, its value cast or not) in a statement that runs it: not in one that only stores or plans
// it (CREATE VIEW, FUNCTION, PROCEDURE, RULE, TRIGGER or POLICY, PREPARE, EXPLAIN without
// ANALYZE). Comments, case, quoted identifiers, escape and Unicode escape strings anywhere. What
// changes a setting where the words do not show it (a function, a DO block) is not seen.
QList<SettingChange> settingChanges(const QString &statement);

// The statement wrapped to fetch `limit` rows after the first `offset`.
QString moreRowsSQL(const QString &statement, qint64 offset, qint64 limit, const SQLDialect &dialect);

// The statement wrapped to fetch the one row at `absoluteRow` (from 0) of its full result.
QString rowSQL(const QString &statement, qint64 absoluteRow, const SQLDialect &dialect);

} // namespace pelidor::SQLStatementClassifier
