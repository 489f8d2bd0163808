// Shielded statements on a session of the test PostgreSQL: while one is on its way a cancel
// request waits for it, and one is never sent ahead behind a statement a request may be meant for.

#include "core/postgres/PGSession.h"
#include "core/postgres/PGStatementSink.h"
#include "core/postgres/PostgresTestSupport.h"
#include "support/WaitUntil.h"

using namespace pelidor;
using namespace pelidor::test;

namespace {

class EndSink final : public PGStatementSink
{
public:
    bool onResult(PGResultPtr) override { return true; }
    void onEnd(std::exception_ptr error) override
    {
        ended = true;
        failed = bool(error);
    }

    bool ended = false;
    bool failed = false;
};

// Runs until the blocker lets the key go.
PGQuery waitForKey(qint64 key)
{
    PGQuery query;
    query.sql = "SELECT pg_advisory_xact_lock(" + QByteArray::number(key) + ")";
    return query;
}

} // namespace

TEST(PGSessionShieldingTest, AShieldedStatementHoldsCancelRequestsAndIsNotSentBehindOthers)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
    const std::shared_ptr<PGSession> session = await(
        PostgresDatabaseConnection::makePGConnection(config, ConnectionSecrets{.dbPassword = pg.password}, config.host,
                                                     config.port));
    const std::shared_ptr<DatabaseConnection> blocker = connectUser(pg);
    const qint64 key = backendPID(blocker);
    const auto hold = [&] { await(blocker->execute(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key))); };
    const auto letGo = [&] { await(blocker->execute(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(key))); };
    // The session's statement waits for the key on the server: it has been sent, and whatever
    // was to be sent ahead behind it has been.
    const auto waiting = [&] {
        return scalar(blocker,
                      QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = $1 "
                                     "AND NOT granted"),
                      {DBValue::integer(key)})
               == DBValue::integer(1);
    };
    using Shielding = PGSession::Shielding;
    const auto enqueue = [&](PGQuery query, Shielding shielding) {
        auto sink = std::make_shared<EndSink>();
        session->enqueue(std::move(query), sink, PGSession::Mode::WholeBinary, PGSession::Pipelining::Allowed,
                         shielding);
        return sink;
    };

    // A shielded statement that waits, and one behind it that may be cancelled.
    hold();
    const auto shielded = enqueue(waitForKey(key), Shielding::Shielded);
    const auto follower = enqueue(PGQuery{.sql = "SELECT 1"}, Shielding::None);
    ASSERT_TRUE(eventually(waiting));
    EXPECT_TRUE(session->shieldedStatementSent());
    bool unshielded = false;
    session->whenNoShieldedStatementSent([&] { unshielded = true; });
    EXPECT_FALSE(unshielded);
    letGo();
    ASSERT_TRUE(eventually([&] { return unshielded; }));
    EXPECT_TRUE(shielded->ended);
    EXPECT_FALSE(shielded->failed);
    EXPECT_TRUE(eventually([&] { return follower->ended; }));

    // Behind a statement that may be cancelled, a shielded one waits for its turn.
    hold();
    const auto cancellable = enqueue(waitForKey(key), Shielding::None);
    const auto queued = enqueue(PGQuery{.sql = "SELECT 1"}, Shielding::Shielded);
    ASSERT_TRUE(eventually(waiting));
    EXPECT_FALSE(session->shieldedStatementSent());
    bool called = false;
    session->whenNoShieldedStatementSent([&] { called = true; });
    EXPECT_TRUE(called);
    letGo();
    EXPECT_TRUE(eventually([&] { return cancellable->ended && queued->ended && !queued->failed; }));
    EXPECT_FALSE(session->shieldedStatementSent());

    session->close();
    await(blocker->close());
}
