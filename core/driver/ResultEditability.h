#pragma once

#include "core/models/QueryColumn.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TableInfo.h"

#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <variant>

namespace pelidor {

// Whether a query result can be edited in place, and for an editable one everything needed to
// stage and persist its cell edits. A result is editable only when every column is a plain
// column of one table whose whole primary key is in the result.
class ResultEditability
{
public:
    struct EditableResult {
        TableIdentifier table{};
        // Result column index (from 0) to the table column it shows; an alias does not change it.
        QHash<int, QString> columnNames{};
        // For each key column, in key order, the lowest index of a result column showing it.
        QList<int> pkColumnIndices{};
        QStringList pkColumnNames{};
        // Every column of the table, shown or not: name to declared type.
        QHash<QString, QString> columnTypes{};
        QSet<QString> nullableColumns{}; // every column of the table that allows NULL
        // The generated columns of the table (ColumnInfo::isGenerated), with why edits of them
        // are refused.
        QHash<QString, QString> readOnlyColumns{};
        // How the server fills the columns of the table that it fills itself (generated and
        // identity columns); a column without an entry is a plain one.
        QHash<QString, ColumnInfo::Generation> generations{};
        // The columns of the table whose equality compares their values' forms
        // (ColumnInfo::comparesByForm), for the persist's guards.
        QSet<QString> formComparedColumns{};

        friend bool operator==(const EditableResult &, const EditableResult &) = default;
    };

    enum class ReadOnlyReason {
        NoSourceMetadata,
        MultipleTables,
        ComputedColumns,
        TableNotResolved,
        NoPrimaryKey,
        PrimaryKeyNotSelected,
        // The columns name the table but not which read of it: with the table read more than
        // once (a self-join), a row's key and its other columns may come from different rows.
        TableReadMoreThanOnce,
        // The statement could not be checked for that (its plan could not be had or read).
        RowsNotTraced,
    };

    enum class Kind { Editable, ReadOnly };

    static ResultEditability editable(EditableResult result) { return ResultEditability(std::move(result)); }
    static ResultEditability readOnly(ReadOnlyReason reason) { return ResultEditability(reason); }

    // `info` describes the one table the columns name; none when there is no single table or
    // its description could not be found. The source-table tests come first, so the
    // description is consulted only for a result of one table without computed columns.
    // The columns cannot tell which read of the table each comes from: an editable verdict
    // still needs the statement checked (TableReadMoreThanOnce, RowsNotTraced), by the caller.
    static ResultEditability evaluate(const QList<QueryColumn> &columns, const std::optional<TableInfo> &info);

    Kind kind() const { return Kind(m_payload.index()); }
    bool isEditable() const { return kind() == Kind::Editable; }
    // Valid only for Kind::Editable.
    const EditableResult &editableResult() const { return std::get<EditableResult>(m_payload); }
    // Valid only for Kind::ReadOnly.
    ReadOnlyReason readOnlyReason() const { return std::get<ReadOnlyReason>(m_payload); }

    // "read-only: " and the reason's text; none for an editable result.
    std::optional<QString> readOnlyDescription() const;

    friend bool operator==(const ResultEditability &, const ResultEditability &) = default;

private:
    // Alternatives in the order of Kind, so the index is the kind.
    using Payload = std::variant<EditableResult, ReadOnlyReason>;

    explicit ResultEditability(EditableResult result) : m_payload(std::move(result)) {}
    explicit ResultEditability(ReadOnlyReason reason) : m_payload(reason) {}

    Payload m_payload;
};

inline constexpr std::array allReadOnlyReasons{
    ResultEditability::ReadOnlyReason::NoSourceMetadata,      ResultEditability::ReadOnlyReason::MultipleTables,
    ResultEditability::ReadOnlyReason::ComputedColumns,       ResultEditability::ReadOnlyReason::TableNotResolved,
    ResultEditability::ReadOnlyReason::NoPrimaryKey,          ResultEditability::ReadOnlyReason::PrimaryKeyNotSelected,
    ResultEditability::ReadOnlyReason::TableReadMoreThanOnce, ResultEditability::ReadOnlyReason::RowsNotTraced,
};

// The reason's text, e.g. "the source table has no primary key".
QString rawValue(ResultEditability::ReadOnlyReason reason);
std::optional<ResultEditability::ReadOnlyReason> readOnlyReasonFromRawValue(const QString &raw);

size_t qHash(const ResultEditability::EditableResult &result, size_t seed = 0) noexcept;
size_t qHash(const ResultEditability &editability, size_t seed = 0) noexcept;

inline size_t qHash(ResultEditability::ReadOnlyReason reason, size_t seed = 0) noexcept
{
    return ::qHash(int(reason), seed);
}

} // namespace pelidor
