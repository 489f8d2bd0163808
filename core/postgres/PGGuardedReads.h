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
//   when they failed or a read's `undo` asks it, chosen by the state the server reports once they have ended (a probe
//   placed behind them, which takes its place as the reads do);
// - in a failed block, or when the state cannot be known (the session is closed or broken, or
//   may be in a block), nothing is sent.
//
// Reads that can be pipelined go in one round trip with everything around them: the opening
// statements and the reads in one piece (PGSession::Segment), so that the server skips the reads
// once an opening statement fails, and the closing statements behind them. The savepoint has a
// name of the group's own, so a closing statement never reaches a savepoint of the user's, even
// when the opening one failed. The opening statements are shielded from cancel requests (a Stop
// meant for the user's statement waits for them and then reaches a read or nothing); one that
// reaches a closing statement instead (it came as the reads ended) leaves the group's savepoint
// or transaction in place, and the closing statements are sent again, first, once the request is
// over. A read that cannot be pipelined (described first) goes once the opening statements have
// ended (taken back unsent, with their failure, when one failed), and the closing ones once it
// has ended. The closing statements KeptOnSuccess chooses by the state after the reads go once
// they have ended, shielded, in one round trip.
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
    // KeptOnSuccess in an open block: asked once the reads have ended; true has the savepoint
    // rolled back to even when they succeeded (their consumer stopped one before its end, so
    // what it did is not kept).
    std::function<bool()> undo = {};
};

struct Placed {
    // The state found at the reads' turn; nothing was sent when it is none or failed.
    std::optional<TransactionState> state;
    // Settle once the statements before the reads, and those after them, have ended: rejected
    // with the first failure among them (the reads' own outcomes go to their sinks). Closing
    // statements that a cancel request reached and that were sent again with success count as
    // ended well.
    Promise<void> opened;
    Promise<void> closed;
    // The first failure of the statements before the reads, as soon as it is known, for a step
    // that looks at it on the session's thread (behind the group, `followedBy`); none while they
    // have not failed.
    std::shared_ptr<const std::exception_ptr> openingFailure = std::make_shared<std::exception_ptr>();

    bool sent() const { return state && *state != TransactionState::Failed; }
};

// A probe for right behind a group: called with the state after its statements, on the
// session's thread; statements it enqueues take its place (PGSession::probeTransaction).
using FollowedBy = std::function<void(std::optional<TransactionState>)>;

// Places `reads` on `session` (on its thread) as above, the savepoint named after `savepoint` (an
// identifier's letters, quoted by the group). With `timeout`, a statement around the reads that
// the server has not ended within it and the grace of a cancel after it (never sent: it must not
// be cut short) has the session ended (PGTimedSink); the reads have limits of their own. With
// `followedBy`, that probe goes right behind the group's statements (right behind nothing, when
// none are placed).
QCoro::Task<Placed> place(std::shared_ptr<PGSession> session, std::vector<Read> reads, Access access,
                          QByteArray savepoint, std::optional<double> timeout, FollowedBy followedBy = {});

// As place(), inside a probeTransaction callback of `session`, with the state it was given: the
// group goes where the callback's statements go.
Placed placeNow(PGSession &session, std::optional<TransactionState> state, std::vector<Read> reads, Access access,
                const QByteArray &savepoint, std::optional<double> timeout, FollowedBy followedBy = {});

} // namespace PGGuardedReads

} // namespace pelidor
