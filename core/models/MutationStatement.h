#pragma once

#include "core/models/DBValue.h"
#include "core/models/PrimaryKeyValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// One generated UPDATE, INSERT or DELETE that persists staged edits.
struct MutationStatement {
    enum class Kind {
        Update,
        Insert,
        Delete,
    };

    Kind kind = Kind::Update;
    QString sql{};               // with placeholders: the text that runs
    QList<DBValue> parameters{}; // the first value binds placeholder 1
    QString preview{};           // the same statement with literal values, for display only
    // The staged edit it writes, in the user's words: "deleting the row with id "1"".
    QString edit{};
    // The earlier statement of the same persist (its index) that gives another row the key this
    // UPDATE or DELETE names, as far as the program can tell: this one then finds no row.
    std::optional<qsizetype> keyTakenBy{};
    // The key an UPDATE or DELETE names its row by, as the row was loaded.
    std::optional<PrimaryKeyValue> loadedKey{};
    // An UPDATE or DELETE narrowed to a row's place (tableoid and ctid), read before the
    // statements ran (MutationRowGuards). `pinnedSql` is `sql` that also requires the place: its
    // parameters are `parameters` followed by the place's tableoid and ctid. `atPlaceSql` makes the
    // same change to the row at a place, whatever its key: its parameters are the first
    // `atPlaceKept` of `parameters` (an UPDATE's new values), then the place's tableoid and ctid.
    QString pinnedSql{};
    QString atPlaceSql{};
    qsizetype atPlaceKept = 0;

    // Every UPDATE and DELETE names one row by its key; any other count of changed rows means
    // the row is no longer the one loaded (MutationRun tells why). An INSERT's count proves
    // nothing.
    bool requiresSingleRow() const { return kind != Kind::Insert; }

    friend bool operator==(const MutationStatement &, const MutationStatement &) = default;
};

inline size_t qHash(MutationStatement::Kind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
