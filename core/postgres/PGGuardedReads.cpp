#include "core/postgres/PGGuardedReads.h"

#include "core/postgres/PGStatementSink.h"
#include "core/postgres/PGTimedSink.h"
#include "core/util/CancellationError.h"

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

        void ended(std::exception_ptr error)
        {
            --left;
            if (error && !failure)
                failure = error;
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
    Side opening;
    Side closing;
    bool abandoned = false;

    // An opening statement failed: what follows it is taken back; a read taken back ends with
    // that failure, a statement of the group's own counts as ended.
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
                --closing.left;
                break;
            case Member::Kind::Read:
                sink->onEnd(error);
                break;
            }
        }
        opening.settleIfDone();
        closing.settleIfDone();
    }
};

// A statement of the group's own: the savepoint's, the read-only transaction's.
class GuardSink final : public PGStatementSink
{
public:
    GuardSink(std::shared_ptr<Group> group, bool opens) : m_group(std::move(group)), m_opens(opens) {}

    bool onResult(PGResultPtr) override { return true; }

    void onEnd(std::exception_ptr error) override
    {
        const std::shared_ptr<Group> group = m_group;
        if (error && m_opens && !group->abandoned)
            group->abandonAfter(this, error);
        (m_opens ? group->opening : group->closing).ended(error);
    }

private:
    std::shared_ptr<Group> m_group;
    const bool m_opens;
};

PGQuery statement(const QByteArray &sql)
{
    PGQuery query;
    query.sql = sql;
    return query;
}

// A statement of the group's own, queued behind what is queued of the group so far.
void enqueueGuard(PGSession &session, const std::shared_ptr<Group> &group, const QByteArray &sql, bool opens,
                  std::optional<double> timeout)
{
    std::shared_ptr<PGStatementSink> sink = std::make_shared<GuardSink>(group, opens);
    group->members.push_back({sink, opens ? Group::Member::Kind::Opening : Group::Member::Kind::Closing, sink.get()});
    if (timeout) {
        // Never cancelled: only a server that does not answer at all ends it, with the session.
        sink = PGTimedSink::make(std::move(sink), session.weak_from_this(), timeout,
                                 [](std::stop_token, std::function<void()> done) { done(); });
        group->members.back().sink = sink;
    }
    session.enqueue(statement(sql), std::move(sink), PGSession::Mode::WholeBinary, PGSession::Pipelining::Allowed,
                    PGSession::Shielding::Shielded);
}

// KeptOnSuccess in an open block: once the reads have ended, the savepoint is released, after
// being rolled back to when they left the block failed. Counted as a closing statement until
// it has placed those.
void closeByOutcome(PGSession &session, const std::shared_ptr<Group> &group, const QByteArray &savepoint,
                    std::optional<double> timeout)
{
    ++group->closing.left;
    session.probeTransaction([group, savepoint, timeout](std::optional<TransactionState> after) {
        const std::shared_ptr<PGSession> alive = group->session.lock();
        // Abandoned: the savepoint was never made, and the reads were taken back.
        if (alive && after && !group->abandoned) {
            QList<QByteArray> closing;
            if (*after == TransactionState::Failed)
                closing.append("ROLLBACK TO SAVEPOINT " + savepoint);
            if (*after != TransactionState::Idle)
                closing.append("RELEASE SAVEPOINT " + savepoint);
            group->closing.left += int(closing.size());
            for (const QByteArray &sql : closing)
                enqueueGuard(*alive, group, sql, false, timeout);
        }
        group->closing.ended(nullptr);
    });
}

void placeGroup(PGSession &session, TransactionState state, std::vector<Read> reads, Access access,
                const QByteArray &savepoint, std::optional<double> timeout, const std::shared_ptr<Group> &group)
{
    QList<QByteArray> opening;
    QList<QByteArray> closing;
    if (state == TransactionState::Active) {
        opening = {"SAVEPOINT " + savepoint};
        if (access == Access::ReadOnly)
            opening.append(ReadOnlySavepoint.toByteArray());
        if (access != Access::KeptOnSuccess)
            closing = {"ROLLBACK TO SAVEPOINT " + savepoint, "RELEASE SAVEPOINT " + savepoint};
    } else if (access == Access::ReadOnly) {
        opening = {"BEGIN READ ONLY"};
        closing = {"ROLLBACK"};
    }
    group->opening.left = int(opening.size());
    group->closing.left = int(closing.size());
    for (const QByteArray &sql : opening)
        enqueueGuard(session, group, sql, true, timeout);
    for (Read &read : reads) {
        group->members.push_back({read.sink, Group::Member::Kind::Read});
        session.enqueue(std::move(read.query), std::move(read.sink), read.mode,
                        access == Access::Plain ? PGSession::Pipelining::Allowed : PGSession::Pipelining::Off);
    }
    for (const QByteArray &sql : closing)
        enqueueGuard(session, group, sql, false, timeout);
    if (state == TransactionState::Active && access == Access::KeptOnSuccess)
        closeByOutcome(session, group, savepoint, timeout);
}

} // namespace

QCoro::Task<Placed> place(std::shared_ptr<PGSession> session, std::vector<Read> reads, Access access,
                          QByteArray savepoint, std::optional<double> timeout)
{
    auto group = std::make_shared<Group>();
    group->session = session;
    Promise<std::optional<TransactionState>> found;
    auto pending = std::make_shared<std::vector<Read>>(std::move(reads));
    session->probeTransaction(
        [group, pending, access, savepoint, timeout, found](std::optional<TransactionState> state) mutable {
            const std::shared_ptr<PGSession> alive = group->session.lock();
            if (alive && state && *state != TransactionState::Failed) {
                std::vector<Read> wanted;
                for (Read &read : *pending) {
                    if (!read.wanted || read.wanted())
                        wanted.push_back(std::move(read));
                    else
                        read.sink->onEnd(std::make_exception_ptr(CancellationError()));
                }
                if (!wanted.empty())
                    placeGroup(*alive, *state, std::move(wanted), access, savepoint, timeout, group);
            }
            group->opening.settleIfDone();
            group->closing.settleIfDone();
            found.resolve(state);
        });
    co_return Placed{co_await found, group->opening.done, group->closing.done};
}

} // namespace pelidor::PGGuardedReads
