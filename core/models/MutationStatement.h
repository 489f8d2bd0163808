#pragma once

#include "core/models/DBValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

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

    // Every UPDATE and DELETE names one row by its key; any other count of changed rows means
    // the row changed on the server since it was loaded. An INSERT's count proves nothing.
    bool requiresSingleRow() const { return kind != Kind::Insert; }

    friend bool operator==(const MutationStatement &, const MutationStatement &) = default;
};

inline size_t qHash(MutationStatement::Kind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
