#pragma once

namespace pelidor {

// What one statement does to the session's transaction block.
enum class TransactionEffect {
    Begin,
    Commit,
    Rollback,
    // PREPARE TRANSACTION: the block ends, its work kept on the server for a later COMMIT
    // PREPARED or ROLLBACK PREPARED (from any session).
    Prepare,
    None,
};

} // namespace pelidor
