#pragma once

#include "core/importexport/TableExportRequest.h"

#include <QString>

#include <variant>

namespace pelidor {

// What one export file holds: a table (filtered and sorted as requested) or every row of one
// SQL statement.
class ExportSource
{
public:
    struct Query {
        QString sql;

        friend bool operator==(const Query &, const Query &) = default;
    };

    static ExportSource table(TableExportRequest request) { return ExportSource(std::move(request)); }
    static ExportSource query(QString sql) { return ExportSource(Query{std::move(sql)}); }

    bool isTable() const { return std::holds_alternative<TableExportRequest>(m_value); }
    // Valid only for a table source.
    const TableExportRequest &tableRequest() const { return std::get<TableExportRequest>(m_value); }
    // Valid only for a query source.
    const QString &sql() const { return std::get<Query>(m_value).sql; }

    friend bool operator==(const ExportSource &, const ExportSource &) = default;

private:
    template <typename T>
    explicit ExportSource(T value) : m_value(std::move(value))
    {}

    std::variant<TableExportRequest, Query> m_value;
};

} // namespace pelidor
