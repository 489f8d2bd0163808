#pragma once

namespace pelidor {

// What one statement does to the session's transaction block.
enum class TransactionEffect {
    Begin,
    Commit,
    Rollback,
    None,
};

} // namespace pelidor
