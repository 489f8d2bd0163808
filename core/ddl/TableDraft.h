#pragma once

#include "core/ddl/ColumnDraft.h"
#include "core/ddl/ForeignKeyDraft.h"
#include "core/ddl/IndexDraft.h"
#include "core/models/TableInfo.h"
#include "core/models/TableIdentifier.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pelidor {

// The working copy of one table's structure: what the structure editor edits and what
// DDLScriptBuilder turns into DDL. A plain value: copies are independent and compare
// memberwise, item ids included.
//
// A draft describes either an existing table (made from its TableInfo: `originalTable` is set
// and every loaded item keeps its introspected value), or a table that does not exist yet.
// `originalTable`, `originalPrimaryKeyName`, `originalPrimaryKeyColumns` and `schema` never
// change after construction. Dropped existing items stay in their lists, flagged; dropping an
// item made in the editor removes it.
//
// Names are checked and compared after trimming horizontal space at both ends, but written into
// DDL as typed.
struct TableDraft {
    std::optional<TableIdentifier> originalTable{};  // absent for a table to be created
    std::optional<QString> originalPrimaryKeyName{}; // absent without a key, or when unknown
    QStringList originalPrimaryKeyColumns{};
    QString schema{};
    QString name{}; // as typed
    QList<ColumnDraft> columns{};
    QList<QUuid> primaryKeyColumnIDs{}; // the new key's columns, in key order
    QList<IndexDraft> indexes{};
    QList<ForeignKeyDraft> foreignKeys{};

    // The draft of an existing table, every item unchanged. Triggers are not part of a draft.
    static TableDraft from(const TableInfo &info);
    // A table that does not exist yet: one non-null column "id" of the starter type, which is
    // the whole primary key.
    static TableDraft createInSchema(const QString &schema, const QString &name, const QString &starterColumnType);

    QList<ColumnDraft> activeColumns() const;
    // The current names of the key's columns in key order, leaving out dropped and unknown ones.
    QStringList primaryKeyColumnNames() const;
    // Whether the key's column list differs from the loaded one. Key columns are compared under
    // their loaded names, so renaming a key column is not a key change.
    bool primaryKeyChanged() const;
    // An existing table whose name was changed (exact comparison).
    bool isRenamed() const;
    TableIdentifier identifier() const { return {schema, name}; }
    // Changed items, plus one for a rename and one for a key change.
    int changeCount() const;
    // The first problem that keeps the draft from becoming DDL, as the text shown to the user;
    // absent when the draft is valid.
    std::optional<QString> validationError() const;

    // Each does nothing when no item has the id.
    // An existing column flips its drop flag (dropping also takes it out of the key; undropping
    // does not put it back); a column made in the editor is removed.
    void toggleDropColumn(const QUuid &id);
    void toggleDropIndex(const QUuid &id);
    void toggleDropForeignKey(const QUuid &id);
    // Joining appends the column to the key (so the key's order is the order in which columns
    // were ticked) unless it is already a member, dropped or unknown; leaving removes it.
    void setPrimaryKeyMembership(const QUuid &columnID, bool isMember);

    friend bool operator==(const TableDraft &, const TableDraft &) = default;
};

} // namespace pelidor
