#pragma once

#include "core/models/DBValue.h"
#include "core/models/PrimaryKeyValue.h"
#include "core/models/RowEditState.h"
#include "core/models/StagedInsert.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelidor {

// The staged edits of one grid: new values of cells of existing rows, deletions of existing
// rows, and new rows. Existing rows are addressed by their primary-key values.
//
// Holds at most maxChanges changed rows (not cells): a row counts once however many of its
// cells changed, and a staging that would add a row beyond the limit is refused (false).
// A key is never both updated and deleted, and no updated row has an empty change map.
//
// The set remembers the order in which rows were first staged, updated, deleted and new rows
// alike: a row keeps its place while it stays staged (an updated row that becomes a deletion,
// a new row whose values change, a row that keeps some of its cells after others were taken
// back), and one staged again after it left the set comes last.
//
// The set does not know the loaded values: reverting a cell that was typed back to its loaded
// value is the caller's decision.
class StagedEditSet
{
public:
    static constexpr int defaultMaxChanges = 1000;

    // One staged row: an existing row by its key, updated or deleted, or a new row.
    struct Row {
        RowEditState state = RowEditState::Updated;
        const PrimaryKeyValue *key = nullptr;             // an updated or deleted row
        const QHash<QString, DBValue> *changes = nullptr; // an updated row's new values
        const StagedInsert *insert = nullptr;             // a new row
    };

    explicit StagedEditSet(int maxChanges = defaultMaxChanges) : m_maxChanges(maxChanges) {}

    const QHash<PrimaryKeyValue, QHash<QString, DBValue>> &updates() const { return m_updates; }
    const QSet<PrimaryKeyValue> &deletes() const { return m_deletes; }
    const QList<StagedInsert> &inserts() const { return m_inserts; } // in staging order
    int maxChanges() const { return m_maxChanges; }

    // Changed rows: updated + deleted + new.
    int changeCount() const;
    bool isEmpty() const;

    // Refused for a row staged for deletion, and for a row not yet counted when the set is full.
    bool stageUpdate(const PrimaryKeyValue &pk, const QString &column, const DBValue &value);
    void revertUpdate(const PrimaryKeyValue &pk, const QString &column);
    std::optional<DBValue> stagedValue(const PrimaryKeyValue &pk, const QString &column) const;

    // Drops the row's staged cell values; they do not come back with unstageDelete.
    bool stageDelete(const PrimaryKeyValue &pk);
    void unstageDelete(const PrimaryKeyValue &pk);

    bool stageInsert(const StagedInsert &row);
    // Sets a column of the first new row with this id; an absent value removes the column, so
    // the server's default applies again.
    void setInsertValue(const QUuid &id, const QString &column, const std::optional<DBValue> &value);
    void removeInsert(const QUuid &id);

    // Deleted, else updated, else none. New rows have no key; the grid marks them by position.
    std::optional<RowEditState> rowState(const PrimaryKeyValue &pk) const;

    void discardAll();

    // Every staged row in the order rows were first staged. The pointers are into this set and
    // hold until it changes.
    std::vector<Row> inStagingOrder() const;

    // What stays staged once `persisted`, an earlier copy of this set, has been written: every
    // edit made since that copy. A cell typed again meanwhile keeps its new value; an insert
    // changed meanwhile stays staged whole.
    StagedEditSet withoutPersisted(const StagedEditSet &persisted) const;

    // The same rows, values and limit, in the same staging order.
    friend bool operator==(const StagedEditSet &a, const StagedEditSet &b);

private:
    qint64 takePlace() { return m_nextPlace++; }

    QHash<PrimaryKeyValue, QHash<QString, DBValue>> m_updates;
    QSet<PrimaryKeyValue> m_deletes;
    QList<StagedInsert> m_inserts;
    int m_maxChanges;
    // Where each staged row was first staged: rows of m_updates and m_deletes by key, new rows
    // by id. Only the order of the places counts.
    QHash<PrimaryKeyValue, qint64> m_keyedPlaces;
    QHash<QUuid, qint64> m_insertPlaces;
    qint64 m_nextPlace = 0;
};

} // namespace pelidor
