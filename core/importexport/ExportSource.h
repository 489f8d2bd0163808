#pragma once

#include "core/importexport/TableExportRequest.h"
#include "core/models/DBValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace pelidor {

// What one export file holds: a table (filtered and sorted as requested), every row of one SQL
// statement, or rows already at hand (a query result held whole).
class ExportSource
{
public:
    // How a statement is run again for its export.
    enum class Rerun {
        // As any statement (DatabaseConnection::query).
        Plain,
        // A statement that changes nothing: read so that the server refuses any write and
        // nothing of it stays (DatabaseConnection::queryReadOnly).
        ReadOnly,
        // A statement that may change data, run again at the user's word: what it does stays,
        // but its failure leaves an open block healthy (DatabaseConnection::queryGuardingBlock).
        GuardingBlock,
    };

    struct Query {
        QString sql;
        Rerun rerun = Rerun::Plain;

        friend bool operator==(const Query &, const Query &) = default;
    };

    // Rows and their column names: nothing runs.
    struct Rows {
        QStringList columns;
        QList<QList<DBValue>> rows;

        friend bool operator==(const Rows &, const Rows &) = default;
    };

    static ExportSource table(TableExportRequest request) { return ExportSource(std::move(request)); }
    static ExportSource query(QString sql, Rerun rerun = Rerun::Plain)
    {
        return ExportSource(Query{std::move(sql), rerun});
    }
    static ExportSource rows(QStringList columns, QList<QList<DBValue>> rows)
    {
        return ExportSource(Rows{std::move(columns), std::move(rows)});
    }

    bool isTable() const { return std::holds_alternative<TableExportRequest>(m_value); }
    bool isQuery() const { return std::holds_alternative<Query>(m_value); }
    bool isRows() const { return std::holds_alternative<Rows>(m_value); }
    // Valid only for a table source.
    const TableExportRequest &tableRequest() const { return std::get<TableExportRequest>(m_value); }
    // Valid only for a query source.
    const QString &sql() const { return std::get<Query>(m_value).sql; }
    Rerun rerun() const { return std::get<Query>(m_value).rerun; }
    // Valid only for a rows source.
    const Rows &heldRows() const { return std::get<Rows>(m_value); }

    friend bool operator==(const ExportSource &, const ExportSource &) = default;

private:
    template <typename T>
    explicit ExportSource(T value) : m_value(std::move(value))
    {}

    std::variant<TableExportRequest, Query, Rows> m_value;
};

} // namespace pelidor
