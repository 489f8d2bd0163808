#pragma once

#include "core/models/TransactionEffect.h"

namespace pelidor {

// A statement read as the server's grammar of transaction control takes it.
struct TransactionControl {
    // What it does to the block it runs in (none for SAVEPOINT, RELEASE, ROLLBACK TO and
    // COMMIT/ROLLBACK PREPARED, which leave the session's block as it is).
    TransactionEffect effect = TransactionEffect::None;
    // COMMIT or ROLLBACK … AND CHAIN: the next block opens as this one ends.
    bool chained = false;

    bool operator==(const TransactionControl &) const = default;
};

} // namespace pelidor
