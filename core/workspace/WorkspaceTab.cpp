/*
 * Reads the payload behind a tab's kind and hashes kinds and tabs from values that equal objects
 * share, as their defaulted equality requires.
 */
#include "core/workspace/WorkspaceTab.h"

namespace pelidor {

std::optional<TableIdentifier> WorkspaceTab::Kind::tableIdentifier() const
{
    if (const auto *table = std::get_if<TableIdentifier>(&m_payload))
        return *table;
    return std::nullopt;
}

QString WorkspaceTab::Kind::schema() const
{
    if (const auto *table = std::get_if<TableIdentifier>(&m_payload))
        return table->schema;
    if (const auto *newTable = std::get_if<NewTable>(&m_payload))
        return newTable->schema;
    return {};
}

size_t qHash(const WorkspaceTab::Kind &kind, size_t seed) noexcept
{
    const auto table = kind.tableIdentifier();
    return qHashMulti(seed, int(kind.which()), kind.schema(), table ? table->name : QString());
}

size_t qHash(const WorkspaceTab &tab, size_t seed) noexcept
{
    // No colour hashes as 0 and a set one as its value plus 1, so the colour with value 0 stays
    // distinct from none.
    return qHashMulti(seed, tab.id, tab.kind, tab.database, tab.title, tab.color ? int(*tab.color) + 1 : 0);
}

} // namespace pelidor
