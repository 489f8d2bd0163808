#pragma once

#include "core/models/TableIdentifier.h"
#include "core/workspace/TabColor.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace pelidor {

// One tab of a connection's window. Its id is kept for the tab's whole life: across closing
// and reopening, and across a restart through the session file.
struct WorkspaceTab {
    // What the tab shows.
    class Kind
    {
    public:
        enum class Case {
            Table,    // browsing an existing table
            Sql,      // an SQL editor
            NewTable, // designing a table that does not exist yet, in a schema
        };

        Kind() = default; // sql

        static Kind table(TableIdentifier table) { return Kind(std::move(table)); }
        static Kind sql() { return Kind(Sql{}); }
        static Kind newTable(QString schema) { return Kind(NewTable{std::move(schema)}); }

        Case which() const { return Case(m_payload.index()); }
        // The table of a table tab; none otherwise.
        std::optional<TableIdentifier> tableIdentifier() const;
        // The schema of a table or new-table tab; empty for an SQL tab.
        QString schema() const;

        friend bool operator==(const Kind &, const Kind &) = default;

    private:
        struct Sql {
            friend bool operator==(Sql, Sql) = default;
        };
        struct NewTable {
            QString schema;
            friend bool operator==(const NewTable &, const NewTable &) = default;
        };
        // Alternatives in the order of Case, so the index is the case.
        using Payload = std::variant<TableIdentifier, Sql, NewTable>;

        explicit Kind(Payload payload) : m_payload(std::move(payload)) {}

        Payload m_payload{Sql{}};
    };

    QUuid id{};
    Kind kind{};
    QString database{}; // tabs of one window may work in different databases of the server
    QString title{};
    std::optional<TabColor> color{};

    friend bool operator==(const WorkspaceTab &, const WorkspaceTab &) = default;
};

size_t qHash(const WorkspaceTab::Kind &kind, size_t seed = 0) noexcept;
size_t qHash(const WorkspaceTab &tab, size_t seed = 0) noexcept;

} // namespace pelidor
