/*
 * Writes a history entry to JSON, reads it back and hashes it. toJson and fromJson must agree on
 * key names and on each value's form, or saved entries no longer read back.
 */
#include "core/models/QueryHistoryEntry.h"

#include "core/util/HashOptional.h"

namespace pelidor {

QJsonObject QueryHistoryEntry::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), uuidToJson(id)},
                     {QStringLiteral("sql"), sql},
                     {QStringLiteral("database"), database},
                     {QStringLiteral("executedAt"), instantToJson(executedAt)},
                     {QStringLiteral("durationMs"), durationMs},
                     {QStringLiteral("isError"), isError}};
    // This tests for presence, not for zero: a statement with 0 rows still writes "rowCount".
    if (rowCount)
        json.insert(QStringLiteral("rowCount"), *rowCount);
    return json;
}

QueryHistoryEntry QueryHistoryEntry::fromJson(const JsonReader &reader)
{
    QueryHistoryEntry entry;
    entry.id = reader.uuid(QStringLiteral("id"));
    entry.sql = reader.string(QStringLiteral("sql"));
    entry.database = reader.string(QStringLiteral("database"));
    entry.executedAt = reader.referenceDate(QStringLiteral("executedAt"));
    entry.durationMs = reader.integer(QStringLiteral("durationMs"));
    // Read as optional to match toJson, which may leave the key out.
    entry.rowCount = reader.optionalInteger(QStringLiteral("rowCount"));
    entry.isError = reader.boolean(QStringLiteral("isError"));
    return entry;
}

size_t qHash(const QueryHistoryEntry &entry, size_t seed) noexcept
{
    // The instant is hashed as its microsecond count; rowCount goes through qHashOptional because
    // it may be absent.
    seed = qHashMulti(seed, entry.id, entry.sql, entry.database, entry.executedAt.microsecondsSinceEpoch(),
                      entry.durationMs);
    seed = qHashOptional(entry.rowCount, seed);
    return qHashMulti(seed, entry.isError);
}

} // namespace pelidor
