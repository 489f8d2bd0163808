#include "core/driver/StagedEditSet.h"

namespace pelidor {

int StagedEditSet::changeCount() const
{
    return int(m_updates.size() + m_deletes.size() + m_inserts.size());
}

bool StagedEditSet::isEmpty() const
{
    return m_updates.isEmpty() && m_deletes.isEmpty() && m_inserts.isEmpty();
}

bool StagedEditSet::stageUpdate(const PrimaryKeyValue &pk, const QString &column, const DBValue &value)
{
    if (m_deletes.contains(pk))
        return false;
    if (const auto it = m_updates.find(pk); it != m_updates.end()) {
        // Already counted, so this succeeds even at the limit.
        it->insert(column, value);
        return true;
    }
    if (changeCount() >= m_maxChanges)
        return false;
    m_updates.insert(pk, QHash<QString, DBValue>{{column, value}});
    return true;
}

void StagedEditSet::revertUpdate(const PrimaryKeyValue &pk, const QString &column)
{
    const auto it = m_updates.find(pk);
    if (it == m_updates.end())
        return;
    it->remove(column);
    if (it->isEmpty())
        m_updates.erase(it);
}

std::optional<DBValue> StagedEditSet::stagedValue(const PrimaryKeyValue &pk, const QString &column) const
{
    const auto row = m_updates.constFind(pk);
    if (row == m_updates.cend())
        return std::nullopt;
    const auto cell = row->constFind(column);
    if (cell == row->cend())
        return std::nullopt;
    return *cell;
}

bool StagedEditSet::stageDelete(const PrimaryKeyValue &pk)
{
    if (m_deletes.contains(pk))
        return true;
    if (m_updates.remove(pk)) {
        m_deletes.insert(pk);
        return true;
    }
    if (changeCount() >= m_maxChanges)
        return false;
    m_deletes.insert(pk);
    return true;
}

void StagedEditSet::unstageDelete(const PrimaryKeyValue &pk)
{
    m_deletes.remove(pk);
}

bool StagedEditSet::stageInsert(const StagedInsert &row)
{
    if (changeCount() >= m_maxChanges)
        return false;
    m_inserts.append(row);
    return true;
}

void StagedEditSet::setInsertValue(const QUuid &id, const QString &column, const std::optional<DBValue> &value)
{
    for (StagedInsert &row : m_inserts) {
        if (row.id != id)
            continue;
        if (value)
            row.values.insert(column, *value);
        else
            row.values.remove(column);
        return;
    }
}

void StagedEditSet::removeInsert(const QUuid &id)
{
    m_inserts.removeIf([&id](const StagedInsert &row) { return row.id == id; });
}

std::optional<RowEditState> StagedEditSet::rowState(const PrimaryKeyValue &pk) const
{
    if (m_deletes.contains(pk))
        return RowEditState::Deleted;
    if (m_updates.contains(pk))
        return RowEditState::Updated;
    return std::nullopt;
}

void StagedEditSet::discardAll()
{
    m_updates.clear();
    m_deletes.clear();
    m_inserts.clear();
}

StagedEditSet StagedEditSet::withoutPersisted(const StagedEditSet &persisted) const
{
    StagedEditSet rest = *this;
    for (auto row = persisted.m_updates.cbegin(); row != persisted.m_updates.cend(); ++row) {
        for (auto cell = row->cbegin(); cell != row->cend(); ++cell) {
            if (rest.stagedValue(row.key(), cell.key()) == cell.value())
                rest.revertUpdate(row.key(), cell.key());
        }
    }
    for (const PrimaryKeyValue &key : persisted.m_deletes)
        rest.unstageDelete(key);
    for (const StagedInsert &insert : persisted.m_inserts) {
        if (rest.m_inserts.contains(insert))
            rest.removeInsert(insert.id);
    }
    return rest;
}

} // namespace pelidor
