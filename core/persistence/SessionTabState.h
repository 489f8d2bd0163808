#pragma once

#include "core/persistence/TableTabSessionState.h"
#include "core/util/JsonReader.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace pelidor {

// One open tab as the session file keeps it. An SQL tab's text is not here: it lives in the
// buffer file named by the tab's id.
struct SessionTabState {
    // What the tab shows. Stored as an object with exactly one key naming the case:
    // {"table":{"schema":…,"name":…}}, {"sql":{}}, {"newTable":{"schema":…}}.
    class Kind
    {
    public:
        enum class Case {
            Table,    // browsing an existing table
            Sql,      // an SQL editor
            NewTable, // designing a table that does not exist yet
        };

        Kind() = default; // sql

        static Kind table(QString schema, QString name) { return Kind(Table{std::move(schema), std::move(name)}); }
        static Kind sql() { return Kind(Sql{}); }
        static Kind newTable(QString schema) { return Kind(NewTable{std::move(schema)}); }

        Case which() const { return Case(m_payload.index()); }
        // The schema of a table or new-table tab; empty for an SQL tab.
        QString schema() const;
        // The table's name of a table tab; empty otherwise.
        QString name() const;

        QJsonObject toJson() const;
        // Keys other than the three cases are ignored; exactly one case key must be present,
        // with an object as its value.
        static Kind fromJson(const JsonReader &reader);

        friend bool operator==(const Kind &, const Kind &) = default;

    private:
        struct Table {
            QString schema;
            QString name;
            friend bool operator==(const Table &, const Table &) = default;
        };
        struct Sql {
            friend bool operator==(const Sql &, const Sql &) = default;
        };
        struct NewTable {
            QString schema;
            friend bool operator==(const NewTable &, const NewTable &) = default;
        };
        // Alternatives in the order of Case, so the index is the case.
        using Payload = std::variant<Table, Sql, NewTable>;

        explicit Kind(Payload payload) : m_payload(std::move(payload)) {}

        Payload m_payload{Sql{}};
    };

    QUuid id{}; // the tab's id; also names an SQL tab's buffer file
    Kind kind{};
    QString database{};
    QString title{};
    std::optional<TableTabSessionState> table{};  // a table tab's browsing state
    std::optional<QString> boundFilePath{};       // plain path of an SQL tab's file
    std::optional<QString> boundDefinitionName{}; // object whose definition an SQL tab shows
    // A tab colour's name as text; an unknown name is kept here and dropped when applied.
    std::optional<QString> color{};

    // "id", "kind", "database" and "title" are required; the optional keys are left out when
    // none, and absent or null read as none. Nothing is checked beyond the JSON types.
    QJsonObject toJson() const;
    static SessionTabState fromJson(const JsonReader &reader);

    friend bool operator==(const SessionTabState &, const SessionTabState &) = default;
};

} // namespace pelidor
