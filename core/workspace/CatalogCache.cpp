/*
 * Keeps the catalogs in a list whose order is the order of use: a hit or a store moves its entry
 * to the back, and trimming takes entries from the front.
 */
#include "core/workspace/CatalogCache.h"

#include <algorithm>

namespace pelidor {

CatalogCache::CatalogCache(qint64 limit) : m_limit(std::max<qint64>(limit, 1)) {}

QStringList CatalogCache::databases() const
{
    QStringList names;
    for (const auto &entry : m_entries)
        names.append(entry.first);
    return names;
}

std::optional<DatabaseCatalog> CatalogCache::catalog(const QString &database)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const auto &entry) { return entry.first == database; });
    if (found == m_entries.end())
        return std::nullopt;
    auto entry = std::move(*found);
    m_entries.erase(found);
    m_entries.append(std::move(entry));
    return m_entries.last().second;
}

void CatalogCache::store(DatabaseCatalog catalog, const QString &database)
{
    // Removing the old entry first keeps one entry per database: storing A into [A, B] gives [B,
    // A], and nothing is trimmed for it.
    m_entries.removeIf([&](const auto &entry) { return entry.first == database; });
    m_entries.append({database, std::move(catalog)});
    if (m_entries.size() > m_limit)
        m_entries.remove(0, m_entries.size() - m_limit);
}

} // namespace pelidor
