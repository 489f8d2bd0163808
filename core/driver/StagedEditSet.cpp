/*
 * Keeps staged rows in three containers, for updates, deletions and new rows, and keeps their
 * order apart in two maps of place numbers. A row that enters or leaves a container must enter or
 * leave its place map in the same call, because inStagingOrder joins the two and equality relies
 * on the result. After a save, withoutPersisted takes the written edits out of a copy through the
 * same revert methods, which keeps the places in step.
 */
#include "core/driver/StagedEditSet.h"

#include <algorithm>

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
    // Keeps a key from being both updated and deleted; the deletion has to be unstaged first.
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
    m_keyedPlaces.insert(pk, takePlace());
    return true;
}

void StagedEditSet::revertUpdate(const PrimaryKeyValue &pk, const QString &column)
{
    const auto it = m_updates.find(pk);
    if (it == m_updates.end())
        return;
    // A column that was not staged is ignored. When the last cell goes the row must go too, or it
    // would still count towards the limit with nothing to write.
    it->remove(column);
    if (it->isEmpty()) {
        m_updates.erase(it);
        m_keyedPlaces.remove(pk);
    }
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
    // One row replaces another, so the count is unchanged and no limit test is needed: with 1000
    // of 1000 rows staged, an updated row can still become a deletion.
    if (m_updates.remove(pk)) {
        // The row keeps the place its update had.
        m_deletes.insert(pk);
        return true;
    }
    if (changeCount() >= m_maxChanges)
        return false;
    m_deletes.insert(pk);
    m_keyedPlaces.insert(pk, takePlace());
    return true;
}

void StagedEditSet::unstageDelete(const PrimaryKeyValue &pk)
{
    if (m_deletes.remove(pk))
        m_keyedPlaces.remove(pk);
}

bool StagedEditSet::stageInsert(const StagedInsert &row)
{
    if (changeCount() >= m_maxChanges)
        return false;
    m_inserts.append(row);
    // A second row with the same id shares the first one's place, after it in the list.
    if (!m_insertPlaces.contains(row.id))
        m_insertPlaces.insert(row.id, takePlace());
    return true;
}

void StagedEditSet::setInsertValue(const QUuid &id, const QString &column, const std::optional<DBValue> &value)
{
    // Only the first match is changed, and an unknown id changes nothing.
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
    // Removes every row with this id, unlike setInsertValue, so the place they share can go as
    // well.
    m_inserts.removeIf([&id](const StagedInsert &row) { return row.id == id; });
    m_insertPlaces.remove(id);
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
    m_keyedPlaces.clear();
    // m_nextPlace keeps counting; later rows only need numbers higher than those still in use.
    m_insertPlaces.clear();
}

std::vector<StagedEditSet::Row> StagedEditSet::inStagingOrder() const
{
    std::vector<std::pair<qint64, Row>> placed;
    placed.reserve(size_t(changeCount()));
    // The entries point at keys and values inside the containers, so nothing is copied but the
    // pointers. A row without a place would read as 0 and sort among the first.
    for (auto it = m_updates.cbegin(); it != m_updates.cend(); ++it)
        placed.push_back({m_keyedPlaces.value(it.key()), Row{RowEditState::Updated, &it.key(), &it.value(), nullptr}});
    for (const PrimaryKeyValue &key : m_deletes)
        placed.push_back({m_keyedPlaces.value(key), Row{RowEditState::Deleted, &key, nullptr, nullptr}});
    for (const StagedInsert &insert : m_inserts)
        placed.push_back({m_insertPlaces.value(insert.id), Row{RowEditState::Inserted, nullptr, nullptr, &insert}});
    // Stable: new rows that share an id keep their order in the list.
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Row> rows;
    rows.reserve(placed.size());
    for (const auto &entry : placed)
        rows.push_back(entry.second);
    return rows;
}

bool operator==(const StagedEditSet &a, const StagedEditSet &b)
{
    if (a.m_maxChanges != b.m_maxChanges || a.m_updates != b.m_updates || a.m_deletes != b.m_deletes
        || a.m_inserts != b.m_inserts)
        return false;
    // Orders are compared, not place numbers: rows at places 0 and 2 equal the same rows at 0 and
    // 1.
    const std::vector<StagedEditSet::Row> x = a.inStagingOrder(), y = b.inStagingOrder();
    return std::equal(x.cbegin(), x.cend(), y.cbegin(), y.cend(),
                      [](const StagedEditSet::Row &r, const StagedEditSet::Row &s) {
                          // Contents are already known to be equal, so identity is enough: the id
                          // for a new row, the key for the others.
                          return r.insert ? s.insert && r.insert->id == s.insert->id : s.key && *r.key == *s.key;
                      });
}

StagedEditSet StagedEditSet::withoutPersisted(const StagedEditSet &persisted) const
{
    StagedEditSet rest = *this;
    for (auto row = persisted.m_updates.cbegin(); row != persisted.m_updates.cend(); ++row) {
        for (auto cell = row->cbegin(); cell != row->cend(); ++cell) {
            // A cell is taken back only if it still holds the written value. If a was saved as 5
            // and is now 7, it stays staged, while an unchanged b is reverted. A cell no longer
            // staged gives no value, which equals nothing, so a row deleted since the copy keeps
            // its deletion.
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
