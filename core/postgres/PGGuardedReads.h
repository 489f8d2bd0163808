#pragma once

#include "core/models/TransactionState.h"
#include "core/postgres/PGQuery.h"
#include "core/postgres/PGSession.h"
#include "core/util/Promise.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelidor {

class PGStatementSink;

// Reads of the connection's own on a session where the user's work lives (a SQL tab's), which
// must leave its transaction as it was whatever their outcome: a failure, or a cancel meant for
// the user's statement landing on one of them, would otherwise abort the user's block. And a
// statement run again at the user's word (KeptOnSuccess), whose effects stay as a run's would,
// while its failure leaves the block as it was.
//
// The reads and the statements around them are placed at the session's turn
// (PGSession::probeTransaction) and chosen by the state the server reported then, so nothing of
// the user's comes between them:
// - outside a transaction block the reads go alone (Plain, KeptOnSuccess), or inside a read-only
//   transaction that is rolled back after them (ReadOnly);
// - inside an open block under a savepoint (made read-only for ReadOnly), rolled back to and
//   released after them; for KeptOnSuccess released after them when the block is still healthy
//   (they succeeded: what they did stays in the block), and rolled back to and released first
//   when they failed, chosen by the state the server reports once they have ended (a probe
//   placed behind them, which takes its place as the reads do);
// - in a failed block, or when the state cannot be known (the session is closed or broken, or
//   may be in a block), nothing is sent.
// The statements around the reads are shielded from cancel requests (a Stop meant for the
// user's statement waits for them and then reaches a read or nothing) and the closing ones wait
// for the reads' end, so the reads stay cancellable. Being the most recent of its name, the
// savepoint is the one ROLLBACK TO and RELEASE reach, above a user's savepoint of the same name;
// when an opening statement fails, what follows it in the group is taken back unsent (reads end
// with that failure), so nothing runs unguarded and nothing reaches an older savepoint.
namespace PGGuardedReads {

enum class Access {
    Plain,
    // The server refuses any write the reads would make.
    ReadOnly,
    // What the reads do stays when they succeed; in an open block a failure undoes it, and
    // the block goes on. For a statement the user agreed to run again, which may write.
    KeptOnSuccess,
};

// What makes the savepoint of a ReadOnly group read-only inside an open block. As a query, so
// that the block's first snapshot, should this take it, is taken before the block turns
// read-only: a SERIALIZABLE one whose first snapshot is read-only stays so for its conflict checks
// after the savepoint is gone, and its writes could commit against another's unchecked.
inline constexpr QByteArrayView ReadOnlySavepoint = "SELECT pg_catalog.set_config('transaction_read_only', 'on', true)";

struct Read {
    PGQuery query;
    std::shared_ptr<PGStatementSink> sink;
    PGSession::Mode mode = PGSession::Mode::WholeBinary;
    // Asked at the group's turn, when the group may be placed: a read no longer wanted (its
    // caller stopped waiting) is ended unsent with a CancellationError, and a group left without
    // reads places nothing. Always, when not given.
    std::function<bool()> wanted = {};
};

struct Placed {
    // The state found at the reads' turn; nothing was sent when it is none or failed.
    std::optional<TransactionState> state;
    // Settle once the statements before the reads, and those after them, have ended: rejected
    // with the first failure among them (the reads' own outcomes go to their sinks).
    Promise<void> opened;
    Promise<void> closed;

    bool sent() const { return state && *state != TransactionState::Failed; }
};

// Places `reads` on `session` (on its thread) as above. Plain reads are pipelined with each
// other and behind the opening statements; ReadOnly ones are not, so a read can be taken back
// when its transaction could not be made read-only, and KeptOnSuccess ones are not either. With `timeout`, a statement around the reads
// that the server has not ended within it and the grace of a cancel after it (never sent: it
// must not be cut short) has the session ended (PGTimedSink); the reads have limits of their own.
QCoro::Task<Placed> place(std::shared_ptr<PGSession> session, std::vector<Read> reads, Access access,
                          QByteArray savepoint, std::optional<double> timeout);

} // namespace PGGuardedReads

} // namespace pelidor
