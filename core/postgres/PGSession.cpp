#include "core/postgres/PGSession.h"

#include "core/postgres/PGError.h"
#include "core/postgres/PGGuardedReads.h"
#include "core/postgres/PostgresKeptSettings.h"
#include "core/util/CancellationError.h"
#include "core/util/ThreadContext.h"

#include <QPointer>
#include <QSocketNotifier>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <poll.h>

namespace pelidor {

void PGResultDeleter::operator()(pg_result *result) const
{
    PQclear(result);
}

namespace {

// A root-certificate path that can never exist (nothing lives below /dev/null). libpq checks
// the server's certificate whenever its root-certificate file exists, and by default that is
// ~/.postgresql/root.crt; pointing it here keeps TLS unverified, as the TLS modes promise, and
// leaves verification to a mode that asks for it.
constexpr const char *NoRootCertificate = "/dev/null/pelidor-no-root-certificate";

// Keyword/value pairs for PQconnectStartParams, kept alive as long as the arrays.
class ConnectParameters
{
public:
    explicit ConnectParameters(const PGSession::Options &options)
    {
        add("host", options.host.toUtf8());
        add("port", QByteArray::number(options.port));
        add("user", options.user.toUtf8());
        if (options.password)
            add("password", options.password->toUtf8());
        // No password file either: a missing password means none is sent.
        add("passfile", NoRootCertificate);
        add("dbname", options.database.toUtf8());
        add("sslmode", rawValue(options.tlsMode).toUtf8());
        add("sslrootcert", NoRootCertificate);
        add("gssencmode", "disable");
        add("client_encoding", "UTF8");
        m_keyPointers.push_back(nullptr);
        m_valuePointers.push_back(nullptr);
    }

    const char *const *keys() const { return m_keyPointers.data(); }
    const char *const *values() const { return m_valuePointers.data(); }

private:
    void add(const char *key, QByteArray value)
    {
        m_values.push_back(std::move(value));
        m_keyPointers.push_back(key);
        m_valuePointers.push_back(m_values.back().constData());
    }

    std::deque<QByteArray> m_values; // stable addresses
    std::vector<const char *> m_keyPointers;
    std::vector<const char *> m_valuePointers;
};

void ignoreNotice(void *, const char *) {}

// For statements the session runs on its own account.
class DiscardingSink final : public PGStatementSink
{
public:
    bool onResult(PGResultPtr) override { return true; }
    void onEnd(std::exception_ptr) override {}
};

// Puts a fixed setting back, and hands on what the server answered (the last result) or that it
// failed (a failed transaction refuses it).
class RestoreSink final : public PGStatementSink
{
public:
    explicit RestoreSink(std::function<void(const pg_result *answer, bool failed)> done) : m_done(std::move(done)) {}
    bool onResult(PGResultPtr result) override
    {
        m_answer = std::move(result);
        return true;
    }
    void onEnd(std::exception_ptr error) override { m_done(m_answer.get(), bool(error)); }

private:
    std::function<void(const pg_result *, bool)> m_done;
    PGResultPtr m_answer;
};

// The server does not report extra_float_digits: this reads it, and puts it back to 3 only when
// it does not print floats exactly (a value from 1 up does since version 12). Its answer: the
// value found, and whether it was put back (NULL when not).
constexpr QByteArrayView FloatDigitsCheckStart = "SELECT s, CASE WHEN s::pg_catalog.int4 < ";

QByteArray floatDigitsCheck(int serverVersion)
{
    return FloatDigitsCheckStart.toByteArray()
           + QByteArray::number(PostgresKeptSettings::leastExactFloatDigits(serverVersion))
           + QByteArrayLiteral(" THEN pg_catalog.set_config('extra_float_digits', '3', false) END "
                               "FROM pg_catalog.current_setting('extra_float_digits') AS s");
}

// The statements by which the session fixes its own settings (at connect and before others), and
// the one that makes a guarded read's savepoint read-only: none makes the settings unsure again.
bool isOwnSetting(const QByteArray &sql)
{
    return sql == "SET standard_conforming_strings = on" || sql == "SET DateStyle = ISO"
           || sql == "SET IntervalStyle = postgres" || sql == "SET client_encoding = 'UTF8'"
           || sql.startsWith(FloatDigitsCheckStart) || sql == PGGuardedReads::ReadOnlySavepoint;
}

// Whether a statement names set_config, in any case and wherever it stands: whatever its command
// tag, it may have changed a setting the server does not report (by a name read from a table, or
// spelt where the statement's words do not show it).
bool namesSetConfig(const QByteArray &sql)
{
    constexpr QByteArrayView name = "set_config";
    return std::search(sql.cbegin(), sql.cend(), name.cbegin(), name.cend(),
                       [](char unit, char lower) {
                           return unit == lower || (unit >= 'A' && unit <= 'Z' && unit - 'A' + 'a' == lower);
                       })
           != sql.cend();
}

// Command tags of statements that can change a setting the server does not report: by their
// words, or by running code on the server (a DO block, a procedure).
bool maySetUnreported(const char *tag)
{
    const QByteArrayView view(tag ? tag : "");
    return view == "SET" || view == "RESET" || view.startsWith("DISCARD") || view == "DO" || view == "CALL";
}

struct ConnectionCloser {
    void operator()(PGconn *connection) const { PQfinish(connection); }
};

// Suspends until the socket is ready for reading or writing, or the stop token is triggered;
// resumes through the event loop of the suspending thread, once.
class SocketReady
{
public:
    SocketReady(int socket, QSocketNotifier::Type type, std::stop_token token)
        : m_socket(socket)
        , m_type(type)
        , m_token(std::move(token))
    {}

    bool await_ready() const { return m_token.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<std::atomic<bool>>(false);
        QPointer<QObject> context = currentThreadContext();
        auto resumeOnce = [resumed, handle, context] {
            // Not from inside the notifier's own signal: resuming may delete it.
            if (context)
                QMetaObject::invokeMethod(
                    context,
                    [resumed, handle] {
                        if (!resumed->exchange(true))
                            handle.resume();
                    },
                    Qt::QueuedConnection);
        };
        m_notifier = std::make_unique<QSocketNotifier>(m_socket, m_type);
        QSocketNotifier *notifier = m_notifier.get();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, resumeOnce] {
            notifier->setEnabled(false);
            resumeOnce();
        });
        m_onStop.emplace(m_token, std::function<void()>(resumeOnce));
    }

    void await_resume()
    {
        m_onStop.reset();
        m_notifier.reset();
    }

private:
    int m_socket;
    QSocketNotifier::Type m_type;
    std::stop_token m_token;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
};

QString errorText(const PGconn *connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

} // namespace

QCoro::Task<std::shared_ptr<PGSession>> PGSession::open(Options options, std::stop_token abandon)
{
    std::unique_ptr<PGconn, ConnectionCloser> connection;
    {
        const ConnectParameters parameters(options);
        connection.reset(PQconnectStartParams(parameters.keys(), parameters.values(), 0));
    }
    if (!connection)
        throw PGError::sessionFailure(QStringLiteral("out of memory"));
    PQsetNoticeProcessor(connection.get(), ignoreNotice, nullptr);
    // Verbose errors carry the server's SQLSTATE in the text, the only place libpq reports it
    // for a failed connection attempt.
    PQsetErrorVerbosity(connection.get(), PQERRORS_VERBOSE);
    if (PQstatus(connection.get()) == CONNECTION_BAD)
        throw PGError::fromConnectFailure(QString::fromUtf8(PQerrorMessage(connection.get())));

    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED)
            throw PGError::fromConnectFailure(QString::fromUtf8(PQerrorMessage(connection.get())));
        const int socket = PQsocket(connection.get());
        if (socket < 0)
            throw PGError::fromConnectFailure(QString::fromUtf8(PQerrorMessage(connection.get())));
        co_await SocketReady(socket, polling == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write,
                             abandon);
        if (abandon.stop_requested())
            throw CancellationError(); // the connection attempt closes with `connection`
        polling = PQconnectPoll(connection.get());
    }
    PQsetErrorVerbosity(connection.get(), PQERRORS_DEFAULT);
    if (PQsetnonblocking(connection.get(), 1) != 0)
        throw PGError::sessionFailure(errorText(connection.get()));
    co_return std::shared_ptr<PGSession>(new PGSession(connection.release()));
}

PGSession::PGSession(pg_conn *connection) : m_connection(connection)
{
    const int socket = PQsocket(m_connection);
    m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, m_readNotifier.get(), [this] { onReadable(); });
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, m_writeNotifier.get(),
                     [this] { onWritable(); });
}

PGSession::~PGSession()
{
    m_onClosed = nullptr;
    close();
}

void PGSession::enqueue(PGQuery query, std::shared_ptr<PGStatementSink> sink, Mode mode, Pipelining pipelining,
                        Shielding shielding, Segment segment)
{
    if (m_closed) {
        sink->onEnd(std::make_exception_ptr(PGError::sessionFailure(QStringLiteral("connection closed"))));
        return;
    }
    Pending statement{std::move(query), std::move(sink), mode, false, false, pipelining, shielding, segment};
    if (m_placing) {
        m_placing->push_back(std::move(statement));
        return;
    }
    m_pending.push_back(std::move(statement));
    if (!m_processing)
        startNext();
}

void PGSession::enqueueFirst(PGQuery query, std::shared_ptr<PGStatementSink> sink, Mode mode, Shielding shielding)
{
    if (m_closed) {
        sink->onEnd(std::make_exception_ptr(PGError::sessionFailure(QStringLiteral("connection closed"))));
        return;
    }
    m_pending.push_front({std::move(query), std::move(sink), mode, true, false, Pipelining::Off, shielding});
    if (!m_processing)
        startNext();
}

void PGSession::probeTransaction(std::function<void(std::optional<TransactionState>)> done)
{
    if (m_closed) {
        done(std::nullopt);
        return;
    }
    Pending probe;
    probe.transactionProbe = std::move(done);
    if (m_placing) {
        m_placing->push_back(std::move(probe));
        return;
    }
    m_pending.push_back(std::move(probe));
    if (!m_processing)
        startNext();
}

void PGSession::probePutBacks(std::function<void(QList<PutBack>)> done)
{
    if (m_closed) {
        done(takePutBacks());
        return;
    }
    Pending probe;
    probe.putBackProbe = std::move(done);
    m_pending.push_back(std::move(probe));
    if (!m_processing)
        startNext();
}

QList<PGSession::PutBack> PGSession::takePutBacks()
{
    return std::exchange(m_putBacks, {});
}

int PGSession::serverVersion() const
{
    return m_connection ? PQserverVersion(m_connection) : 0;
}

void PGSession::notePutBack(const QString &name, const QString &found)
{
    for (PutBack &putBack : m_putBacks) {
        if (putBack.name == name) {
            putBack.found = found;
            return;
        }
    }
    m_putBacks.append({name, found});
}

std::optional<TransactionState> PGSession::transactionState() const
{
    if (!m_connection)
        return std::nullopt;
    switch (PQtransactionStatus(m_connection)) {
    case PQTRANS_IDLE:
        return TransactionState::Idle;
    case PQTRANS_INTRANS:
        return TransactionState::Active;
    case PQTRANS_INERROR:
        return TransactionState::Failed;
    case PQTRANS_ACTIVE:
    case PQTRANS_UNKNOWN:
        break;
    }
    return std::nullopt;
}

bool PGSession::shieldedStatementSent() const
{
    return (m_running && m_running->shielded)
           || std::any_of(m_sentAhead.cbegin(), m_sentAhead.cend(),
                          [](const Pending &sent) { return sent.shielding == Shielding::Shielded; });
}

void PGSession::whenNoShieldedStatementSent(std::function<void()> done)
{
    if (m_closed || !shieldedStatementSent()) {
        done();
        return;
    }
    m_unshieldedWaiters.push_back(std::move(done));
}

void PGSession::whenNothingSent(std::function<void()> done)
{
    if (m_closed || !statementSent()) {
        done();
        return;
    }
    m_nothingSentWaiters.push_back(std::move(done));
}

void PGSession::notifyUnshielded()
{
    if (!m_nothingSentWaiters.empty() && (m_closed || !statementSent())) {
        for (const std::function<void()> &done : std::exchange(m_nothingSentWaiters, {}))
            done();
    }
    if (m_unshieldedWaiters.empty() || shieldedStatementSent())
        return;
    for (const std::function<void()> &done : std::exchange(m_unshieldedWaiters, {}))
        done();
}

bool PGSession::withdraw(const PGStatementSink *sink)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [sink](const Pending &pending) { return pending.sink.get() == sink; });
    if (found == m_pending.end())
        return false;
    m_pending.erase(found);
    return true;
}

void PGSession::holdSending()
{
    ++m_sendingHeld;
}

void PGSession::releaseSending()
{
    if (m_sendingHeld > 0 && --m_sendingHeld == 0 && !m_processing)
        startNext();
}

bool PGSession::peerHasHungUp() const
{
    if (m_closed || !m_connection)
        return false;
    pollfd p{PQsocket(m_connection), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::optional<QString> PGSession::reportedSetting(const char *name) const
{
    if (!m_connection)
        return std::nullopt;
    const char *value = PQparameterStatus(m_connection, name);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

PGSession::Pending PGSession::deallocationOf(QByteArray name)
{
    PGQuery query;
    query.preparedName = std::move(name);
    return {std::move(query), std::make_shared<DiscardingSink>(), Mode::WholeBinary, false, true};
}

void PGSession::deallocate(QByteArray name)
{
    if (m_closed)
        return;
    m_pending.push_back(deallocationOf(std::move(name)));
    if (!m_processing)
        startNext();
}

bool PGSession::takeNext(Pending &next)
{
    const bool inFailedTransaction = PQtransactionStatus(m_connection) == PQTRANS_INERROR;
    if (!inFailedTransaction) {
        // What a failed transaction refused goes first once that transaction has ended.
        for (QByteArray &name : std::exchange(m_deallocateLater, {}))
            m_pending.push_front(deallocationOf(std::move(name)));
    }
    while (!m_pending.empty()) {
        Pending &front = m_pending.front();
        if (front.transactionProbe) {
            const auto probe = std::move(front.transactionProbe);
            m_pending.pop_front();
            std::deque<Pending> placed;
            m_placing = &placed;
            probe(transactionState());
            m_placing = nullptr;
            for (auto it = placed.rbegin(); it != placed.rend(); ++it)
                m_pending.push_front(std::move(*it));
            continue;
        }
        if (front.deallocation) {
            const QByteArray name = front.query.preparedName;
            if (m_prepared.contains(name) && inFailedTransaction)
                m_deallocateLater.push_back(name);
            if (!m_prepared.contains(name) || inFailedTransaction) {
                m_pending.pop_front();
                continue;
            }
            m_prepared.remove(name);
            front.query.sql = "DEALLOCATE \"" + name + '"'; // our own names: letters, digits, '_'
            front.query.preparedName.clear();
            front.deallocation = false;
        }
        if (front.putBackProbe) {
            // What is away from its form now is put back first; the probe answers behind that.
            if (!std::exchange(front.settingsChecked, true) && queueRestores())
                continue;
            const auto probe = std::move(front.putBackProbe);
            m_pending.pop_front();
            probe(takePutBacks());
            continue;
        }
        if (!front.settingsChecked) {
            // Runs first, once per statement; the server reports each setting back when it took.
            front.settingsChecked = true;
            queueRestores();
        }
        next = std::move(m_pending.front());
        m_pending.pop_front();
        return true;
    }
    return false;
}

void PGSession::startNext()
{
    if (m_closed || (m_syncDue && !readSync()))
        return;
    if (m_nextOfPieceDue) {
        // The next statement of the piece answers right behind the one that ended.
        m_nextOfPieceDue = false;
        runSentAhead();
    }
    while (!m_closed && !m_running && m_sendingHeld == 0) {
        Pending next;
        if (!takeNext(next))
            return;

        // In a failed transaction the server refuses to describe or prepare anything; the
        // statements it still takes (ending the transaction) return no rows.
        const PGTransactionStatusType status = PQtransactionStatus(m_connection);
        const bool inFailedTransaction = status == PQTRANS_INERROR;
        m_sentInsideTransactionBlock = status == PQTRANS_INTRANS || inFailedTransaction;
        const bool describe = next.mode == Mode::RowsDescribedFirst && !inFailedTransaction;
        const bool named = !describe && !next.query.preparedName.isEmpty() && !inFailedTransaction;
        const bool prepare = named && !m_prepared.contains(next.query.preparedName);
        const bool pipelined = !inFailedTransaction && canPipeline(next);
        const PGQuery::Format format = resultFormat(next.mode);
        bool sent = false;
        if (describe) {
            // Parse and describe travel together: one round trip.
            const PGQuery &query = next.query;
            sent = PQenterPipelineMode(m_connection)
                   && PQsendPrepare(m_connection, "", query.sql.constData(), int(query.types.size()),
                                    reinterpret_cast<const Oid *>(query.types.data()))
                   && PQsendDescribePrepared(m_connection, "") && PQpipelineSync(m_connection);
        } else if (pipelined) {
            // libpq keeps the single-row mode of the statement before until it moves past a
            // sync: a statement whose result comes whole goes behind one.
            m_leadingSync = next.mode == Mode::WholeBinary;
            sent = PQenterPipelineMode(m_connection) && (!m_leadingSync || PQpipelineSync(m_connection))
                   && sendPipelined(next);
        } else if (prepare) {
            const PGQuery &query = next.query;
            sent = PQsendPrepare(m_connection, query.preparedName.constData(), query.sql.constData(),
                                 int(query.types.size()), reinterpret_cast<const Oid *>(query.types.data()));
        } else {
            sent = send(next.query, format, named ? next.query.preparedName.constData() : nullptr);
        }
        if (!sent) {
            const QString diagnostic = errorText(m_connection);
            next.sink->onEnd(std::make_exception_ptr(PGError::sessionFailure(diagnostic)));
            if (describe || pipelined || PQstatus(m_connection) == CONNECTION_BAD) {
                fail(diagnostic);
                return;
            }
            continue;
        }
        ++m_roundTrips;
        if (!describe && !prepare && singleRow(next.mode))
            PQsetSingleRowMode(m_connection);
        Running running;
        running.sink = std::move(next.sink);
        running.pipelined = pipelined;
        running.joinsNext = pipelined && next.segment == Segment::WithNext;
        running.queriesLeft = pipelined && next.mode == Mode::DescribeOnly ? 2 : 1;
        running.shielded = next.shielding == Shielding::Shielded;
        running.ownSetting = isOwnSetting(next.query.sql);
        running.namesSetConfig = !running.ownSetting && namesSetConfig(next.query.sql);
        m_running = std::move(running);
        if (describe) {
            m_running->stage = Stage::Describing;
            m_running->query = std::move(next.query);
        } else if (prepare) {
            m_running->stage = Stage::Preparing;
            m_running->query = std::move(next.query);
            m_running->format = format;
            m_running->singleRow = singleRow(next.mode);
        }
        if (m_running->joinsNext && !sendRestOfPiece())
            return;
        m_paused = false;
        m_readNotifier->setEnabled(true);
        m_running->sink->onSent();
        flush();
        // Sending may have read part of the answer already.
        process();
    }
    sendAhead();
}

bool PGSession::sendPipelined(const Pending &statement)
{
    const bool sent = statement.mode == Mode::DescribeOnly
                          ? PQsendPrepare(m_connection, "", statement.query.sql.constData(),
                                          int(statement.query.types.size()),
                                          reinterpret_cast<const Oid *>(statement.query.types.data()))
                                && PQsendDescribePrepared(m_connection, "")
                          : send(statement.query, resultFormat(statement.mode),
                                 statement.query.preparedName.isEmpty() ? nullptr
                                                                        : statement.query.preparedName.constData());
    // Within a piece the server would hold its answers until the sync at the piece's end: a flush
    // request behind each statement has them come as each ends, so that a statement whose end
    // a cancel request waits for (a shielded one) is seen ending.
    return sent
           && (statement.segment == Segment::WithNext ? PQsendFlushRequest(m_connection) : PQpipelineSync(m_connection));
}

bool PGSession::sendRestOfPiece()
{
    bool joins = true;
    while (joins) {
        // The piece was enqueued together, so its next statement is the first one queued; one
        // that cannot be pipelined (never meant to happen) ends the piece with a sync instead.
        if (m_pending.empty() || !canPipeline(m_pending.front())) {
            if (!PQpipelineSync(m_connection)) {
                fail(errorText(m_connection));
                return false;
            }
            break;
        }
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        next.settingsChecked = true;
        if (!sendPipelined(next)) {
            const QString diagnostic = errorText(m_connection);
            next.sink->onEnd(std::make_exception_ptr(PGError::sessionFailure(diagnostic)));
            fail(diagnostic);
            return false;
        }
        joins = next.segment == Segment::WithNext;
        m_sentAhead.push_back(std::move(next));
    }
    flush();
    return true;
}

bool PGSession::canPipeline(const Pending &statement) const
{
    const QByteArray &name = statement.query.preparedName;
    return !statement.transactionProbe && !statement.putBackProbe && statement.pipelining == Pipelining::Allowed
           && statement.mode != Mode::RowsDescribedFirst && !statement.deallocation
           && (name.isEmpty() || m_prepared.contains(name))
           // A setting is restored by a statement of its own, which is not pipelined.
           && settingsToRestore().isEmpty();
}

QList<PGSession::Restore> PGSession::settingsToRestore() const
{
    QList<Restore> restores;
    // Texts are read and statements written as UTF-8: in another encoding the server would
    // misread what is sent and refuse or garble what it returns.
    if (const auto encoding = reportedSetting("client_encoding"); encoding && *encoding != QLatin1String("UTF8"))
        restores.append(
            {QByteArrayLiteral("SET client_encoding = 'UTF8'"), QStringLiteral("client_encoding"), *encoding});
    if (m_keepsStandardStrings && reportedSetting("standard_conforming_strings") == QLatin1String("off"))
        restores.append({QByteArrayLiteral("SET standard_conforming_strings = on")});
    // Only the output style: the field order the user's dates are read in stays theirs.
    if (const auto dateStyle = reportedSetting("DateStyle"); dateStyle && !dateStyle->startsWith(QLatin1String("ISO")))
        restores.append({QByteArrayLiteral("SET DateStyle = ISO"), QStringLiteral("DateStyle"), *dateStyle});
    if (const auto intervalStyle = reportedSetting("IntervalStyle");
        intervalStyle && *intervalStyle != QLatin1String("postgres"))
        restores.append(
            {QByteArrayLiteral("SET IntervalStyle = postgres"), QStringLiteral("IntervalStyle"), *intervalStyle});
    if (m_floatDigitsUnsure)
        restores.append({floatDigitsCheck(serverVersion()), QStringLiteral("extra_float_digits"), {}, true});
    return restores;
}

bool PGSession::queueRestores()
{
    const QList<Restore> restores = settingsToRestore();
    for (auto it = restores.crbegin(); it != restores.crend(); ++it) {
        const Restore &restore = *it;
        if (restore.checksFloatDigits)
            m_floatDigitsUnsure = false;
        auto done = [weak = weak_from_this(), restore](const pg_result *answer, bool failed) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (failed) {
                // The next statement tries again.
                if (restore.checksFloatDigits)
                    self->m_floatDigitsUnsure = true;
                return;
            }
            QString found = restore.found;
            if (restore.checksFloatDigits) {
                if (!answer || PQntuples(answer) != 1 || PQnfields(answer) != 2 || PQgetisnull(answer, 0, 1))
                    return; // it printed floats exactly: left as it was
                found = QString::fromUtf8(PQgetvalue(answer, 0, 0), PQgetlength(answer, 0, 0));
            }
            if (!restore.name.isEmpty())
                self->notePutBack(restore.name, found);
        };
        PGQuery query;
        query.sql = restore.sql;
        m_pending.push_front(
            {std::move(query), std::make_shared<RestoreSink>(std::move(done)), Mode::WholeBinary, true});
    }
    return !restores.isEmpty();
}

void PGSession::sendAhead()
{
    // A piece goes whole, past the count: the session's own groups of statements fit under it.
    constexpr std::size_t MaxSentAhead = 16;
    while (!m_closed && m_running && m_running->pipelined && m_sendingHeld == 0 && m_sentAhead.size() < MaxSentAhead
           && !m_pending.empty()) {
        const Pending &next = m_pending.front();
        if (!canPipeline(next))
            return;
        // Never behind a statement that a cancel request may be meant for: the request would
        // have to wait for the shielded one, and so could not reach that statement.
        if (next.shielding == Shielding::Shielded
            && (!m_running->shielded || std::any_of(m_sentAhead.cbegin(), m_sentAhead.cend(), [](const Pending &sent) {
                   return sent.shielding != Shielding::Shielded;
               })))
            return;
        if (!sendPipelined(next)) {
            fail(errorText(m_connection));
            return;
        }
        const bool joinsNext = next.segment == Segment::WithNext;
        m_sentAhead.push_back(std::move(m_pending.front()));
        m_pending.pop_front();
        if (joinsNext) {
            if (!sendRestOfPiece())
                return;
        } else {
            flush();
        }
    }
}

bool PGSession::takeSync()
{
    if (PQisBusy(m_connection))
        return false;
    const PGResultPtr sync(PQgetResult(m_connection));
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
        fail(QStringLiteral("the server's answers to pipelined statements are out of order"));
        return false;
    }
    return true;
}

bool PGSession::readSync()
{
    if (!takeSync())
        return false;
    m_syncDue = false;
    if (m_sentAhead.empty()) {
        if (!PQexitPipelineMode(m_connection)) {
            fail(errorText(m_connection));
            return false;
        }
        return true;
    }
    runSentAhead();
    return true;
}

void PGSession::runSentAhead()
{
    if (m_sentAhead.empty()) {
        fail(QStringLiteral("the session lost track of its pipelined statements"));
        return;
    }
    Pending next = std::move(m_sentAhead.front());
    m_sentAhead.pop_front();
    // Single-row mode is set per statement, once it is the one whose results come next.
    if (singleRow(next.mode))
        PQsetSingleRowMode(m_connection);
    Running running;
    running.sink = std::move(next.sink);
    running.pipelined = true;
    running.joinsNext = next.segment == Segment::WithNext;
    running.queriesLeft = next.mode == Mode::DescribeOnly ? 2 : 1;
    running.shielded = next.shielding == Shielding::Shielded;
    running.ownSetting = isOwnSetting(next.query.sql);
    running.namesSetConfig = !running.ownSetting && namesSetConfig(next.query.sql);
    m_running = std::move(running);
    m_paused = false;
    m_readNotifier->setEnabled(true);
    m_running->sink->onSent();
    process();
}

bool PGSession::send(const PGQuery &query, PGQuery::Format format, const char *preparedName)
{
    const int count = int(query.values.size());
    std::vector<const char *> values(size_t(count), nullptr);
    std::vector<int> lengths(size_t(count), 0);
    std::vector<int> formats(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const auto &value = query.values[size_t(i)];
        if (value) {
            values[size_t(i)] = value->constData();
            lengths[size_t(i)] = int(value->size());
        }
        formats[size_t(i)] = int(query.formats[size_t(i)]);
    }
    static_assert(sizeof(Oid) == sizeof(quint32));
    if (preparedName) {
        return PQsendQueryPrepared(m_connection, preparedName, count, values.data(), lengths.data(), formats.data(),
                                   int(format));
    }
    return PQsendQueryParams(m_connection, query.sql.constData(), count,
                             reinterpret_cast<const Oid *>(query.types.data()), values.data(), lengths.data(),
                             formats.data(), int(format));
}

// The named statement's parse has ended: on success the statement runs as prepared.
bool PGSession::processPreparing()
{
    while (!PQisBusy(m_connection)) {
        PGresult *raw = PQgetResult(m_connection);
        if (raw) {
            PGResultPtr result(raw);
            if (PQresultStatus(raw) != PGRES_COMMAND_OK && !m_running->error)
                m_running->error = std::make_exception_ptr(PGError::fromResult(raw));
            continue;
        }
        if (m_running->error) {
            endRunning(nullptr);
            return true;
        }
        const PGQuery &query = m_running->query;
        m_prepared.insert(query.preparedName);
        if (!send(query, m_running->format, query.preparedName.constData())) {
            fail(errorText(m_connection));
            return false;
        }
        ++m_roundTrips;
        if (m_running->singleRow)
            PQsetSingleRowMode(m_connection);
        m_running->stage = Stage::Running;
        flush();
        return true;
    }
    return false;
}

bool PGSession::processDescribing()
{
    int nothing = 0;
    while (!PQisBusy(m_connection)) {
        PGresult *raw = PQgetResult(m_connection);
        if (!raw) {
            // The end of one pipelined request; the next one follows (twice means none does).
            if (++nothing > 1)
                return false;
            continue;
        }
        nothing = 0;
        PGResultPtr result(raw);
        switch (PQresultStatus(raw)) {
        case PGRES_COMMAND_OK:
            // The parse, then the description.
            if (++m_running->describeResults == 2)
                m_running->description = std::move(result);
            break;
        case PGRES_PIPELINE_SYNC: {
            PQexitPipelineMode(m_connection);
            if (m_running->error || !m_running->description) {
                endRunning(m_running->error ? nullptr
                                            : std::make_exception_ptr(PGError::sessionFailure(
                                                QStringLiteral("the server described no statement"))));
                return true;
            }
            const PGStatementSink::Plan plan = m_running->sink->onDescribed(m_running->description.get());
            m_running->format = plan.format;
            bool sent = false;
            if (plan.question) {
                PGQuery question;
                question.sql = *plan.question;
                sent = send(question, PGQuery::Format::Text, nullptr);
                m_running->stage = Stage::Asking;
            } else if (plan.copy && m_running->query.values.empty()) {
                // The statement was parsed alone, so its parentheses, quotes and comments are
                // balanced: wrapped, it stays one statement. A final semicolon (which can only
                // end it, or stand in a trailing comment) would not fit inside; the line break
                // ends a trailing comment.
                QByteArray statement = m_running->query.sql.trimmed();
                while (statement.endsWith(';'))
                    statement = statement.chopped(1).trimmed();
                PGQuery copy;
                copy.sql = "COPY (" + statement + "\n) TO STDOUT (FORMAT binary)";
                sent = send(copy, PGQuery::Format::Text, nullptr);
                m_running->copyToSink = true;
                m_running->stage = Stage::Running;
            } else {
                sent = send(m_running->query, plan.format, "");
                if (sent)
                    PQsetSingleRowMode(m_connection);
                m_running->stage = Stage::Running;
            }
            if (!sent) {
                fail(errorText(m_connection));
                return false;
            }
            ++m_roundTrips;
            flush();
            return true;
        }
        case PGRES_PIPELINE_ABORTED:
            break;
        default:
            if (!m_running->error)
                m_running->error = std::make_exception_ptr(PGError::fromResult(raw));
            break;
        }
    }
    return false;
}

bool PGSession::processAsking()
{
    while (!PQisBusy(m_connection)) {
        PGresult *raw = PQgetResult(m_connection);
        if (raw) {
            PGResultPtr result(raw);
            if (PQresultStatus(raw) == PGRES_TUPLES_OK && PQntuples(raw) > 0 && PQnfields(raw) > 0)
                m_running->answer = QByteArray(PQgetvalue(raw, 0, 0));
            continue;
        }
        m_running->sink->onAnswered(m_running->answer);
        // The question took the unnamed statement's place: the statement is parsed once more.
        if (!send(m_running->query, m_running->format, nullptr)) {
            fail(errorText(m_connection));
            return false;
        }
        ++m_roundTrips;
        PQsetSingleRowMode(m_connection);
        m_running->stage = Stage::Running;
        flush();
        return true;
    }
    return false;
}

void PGSession::endRunning(std::exception_ptr error)
{
    Running finished = std::move(*m_running);
    m_running.reset();
    finished.sink->onEnd(error ? error : finished.error);
    notifyUnshielded();
}

void PGSession::flush()
{
    if (m_closed)
        return;
    const int flushed = PQflush(m_connection);
    if (flushed < 0) {
        fail(errorText(m_connection));
        return;
    }
    m_writeNotifier->setEnabled(flushed == 1);
}

void PGSession::onReadable()
{
    if (m_closed)
        return;
    if (!PQconsumeInput(m_connection) || PQstatus(m_connection) == CONNECTION_BAD) {
        fail(errorText(m_connection));
        return;
    }
    while (PGnotify *notification = PQnotifies(m_connection))
        PQfreemem(notification);
    if (m_writeNotifier->isEnabled())
        flush();
    process();
}

void PGSession::onWritable()
{
    flush();
    process();
}

void PGSession::resumeReading()
{
    if (m_closed || !m_paused)
        return;
    m_paused = false;
    m_readNotifier->setEnabled(true);
    process();
}

void PGSession::process()
{
    // A sink may call back into the session; the outer call then goes round once more.
    if (m_processing) {
        m_processAgain = true;
        return;
    }
    m_processing = true;
    do {
        m_processAgain = false;
        processAvailable();
        startNext();
    } while (m_processAgain && !m_closed);
    m_processing = false;
}

void PGSession::processAvailable()
{
    while (!m_closed && m_running && !m_paused) {
        if (m_leadingSync) {
            if (!takeSync())
                return;
            m_leadingSync = false;
            continue;
        }
        if (m_running->stage == Stage::Preparing) {
            if (!processPreparing())
                return;
            continue;
        }
        if (m_running->stage == Stage::Describing) {
            if (!processDescribing())
                return;
            continue;
        }
        if (m_running->stage == Stage::Asking) {
            if (!processAsking())
                return;
            continue;
        }
        if (m_running->copyOut) {
            // The data of COPY ... TO STDOUT goes to a sink that asked for it; any other
            // statement's is data that nobody asked for here: it is read away.
            char *buffer = nullptr;
            int got = 0;
            while ((got = PQgetCopyData(m_connection, &buffer, 1)) > 0) {
                const std::unique_ptr<char, decltype(&PQfreemem)> data(buffer, &PQfreemem);
                if (!m_running->copyToSink || m_running->error)
                    continue;
                const bool more = m_running->sink->onCopyData(QByteArrayView(buffer, got));
                if (m_closed || !m_running)
                    return;
                if (!more) {
                    m_paused = true;
                    m_readNotifier->setEnabled(false);
                    return;
                }
            }
            if (got == 0) {
                // More to come: wait for the socket.
                if (m_running->copyToSink && !m_running->error && !m_running->sink->onInputDrained()) {
                    m_paused = true;
                    m_readNotifier->setEnabled(false);
                }
                return;
            }
            m_running->copyOut = false;
        }
        if (PQisBusy(m_connection)) {
            // Wait for the socket.
            if (!m_running->error && !m_running->sink->onInputDrained()) {
                m_paused = true;
                m_readNotifier->setEnabled(false);
            }
            return;
        }
        PGresult *raw = PQgetResult(m_connection);
        if (!raw) {
            // A description's second query (the describe after the parse) follows.
            if (--m_running->queriesLeft > 0)
                continue;
            m_syncDue = m_running->pipelined && !m_running->joinsNext;
            m_nextOfPieceDue = m_running->pipelined && m_running->joinsNext;
            endRunning(nullptr);
            return;
        }
        PGResultPtr result(raw);
        switch (PQresultStatus(raw)) {
        case PGRES_COMMAND_OK:
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            if (m_running->namesSetConfig || (!m_running->ownSetting && maySetUnreported(PQcmdStatus(raw))))
                m_floatDigitsUnsure = true;
            [[fallthrough]];
        case PGRES_EMPTY_QUERY:
            if (!m_running->error && !m_running->sink->onResult(std::move(result))) {
                m_paused = true;
                m_readNotifier->setEnabled(false);
            }
            break;
        case PGRES_COPY_OUT:
            m_running->copyOut = true;
            break;
        case PGRES_COPY_IN:
            // Refuse the data; the server then ends the statement with an error.
            PQputCopyEnd(m_connection, "COPY FROM STDIN is not supported here");
            flush();
            break;
        case PGRES_COPY_BOTH:
            // Only replication connections get here; there is no way back to statements.
            fail(QStringLiteral("unexpected COPY BOTH from the server"));
            return;
        case PGRES_PIPELINE_ABORTED:
            if (!m_running->error)
                m_running->error = std::make_exception_ptr(PGError::skipped());
            break;
        default:
            if (!m_running->error)
                m_running->error = std::make_exception_ptr(PGError::fromResult(raw));
            break;
        }
    }
}

void PGSession::fail(const QString &diagnostic)
{
    if (m_closed)
        return;
    // Told before anything learns of the end, so that whoever learns of it knows how it came. A
    // tunnel that dropped closes the connections it carried while their servers may still hold
    // them.
    m_endedByServer = m_connection && (PQstatus(m_connection) == CONNECTION_BAD || peerHasHungUp())
                      && !(m_wayEnded && m_wayEnded());
    m_closed = true;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    finishAll(std::make_exception_ptr(PGError::sessionFailure(diagnostic)));
    notifyClosed();
}

void PGSession::abort(const QString &diagnostic)
{
    fail(diagnostic);
    close();
}

void PGSession::close()
{
    if (m_connection) {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    if (m_closed)
        return;
    m_closed = true;
    finishAll(std::make_exception_ptr(PGError::sessionFailure(QStringLiteral("connection closed"))));
    notifyClosed();
}

void PGSession::finishAll(std::exception_ptr error)
{
    std::optional<Running> running = std::exchange(m_running, std::nullopt);
    std::deque<Pending> sentAhead = std::exchange(m_sentAhead, {});
    std::deque<Pending> pending = std::exchange(m_pending, {});
    m_syncDue = false;
    m_nextOfPieceDue = false;
    m_leadingSync = false;
    if (running) {
        // A server error that came before the end (a FATAL one, typically) tells more.
        running->sink->onEnd(running->error ? running->error : error);
    }
    for (Pending &statement : sentAhead)
        statement.sink->onEnd(error);
    for (Pending &statement : pending) {
        if (statement.transactionProbe)
            statement.transactionProbe(std::nullopt);
        else if (statement.putBackProbe)
            statement.putBackProbe(takePutBacks());
        else
            statement.sink->onEnd(error);
    }
    notifyUnshielded();
}

void PGSession::setOnClosed(std::function<void()> callback)
{
    m_onClosed = std::move(callback);
    if (m_closed)
        notifyClosed();
}

void PGSession::notifyClosed()
{
    if (m_closeNotified || !m_onClosed)
        return;
    m_closeNotified = true;
    QMetaObject::invokeMethod(currentThreadContext(), m_onClosed, Qt::QueuedConnection);
}

} // namespace pelidor
