// PostgresDatabaseConnection: a query run under a row cap (queryCapped). Whether it may be cut
// at the cap is judged as it is described, in the same round trip, under a read-only guard; it
// then runs in the next one: cancelled at the consumer's stop outside a transaction block, read
// through a cursor inside an open one, or to its end when it may change something.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGEffectsCheck.h"
#include "core/postgres/PGError.h"
#include "core/postgres/PGGuardedReads.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PGTimedSink.h"
#include "core/util/CancellationError.h"

#include <libpq-fe.h>

namespace pelidor {

namespace {

using Mode = PGSession::Mode;

// The base of the guard's savepoint name (PGGuardedReads makes it the group's own).
const QByteArray CheckSavepoint = QByteArrayLiteral("_pelidor_check");
// A capped query inside a transaction block is read through this cursor.
const QString RunCursor = QStringLiteral("_pelidor_run");
const QString DeclarePrefix = QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR ").arg(RunCursor);

// A read whose outcome the run's next step looks at when its turn comes.
class HeldRead final : public PGStatementSink
{
public:
    bool onResult(PGResultPtr answer) override
    {
        result = std::move(answer);
        return true;
    }
    void onEnd(std::exception_ptr error) override { failure = error; }

    PGResultPtr result;
    std::exception_ptr failure;
};

// A statement whose outcome does not matter (the cursor's CLOSE: in a transaction that failed
// meanwhile it fails, which changes nothing).
class IgnoredSink final : public PGStatementSink
{
public:
    bool onResult(PGResultPtr) override { return true; }
    void onEnd(std::exception_ptr) override {}
};

std::optional<QString> sqlStateOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PGError &failure) {
        if (failure.serverFields())
            return failure.serverFields()->sqlState;
    } catch (...) {
    }
    return std::nullopt;
}

// The answer to the question a description asked (a setting the rows' text depends on), for the
// query's sink.
class AnswerSink final : public PGStatementSink
{
public:
    explicit AnswerSink(std::shared_ptr<PGStatementSink> query) : m_query(std::move(query)) {}

    bool onResult(PGResultPtr result) override
    {
        if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) > 0
            && PQnfields(result.get()) > 0)
            m_answer = QByteArray(PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0));
        return true;
    }
    void onEnd(std::exception_ptr) override { m_query->onAnswered(m_answer); }

private:
    std::shared_ptr<PGStatementSink> m_query;
    QByteArray m_answer;
};

// The cursor's DECLARE: its failure is the query's own, a position in it moved back into the
// query. The query counts as sent once the DECLARE is: the server plans it then (at length, for a
// query that folds a slow function), and a stop or a time-out from then on cancels whichever of
// the cursor's statements the server runs.
class DeclareSink final : public PGStatementSink
{
public:
    explicit DeclareSink(std::shared_ptr<PGStatementSink> query) : m_query(std::move(query)) {}

    void onSent() override { m_query->onSent(); }
    bool onResult(PGResultPtr) override { return true; }
    void onEnd(std::exception_ptr error) override
    {
        if (!error)
            return;
        failure = PostgresDatabaseConnection::mapError(error);
        try {
            std::rethrow_exception(failure);
        } catch (const DBError &mapped) {
            std::optional<int> position = mapped.position();
            if (position)
                position = *position > DeclarePrefix.size() ? std::optional<int>(*position - int(DeclarePrefix.size()))
                                                            : std::nullopt;
            failure = std::make_exception_ptr(DBError(mapped.stage(), mapped.message(), mapped.sqlState(), position));
        } catch (...) {
        }
    }

    std::exception_ptr failure;

private:
    std::shared_ptr<PGStatementSink> m_query;
};

// The FETCH of the cursor: the query's sink, except that a FETCH the server skipped for the
// DECLARE's failure ends with that failure. The query was sent with the DECLARE.
class FetchSink final : public PGStatementSink
{
public:
    FetchSink(std::shared_ptr<PGStatementSink> query, std::shared_ptr<DeclareSink> declare)
        : m_query(std::move(query))
        , m_declare(std::move(declare))
    {}

    bool onResult(PGResultPtr result) override { return m_query->onResult(std::move(result)); }
    bool onInputDrained() override { return m_query->onInputDrained(); }
    void onEnd(std::exception_ptr error) override
    {
        if (error && m_declare->failure)
            error = m_declare->failure;
        m_query->onEnd(error);
    }

private:
    std::shared_ptr<PGStatementSink> m_query;
    std::shared_ptr<DeclareSink> m_declare;
};

PGQuery textOf(const QString &sql)
{
    return PostgresDatabaseConnection::makeQuery(sql, {});
}

// One capped query's way through the session, each step taken at its turn in the session's queue
// (PGSession::probeTransaction), so that nothing else comes between them.
class CappedRun final : public std::enable_shared_from_this<CappedRun>
{
public:
    // What a capped query's caller hands over (PostgresDatabaseConnection::CappedStatement).
    struct Statement {
        QString sql;
        qint64 cap = 0;
        std::shared_ptr<PGStatementSink> sink;
        std::function<bool()> wanted;
        std::function<void(bool)> cancelOnStop;
        std::function<void(qint64 fetched)> readThroughCursor;
        std::function<void(std::optional<bool> hasNoEffects, bool cutAtStop)> judged;
    };
    using KeepPlan = std::function<void(const QString &sql, const QByteArray &plan)>;

    CappedRun(std::shared_ptr<PGSession> session, Statement statement, std::optional<double> timeout,
              PGStatementGuard::CancelRequest cancel, KeepPlan keepPlan)
        : m_session(std::move(session))
        , m_statement(std::move(statement))
        , m_timeout(timeout)
        , m_cancel(std::move(cancel))
        , m_keepPlan(std::move(keepPlan))
        , m_check(m_statement.sql)
    {}

    void start()
    {
        m_session->probeTransaction(
            [self = shared_from_this()](std::optional<TransactionState> state) { self->atTurn(state); });
    }

    // The caller left while the query is judged: the judgment's read the server runs is
    // cancelled through its own guard, which reaches nothing else on the session (a read waiting
    // for a lock another session holds ends at once). Once the judgment is over the query is not
    // sent (`wanted`).
    void stopJudging() { PGTimedSink::cancelFirstRunning(m_timed); }

private:
    // A read of the check under the query time-out, as any statement of the connection's.
    std::shared_ptr<PGStatementSink> timed(const std::shared_ptr<HeldRead> &read)
    {
        auto sink = PGTimedSink::make(read, m_session, m_timeout, m_cancel);
        m_timed.push_back(sink);
        return sink;
    }

    // The check, with the query's description: one piece under the read-only guard (the query
    // is parsed there too, so that a lock it waits for is waited for under the guard, where a
    // Stop reaches the check only), followed by the next step. In a failed block, or where the
    // state is not known, nothing is judged: the query runs as a query does.
    void atTurn(std::optional<TransactionState> state)
    {
        if (!m_statement.wanted())
            return abandon();
        if (!state || *state == TransactionState::Failed)
            return runPlainly();
        std::vector<PGGuardedReads::Read> reads;
        reads.push_back({textOf(m_statement.sql), timed(m_described), Mode::DescribeOnly});
        reads.push_back({m_check.explain(), timed(m_planned)});
        reads.push_back({m_check.names(), timed(m_named)});
        m_guard = PGGuardedReads::placeNow(*m_session, state, std::move(reads), PGGuardedReads::Access::ReadOnly,
                                           CheckSavepoint, m_timeout,
                                           [self = shared_from_this()](std::optional<TransactionState> after) {
                                               self->afterCheck(after);
                                           })
                      .openingFailure;
    }

    void afterCheck(std::optional<TransactionState> state)
    {
        if (!m_statement.wanted())
            return abandon();
        // A time-out or the session's end is the query's outcome (the guard's first: the reads
        // were skipped for it); the server's errors are the query's own to report, by running it.
        for (const std::exception_ptr &failure :
             {*m_guard, m_described->failure, m_planned->failure, m_named->failure}) {
            if (failure && !PGError::isServersWord(failure))
                return fail(failure);
        }
        if (!state || *state == TransactionState::Failed || m_described->failure || !m_described->result)
            return runPlainly();
        m_plan = m_statement.sink->onDescribed(m_described->result.get());
        m_columns = PQnfields(m_described->result.get());
        if (m_planned->failure || m_named->failure) {
            // Planning it wrote (a STABLE function run to estimate a condition): it has effects.
            const bool wrote = sqlStateOf(m_planned->failure) == QStringLiteral("25006");
            return run(*state, wrote ? std::optional(false) : std::nullopt);
        }
        m_check.take(m_planned->result.get(), m_named->result.get());
        m_keepPlan(m_statement.sql, m_check.plan());
        if (std::optional<PGQuery> lookup = m_check.lookup()) {
            // The names only the plan shows, under the guard again, in one more round trip.
            std::vector<PGGuardedReads::Read> reads;
            reads.push_back({std::move(*lookup), timed(m_looked)});
            m_guard = PGGuardedReads::placeNow(*m_session, state, std::move(reads), PGGuardedReads::Access::Plain,
                                               CheckSavepoint, m_timeout,
                                               [self = shared_from_this()](std::optional<TransactionState> after) {
                                                   self->afterLookup(after);
                                               })
                          .openingFailure;
            return;
        }
        run(*state, m_check.verdict());
    }

    void afterLookup(std::optional<TransactionState> state)
    {
        if (!m_statement.wanted())
            return abandon();
        for (const std::exception_ptr &failure : {*m_guard, m_looked->failure}) {
            if (failure && !PGError::isServersWord(failure))
                return fail(failure);
        }
        if (!state || *state == TransactionState::Failed)
            return runPlainly();
        if (m_looked->failure)
            return run(*state, std::nullopt);
        m_check.takeLookup(m_looked->result.get());
        run(*state, m_check.verdict());
    }

    // The query, as judged: cut at the stop only when it changes nothing (and has columns to
    // keep); inside an open block through a cursor of cap + 1 rows, its DECLARE, FETCH and CLOSE
    // sent together; otherwise as it was written, to its end.
    void run(TransactionState state, std::optional<bool> hasNoEffects)
    {
        const bool cut = hasNoEffects == true && m_columns > 0;
        m_statement.judged(hasNoEffects, cut);
        if (m_plan.question) {
            PGQuery question;
            question.sql = *m_plan.question;
            m_session->enqueue(std::move(question), std::make_shared<AnswerSink>(m_statement.sink), Mode::WholeBinary,
                               PGSession::Pipelining::Allowed);
        }
        const Mode mode = m_plan.format == PGQuery::Format::Text ? Mode::RowsText : Mode::RowsBinary;
        if (cut && state == TransactionState::Active) {
            m_statement.readThroughCursor(m_statement.cap + 1);
            auto declare = std::make_shared<DeclareSink>(m_statement.sink);
            m_session->enqueue(textOf(DeclarePrefix + m_statement.sql), declare, Mode::WholeBinary,
                               PGSession::Pipelining::Allowed, PGSession::Shielding::None,
                               PGSession::Segment::WithNext);
            m_session->enqueue(textOf(
                                   QStringLiteral("FETCH FORWARD %1 FROM %2").arg(m_statement.cap + 1).arg(RunCursor)),
                               std::make_shared<FetchSink>(m_statement.sink, declare), mode,
                               PGSession::Pipelining::Allowed);
            // Sent even after a cancel, so a later query can declare the cursor again.
            m_session->enqueue(textOf(QStringLiteral("CLOSE %1").arg(RunCursor)), std::make_shared<IgnoredSink>(),
                               Mode::WholeBinary, PGSession::Pipelining::Allowed);
            return;
        }
        // Outside a block a stop cancels it on the server; not pipelined, so that the cancel can
        // reach nothing sent after it.
        m_statement.cancelOnStop(cut);
        m_session->enqueue(textOf(m_statement.sql), m_statement.sink, mode);
    }

    // As query() runs it, described first: no judgment, never cut.
    void runPlainly() { m_session->enqueue(textOf(m_statement.sql), m_statement.sink, Mode::RowsDescribedFirst); }

    void fail(std::exception_ptr error) { m_statement.sink->onEnd(error); }
    void abandon() { fail(std::make_exception_ptr(CancellationError())); }

    std::shared_ptr<PGSession> m_session;
    Statement m_statement;
    const std::optional<double> m_timeout;
    const PGStatementGuard::CancelRequest m_cancel;
    const KeepPlan m_keepPlan;
    PGEffectsCheck m_check;
    const std::shared_ptr<HeldRead> m_described = std::make_shared<HeldRead>();
    const std::shared_ptr<HeldRead> m_planned = std::make_shared<HeldRead>();
    const std::shared_ptr<HeldRead> m_named = std::make_shared<HeldRead>();
    const std::shared_ptr<HeldRead> m_looked = std::make_shared<HeldRead>();
    // The first failure of the guard's statements before the reads of the step under way.
    std::shared_ptr<const std::exception_ptr> m_guard = std::make_shared<std::exception_ptr>();
    // The judgment's reads, in the order they are sent.
    std::vector<std::weak_ptr<PGTimedSink>> m_timed;
    PGStatementSink::Plan m_plan;
    int m_columns = 0;
};

} // namespace

std::function<void()> PostgresDatabaseConnection::placeCapped(CappedStatement statement)
{
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    CappedRun::Statement handed{std::move(statement.sql),
                                statement.cap,
                                std::move(statement.sink),
                                std::move(statement.wanted),
                                std::move(statement.cancelOnStop),
                                std::move(statement.readThroughCursor),
                                [judgment = std::move(statement.judgment)](std::optional<bool> hasNoEffects,
                                                                           bool cutAtStop) {
                                    judgment->hasNoEffects = hasNoEffects;
                                    judgment->cutAtStop = cutAtStop;
                                }};
    const auto run = std::make_shared<CappedRun>(m_session, std::move(handed), m_tuning.queryTimeout, cancelRequest(),
                                                 [weak](const QString &sql, const QByteArray &plan) {
                                                     if (const auto self = weak.lock())
                                                         self->m_checkedPlan.emplace(sql, plan);
                                                 });
    run->start();
    return [weakRun = std::weak_ptr<CappedRun>(run)] {
        if (const auto alive = weakRun.lock())
            alive->stopJudging();
    };
}

} // namespace pelidor
