#include "core/postgres/PGGuardedReads.h"

#include "core/postgres/PGStatementSink.h"
#include "core/util/CancellationError.h"

namespace pelidor::PGGuardedReads {

namespace {

// One placed group: its statements in order, and how many of those around the reads are still
// to end.
struct Group {
    struct Member {
        std::weak_ptr<PGStatementSink> sink;
        bool guard = false;
    };
    std::weak_ptr<PGSession> session;
    std::vector<Member> members;
    int guardsLeft = 0;
    bool abandoned = false;
    std::exception_ptr firstFailure;
    Promise<void> guarded;

    void settleIfDone()
    {
        if (guardsLeft > 0)
            return;
        if (firstFailure)
            guarded.reject(firstFailure);
        else
            guarded.resolve();
    }

    // An opening statement failed: what follows it is taken back; a read taken back ends with
    // that failure, a statement of the group's own counts as ended.
    void abandonAfter(const PGStatementSink *failed)
    {
        abandoned = true;
        const std::shared_ptr<PGSession> alive = session.lock();
        bool after = false;
        for (const Member &member : members) {
            const std::shared_ptr<PGStatementSink> sink = member.sink.lock();
            if (sink.get() == failed) {
                after = true;
                continue;
            }
            if (!after || !sink || !alive || !alive->withdraw(sink.get()))
                continue;
            if (member.guard)
                --guardsLeft;
            else
                sink->onEnd(firstFailure);
        }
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
        --group->guardsLeft;
        if (error && !group->firstFailure)
            group->firstFailure = error;
        if (error && m_opens && !group->abandoned)
            group->abandonAfter(this);
        group->settleIfDone();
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

void placeGroup(PGSession &session, TransactionState state, std::vector<Read> reads, Access access,
                const QByteArray &savepoint, const std::shared_ptr<Group> &group)
{
    QList<QByteArray> opening;
    QList<QByteArray> closing;
    if (state == TransactionState::Active) {
        opening = {"SAVEPOINT " + savepoint};
        if (access == Access::ReadOnly)
            opening.append("SET LOCAL transaction_read_only = on");
        closing = {"ROLLBACK TO SAVEPOINT " + savepoint, "RELEASE SAVEPOINT " + savepoint};
    } else if (access == Access::ReadOnly) {
        opening = {"BEGIN READ ONLY"};
        closing = {"ROLLBACK"};
    }
    group->guardsLeft = int(opening.size() + closing.size());
    const auto enqueueGuard = [&](const QByteArray &sql, bool opens) {
        auto sink = std::make_shared<GuardSink>(group, opens);
        group->members.push_back({sink, true});
        session.enqueue(statement(sql), std::move(sink), PGSession::Mode::WholeBinary, PGSession::Pipelining::Allowed,
                        PGSession::Shielding::Shielded);
    };
    for (const QByteArray &sql : opening)
        enqueueGuard(sql, true);
    for (Read &read : reads) {
        group->members.push_back({read.sink, false});
        session.enqueue(std::move(read.query), std::move(read.sink), read.mode,
                        access == Access::Plain ? PGSession::Pipelining::Allowed : PGSession::Pipelining::Off);
    }
    for (const QByteArray &sql : closing)
        enqueueGuard(sql, false);
}

} // namespace

QCoro::Task<Placed> place(std::shared_ptr<PGSession> session, std::vector<Read> reads, Access access,
                          QByteArray savepoint)
{
    auto group = std::make_shared<Group>();
    group->session = session;
    Promise<std::optional<TransactionState>> found;
    auto pending = std::make_shared<std::vector<Read>>(std::move(reads));
    session->probeTransaction([group, pending, access, savepoint, found](std::optional<TransactionState> state) mutable {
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
                placeGroup(*alive, *state, std::move(wanted), access, savepoint, group);
        }
        group->settleIfDone();
        found.resolve(state);
    });
    co_return Placed{co_await found, group->guarded};
}

} // namespace pelidor::PGGuardedReads
