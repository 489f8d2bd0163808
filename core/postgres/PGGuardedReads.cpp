#include "core/postgres/PGGuardedReads.h"

#include "core/postgres/PGError.h"
#include "core/postgres/PGStatementSink.h"
#include "core/postgres/PGTimedSink.h"
#include "core/util/CancellationError.h"

#include <QRandomGenerator>

#include <algorithm>

namespace pelidor::PGGuardedReads {

namespace {

// One placed group: its statements in order, and how many of those before and after the reads
// are still to end.
struct Group {
    struct Member {
        // As enqueued (under a time-out, the sink around it).
        std::weak_ptr<PGStatementSink> sink;
        enum class Kind { Opening, Read, Closing } kind = Kind::Read;
        // A statement of the group's own: its GuardSink.
        const PGStatementSink *guard = nullptr;
    };
    struct Side {
        int left = 0;
        std::exception_ptr failure;
        Promise<void> done;
        std::shared_ptr<std::exception_ptr> firstFailure = std::make_shared<std::exception_ptr>();

        void ended(std::exception_ptr error)
        {
            --left;
            if (error && !failure) {
                failure = error;
                *firstFailure = error;
            }
            settleIfDone();
        }
        void settleIfDone()
        {
            if (left > 0)
                return;
            if (failure)
                done.reject(failure);
            else
                done.resolve();
        }
    };
    std::weak_ptr<PGSession> session;
    std::vector<Member> members;
    // The reads' `undo` (KeptOnSuccess), asked once they have ended.
    std::vector<std::function<bool()>> undo;
    // The closing statements, to send again when a cancel request reached one of them.
    QList<QByteArray> closing;
    std::optional<double> timeout;
    Side opening;
    Side closingSide;
    // The first opening statement (the savepoint, or the read-only transaction) took: the closing
    // ones have something of the group's to undo.
    bool opened = false;
    bool closingFailed = false;
    bool closingSentAgain = false;
    bool abandoned = false;

    // An opening statement failed while the reads still wait in the queue: what follows it is
    // taken back; a read taken back ends with that failure, a statement of the group's own counts
    // as ended.
    void abandonAfter(const PGStatementSink *failed, const std::exception_ptr &error)
    {
        abandoned = true;
        const std::shared_ptr<PGSession> alive = session.lock();
        bool after = false;
        for (const Member &member : members) {
            const std::shared_ptr<PGStatementSink> sink = member.sink.lock();
            if (member.guard == failed) {
                after = true;
                continue;
            }
            if (!after || !sink || !alive || !alive->withdraw(sink.get()))
                continue;
            switch (member.kind) {
            case Member::Kind::Opening:
                --opening.left;
                break;
            case Member::Kind::Closing:
                --closingSide.left;
                break;
            case Member::Kind::Read:
                sink->onEnd(error);
                break;
            }
        }
        opening.settleIfDone();
        closingSide.settleIfDone();
    }

    void enqueueGuard(PGSession &target, const std::shared_ptr<Group> &self, const QByteArray &sql, bool opens,
                      bool first, PGSession::Pipelining pipelining, PGSession::Shielding shielding,
                      PGSession::Segment segment);
    // Queues the closing statements, the first of each pair in one piece with the next.
    void enqueueClosing(PGSession &target, const std::shared_ptr<Group> &self, PGSession::Shielding shielding);
    // The closing statements have ended, one of them failed: sent again, first.
    void closeAgain(const std::shared_ptr<Group> &self);
    // KeptOnSuccess in an open block: once the reads have ended, the savepoint is released, after
    // being rolled back to when they left the block failed, as a probe behind them finds it.
    // Counted as a closing statement until it has queued those.
    void closeByOutcome(PGSession &target, const std::shared_ptr<Group> &self, const QByteArray &savepoint);
};

// A statement of the group's own: the savepoint's, the read-only transaction's.
class GuardSink final : public PGStatementSink
{
public:
    GuardSink(std::shared_ptr<Group> group, bool opens, bool first)
        : m_group(std::move(group))
        , m_opens(opens)
        , m_first(first)
    {}

    bool onResult(PGResultPtr) override { return true; }

    void onEnd(std::exception_ptr error) override
    {
        const std::shared_ptr<Group> group = m_group;
        if (m_opens) {
            if (m_first && !error)
                group->opened = true;
            if (error && !group->abandoned)
                group->abandonAfter(this, error);
            group->opening.ended(error);
            return;
        }
        // A closing statement that failed while the session goes on (a cancel request reached
        // it, or the one before it in its piece) is sent again, once, with the rest of them: the
        // group's savepoint or transaction is still there to undo.
        if (error && PGError::isServersWord(error) && group->opened && !group->closingSentAgain) {
            group->closingFailed = true;
            error = nullptr;
        }
        // Queued again before this one counts as ended, so that the closing side settles once
        // those have ended, not now.
        if (group->closingSide.left == 1 && std::exchange(group->closingFailed, false))
            group->closeAgain(group);
        group->closingSide.ended(error);
    }

private:
    std::shared_ptr<Group> m_group;
    const bool m_opens;
    const bool m_first;
};

PGQuery statement(const QByteArray &sql)
{
    PGQuery query;
    query.sql = sql;
    return query;
}

void Group::enqueueGuard(PGSession &target, const std::shared_ptr<Group> &self, const QByteArray &sql, bool opens,
                         bool first, PGSession::Pipelining pipelining, PGSession::Shielding shielding,
                         PGSession::Segment segment)
{
    std::shared_ptr<PGStatementSink> sink = std::make_shared<GuardSink>(self, opens, first);
    members.push_back({sink, opens ? Member::Kind::Opening : Member::Kind::Closing, sink.get()});
    if (timeout) {
        // Never cancelled: only a server that does not answer at all ends it, with the session.
        sink = PGTimedSink::make(std::move(sink), target.weak_from_this(), timeout,
                                 [](std::stop_token, std::function<void()> done) { done(); });
        members.back().sink = sink;
    }
    target.enqueue(statement(sql), std::move(sink), PGSession::Mode::WholeBinary, pipelining, shielding, segment);
}

void Group::closeAgain(const std::shared_ptr<Group> &self)
{
    const std::shared_ptr<PGSession> alive = session.lock();
    if (!alive || alive->isClosed())
        return;
    closingSentAgain = true;
    closingSide.left += int(closing.size());
    // Ahead of everything queued; shielded, so a cancel request that comes meanwhile waits for
    // them. Sending waits for the request that reached them, so that one cannot reach them again.
    for (auto it = closing.crbegin(); it != closing.crend(); ++it) {
        std::shared_ptr<PGStatementSink> sink = std::make_shared<GuardSink>(self, false, false);
        if (timeout)
            sink = PGTimedSink::make(std::move(sink), alive, timeout,
                                     [](std::stop_token, std::function<void()> done) { done(); });
        alive->enqueueFirst(statement(*it), std::move(sink), PGSession::Mode::WholeBinary,
                            PGSession::Shielding::Shielded);
    }
}

void Group::enqueueClosing(PGSession &target, const std::shared_ptr<Group> &self, PGSession::Shielding shielding)
{
    for (qsizetype i = 0; i < closing.size(); ++i)
        enqueueGuard(target, self, closing[i], false, false, PGSession::Pipelining::Allowed, shielding,
                     i + 1 < closing.size() ? PGSession::Segment::WithNext : PGSession::Segment::Own);
}

void Group::closeByOutcome(PGSession &target, const std::shared_ptr<Group> &self, const QByteArray &savepoint)
{
    ++closingSide.left;
    target.probeTransaction([self, savepoint](std::optional<TransactionState> after) {
        const std::shared_ptr<PGSession> alive = self->session.lock();
        // Abandoned: the savepoint was never made, and the reads were taken back or skipped.
        if (alive && after && !self->abandoned && self->opened) {
            const bool undo = std::any_of(self->undo.cbegin(), self->undo.cend(),
                                          [](const std::function<bool()> &wanted) { return wanted && wanted(); });
            if (*after == TransactionState::Failed || (undo && *after == TransactionState::Active))
                self->closing.append("ROLLBACK TO SAVEPOINT " + savepoint);
            if (*after != TransactionState::Idle)
                self->closing.append("RELEASE SAVEPOINT " + savepoint);
            self->closingSide.left += int(self->closing.size());
            // Nothing runs now, so a cancel request that comes meanwhile waits for them.
            self->enqueueClosing(*alive, self, PGSession::Shielding::Shielded);
        }
        self->closingSide.ended(nullptr);
    });
}

// A savepoint name no user's statement uses: the group's own.
QByteArray uniqueSavepoint(const QByteArray &base)
{
    return '"' + base + '_' + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '"';
}

void placeGroup(PGSession &session, TransactionState state, std::vector<Read> reads, Access access,
                const QByteArray &savepointBase, std::optional<double> timeout, const std::shared_ptr<Group> &group)
{
    QList<QByteArray> opening;
    const QByteArray savepoint = state == TransactionState::Active ? uniqueSavepoint(savepointBase) : QByteArray();
    if (state == TransactionState::Active) {
        opening = {"SAVEPOINT " + savepoint};
        if (access == Access::ReadOnly)
            opening.append(ReadOnlySavepoint.toByteArray());
        if (access != Access::KeptOnSuccess)
            group->closing = {"ROLLBACK TO SAVEPOINT " + savepoint, "RELEASE SAVEPOINT " + savepoint};
    } else if (access == Access::ReadOnly) {
        opening = {"BEGIN READ ONLY"};
        group->closing = {"ROLLBACK"};
    }
    group->timeout = timeout;
    group->opening.left = int(opening.size());
    group->closingSide.left = int(group->closing.size());
    // One piece for the opening statements and the reads when every read can be pipelined; the
    // reads of a group without opening statements go each on its own.
    const bool inOnePiece = !opening.isEmpty() && std::all_of(reads.cbegin(), reads.cend(), [](const Read &read) {
        return read.mode != PGSession::Mode::RowsDescribedFirst;
    });
    using Segment = PGSession::Segment;
    for (qsizetype i = 0; i < opening.size(); ++i)
        group->enqueueGuard(session, group, opening[i], true, i == 0, PGSession::Pipelining::Allowed,
                            PGSession::Shielding::Shielded, inOnePiece ? Segment::WithNext : Segment::Own);
    for (size_t i = 0; i < reads.size(); ++i) {
        Read &read = reads[i];
        group->members.push_back({read.sink, Group::Member::Kind::Read});
        group->undo.push_back(std::move(read.undo));
        const bool pipelined = inOnePiece || (opening.isEmpty() && read.mode != PGSession::Mode::RowsDescribedFirst);
        session.enqueue(std::move(read.query), std::move(read.sink), read.mode,
                        pipelined ? PGSession::Pipelining::Allowed : PGSession::Pipelining::Off,
                        PGSession::Shielding::None,
                        inOnePiece && i + 1 < reads.size() ? Segment::WithNext : Segment::Own);
    }
    group->enqueueClosing(session, group, inOnePiece ? PGSession::Shielding::None : PGSession::Shielding::Shielded);
    if (state == TransactionState::Active && access == Access::KeptOnSuccess)
        group->closeByOutcome(session, group, savepoint);
}

} // namespace

Placed placeNow(PGSession &session, std::optional<TransactionState> state, std::vector<Read> reads, Access access,
                const QByteArray &savepoint, std::optional<double> timeout, FollowedBy followedBy)
{
    auto group = std::make_shared<Group>();
    group->session = session.weak_from_this();
    if (state && *state != TransactionState::Failed && !session.isClosed()) {
        std::vector<Read> wanted;
        for (Read &read : reads) {
            if (!read.wanted || read.wanted())
                wanted.push_back(std::move(read));
            else
                read.sink->onEnd(std::make_exception_ptr(CancellationError()));
        }
        if (!wanted.empty())
            placeGroup(session, *state, std::move(wanted), access, savepoint, timeout, group);
    }
    group->opening.settleIfDone();
    group->closingSide.settleIfDone();
    if (followedBy)
        session.probeTransaction(std::move(followedBy));
    return Placed{state, group->opening.done, group->closingSide.done, group->opening.firstFailure};
}

QCoro::Task<Placed> place(std::shared_ptr<PGSession> session, std::vector<Read> reads, Access access,
                          QByteArray savepoint, std::optional<double> timeout, FollowedBy followedBy)
{
    Promise<Placed> found;
    auto pending = std::make_shared<std::vector<Read>>(std::move(reads));
    std::weak_ptr<PGSession> weak = session;
    session->probeTransaction([weak, pending, access, savepoint, timeout, followedBy = std::move(followedBy),
                               found](std::optional<TransactionState> state) mutable {
        const std::shared_ptr<PGSession> alive = weak.lock();
        if (!alive) {
            Placed none;
            none.opened.resolve();
            none.closed.resolve();
            if (followedBy)
                followedBy(std::nullopt);
            found.resolve(std::move(none));
            return;
        }
        found.resolve(placeNow(*alive, state, std::move(*pending), access, savepoint, timeout, std::move(followedBy)));
    });
    co_return co_await found;
}

} // namespace pelidor::PGGuardedReads
