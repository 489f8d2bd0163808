#pragma once

#include "core/models/TableIdentifier.h"

#include <QList>
#include <QStringList>

#include <variant>

namespace pelidor {

// What one backup covers: the whole database, some schemas or some tables, in the given order.
class BackupScope
{
public:
    enum class Kind { WholeDatabase, Schemas, Tables };

    static BackupScope wholeDatabase() { return BackupScope(std::monostate()); }
    static BackupScope schemas(QStringList names) { return BackupScope(std::move(names)); }
    static BackupScope tables(QList<TableIdentifier> tables) { return BackupScope(std::move(tables)); }

    Kind kind() const { return Kind(m_payload.index()); }
    // Empty unless the kind is Schemas or Tables.
    QStringList schemaNames() const;
    QList<TableIdentifier> tableList() const;

    friend bool operator==(const BackupScope &, const BackupScope &) = default;

private:
    using Payload = std::variant<std::monostate, QStringList, QList<TableIdentifier>>;
    explicit BackupScope(Payload payload) : m_payload(std::move(payload)) {}

    Payload m_payload;
};

} // namespace pelidor
