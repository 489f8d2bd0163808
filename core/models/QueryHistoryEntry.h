#pragma once

#include "core/util/Instant.h"
#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// One statement that ran for the user, as kept in a connection's history file.
struct QueryHistoryEntry {
    QUuid id{};
    QString sql{};
    QString database{}; // the database it ran in
    Instant executedAt{};
    qint64 durationMs = 0;
    std::optional<qint64> rowCount{}; // absent when not known
    bool isError = false;

    // "executedAt" is stored as seconds since 2001-01-01T00:00:00Z; "rowCount" is left out
    // when absent.
    QJsonObject toJson() const;
    static QueryHistoryEntry fromJson(const JsonReader &reader);

    friend bool operator==(const QueryHistoryEntry &, const QueryHistoryEntry &) = default;
};

size_t qHash(const QueryHistoryEntry &entry, size_t seed = 0) noexcept;

} // namespace pelidor
