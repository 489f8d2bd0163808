#pragma once

#include "core/workspace/DatabaseCatalog.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pelidor {

// The catalogs of the databases browsed last, by database name (exact text), the least
// recently used dropped first. Looking a catalog up and storing one both count as a use.
class CatalogCache
{
public:
    static constexpr qint64 defaultLimit = 8;

    // A limit below 1 keeps one catalog.
    explicit CatalogCache(qint64 limit = defaultLimit);

    qint64 limit() const { return m_limit; }
    // The cached databases, least recently used first.
    QStringList databases() const;

    // The database's catalog, which becomes the most recently used; none when not cached
    // (nothing changes then).
    std::optional<DatabaseCatalog> catalog(const QString &database);
    // Replaces the database's catalog, or adds it and drops the least recently used beyond the
    // limit.
    void store(DatabaseCatalog catalog, const QString &database);
    void removeAll() { m_entries.clear(); }

private:
    qint64 m_limit;
    QList<std::pair<QString, DatabaseCatalog>> m_entries; // least recently used first
};

} // namespace pelidor
