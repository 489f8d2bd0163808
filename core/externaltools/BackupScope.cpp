/*
 * Reads the scope's lists by payload type, so asking for a list of another kind gives an empty
 * one, not an exception.
 */
#include "core/externaltools/BackupScope.h"

namespace pelidor {

QStringList BackupScope::schemaNames() const
{
    const auto *names = std::get_if<QStringList>(&m_payload);
    return names ? *names : QStringList();
}

QList<TableIdentifier> BackupScope::tableList() const
{
    const auto *tables = std::get_if<QList<TableIdentifier>>(&m_payload);
    return tables ? *tables : QList<TableIdentifier>();
}

} // namespace pelidor
