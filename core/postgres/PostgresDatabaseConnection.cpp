// The lifecycle of a PostgresDatabaseConnection: opening and preparing the session, keep-alive,
// loss reporting and closing.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGError.h"
#include "core/postgres/PGResultReader.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PostgresKeptSettings.h"
#include "core/postgres/PostgresLogging.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/ssh/SSHTunnel.h"
#include "core/util/ActorThread.h"
#include "core/util/CancellationError.h"
#include "core/util/DeadlineStop.h"
#include "core/util/RunOnActor.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace pelidor {

namespace {

PGQuery plainQuery(const char *sql)
{
    PGQuery query;
    query.sql = QByteArray(sql);
    return query;
}

} // namespace

PostgresDatabaseConnection::PostgresDatabaseConnection(ConnectionConfig config, ConnectionSecrets secrets,
                                                       ConnectionTuning tuning, QString endpointHost,
                                                       qint64 endpointPort, std::shared_ptr<ActorThread> thread,
                                                       std::shared_ptr<PGSession> session,
                                                       std::shared_ptr<SSHTunnel> tunnel, std::weak_ptr<SSHTunnel> way)
    : m_config(std::move(config))
    , m_secrets(std::move(secrets))
    , m_tuning(tuning)
    , m_endpointHost(std::move(endpointHost))
    , m_endpointPort(endpointPort)
    , m_thread(std::move(thread))
    , m_tunnel(std::move(tunnel))
    , m_way(std::move(way))
    , m_session(std::move(session))
{}

PostgresDatabaseConnection::~PostgresDatabaseConnection()
{
    // What lives on the connection's thread is released there: the session (its statements end
    // with a network error, so open row streams see one at their next fetch), the keep-alive
    // timer and the leased sessions; then the tunnel, whose own close never waits either.
    // Nothing here waits for that thread, which may run on: it is joined elsewhere. This also
    // makes it safe for the last reference to go on the connection's own thread.
    m_thread->post([session = std::move(m_session), timer = std::shared_ptr<QTimer>(std::move(m_keepAliveTimer)),
                    leased = std::move(m_leasedSessions), tunnel = std::move(m_tunnel)]() mutable {
        timer.reset();
        leased.clear();
        session.reset();
        tunnel.reset();
    });
    ActorThread::retire(std::move(m_thread));
}

QCoro::Task<std::shared_ptr<PostgresDatabaseConnection>> PostgresDatabaseConnection::open(
    ConnectionConfig config, ConnectionSecrets secrets, ConnectionTuning tuning, QString host, qint64 port,
    std::shared_ptr<SSHTunnel> tunnel, std::stop_token abandon, bool forUsersSQL, std::weak_ptr<SSHTunnel> way)
{
    auto thread = std::make_shared<ActorThread>(QStringLiteral("pelidor-postgres"));
    if (tunnel)
        way = tunnel;
    auto opening = [config, secrets, host, port, abandon, forUsersSQL,
                    way]() -> QCoro::Task<std::shared_ptr<PGSession>> {
        auto session = co_await makePGConnection(config, secrets, host, port, abandon);
        session->setKeepsStandardStrings(!forUsersSQL);
        if (!way.expired()) {
            session->setWayEnded([way] {
                // Gone, it was closed with the connection that owned it.
                const std::shared_ptr<SSHTunnel> alive = way.lock();
                return !alive || alive->hasEnded();
            });
        }
        co_return session;
    };
    std::shared_ptr<PGSession> session;
    std::exception_ptr failure;
    try {
        session = co_await runOnActor(*thread, std::move(opening));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An abandoned attempt does not wait for the tunnel: dropping it closes it elsewhere.
        if (abandon.stop_requested())
            throw CancellationError();
        if (tunnel)
            co_await tunnel->close();
        std::rethrow_exception(failure);
    }
    std::shared_ptr<PostgresDatabaseConnection> connection(
        new PostgresDatabaseConnection(std::move(config), std::move(secrets), tuning, std::move(host), port,
                                       std::move(thread), std::move(session), std::move(tunnel), std::move(way)));
    try {
        co_await connection->finishConnect(abandon);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (abandon.stop_requested())
            throw CancellationError(); // the connection is let go with this frame
        co_await connection->close();
        std::rethrow_exception(failure);
    }
    co_return connection;
}

QList<KeptSetting> PostgresDatabaseConnection::keptSettingsChangedBy(const QString &statement) const
{
    PostgresKeptSettings::Session session{m_serverVersion};
    for (const PGSession::PutBack &changed : m_changedAtStart)
        session.offDefaults.insert(changed.name, changed.found);
    QList<KeptSetting> away;
    for (const SettingChange &change : SQLStatementClassifier::settingChanges(statement)) {
        for (KeptSetting &setting : PostgresKeptSettings::settingsSetAway(change, session)) {
            if (!away.contains(setting))
                away.append(std::move(setting));
        }
    }
    return away;
}

QList<KeptSetting> PostgresDatabaseConnection::keptSettingsChangedAtStart() const
{
    return keptSettings(m_changedAtStart, m_serverVersion);
}

QCoro::Task<QList<KeptSetting>> PostgresDatabaseConnection::keptSettingsPutBack()
{
    auto self = shared_from_this();
    Promise<QList<PGSession::PutBack>> done;
    m_thread->post([self, done] {
        self->m_session->probePutBacks(
            [done](QList<PGSession::PutBack> putBacks) mutable { done.resolve(std::move(putBacks)); });
    });
    co_return keptSettings(co_await done, m_serverVersion);
}

QList<KeptSetting> PostgresDatabaseConnection::keptSettings(const QList<PGSession::PutBack> &putBacks, int serverVersion)
{
    QList<KeptSetting> settings;
    for (const PGSession::PutBack &putBack : putBacks)
        settings.append({putBack.name, putBack.found, PostgresKeptSettings::keptForm(putBack.name, serverVersion)});
    return settings;
}

std::chrono::milliseconds PostgresDatabaseConnection::connectTimeLimit(const ConnectionTuning &tuning)
{
    constexpr double longest = 30.0;
    const double seconds = tuning.queryTimeout && *tuning.queryTimeout > 0 ? std::min(*tuning.queryTimeout, longest)
                                                                           : longest;
    return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000.0)));
}

DBError PostgresDatabaseConnection::connectTimedOut(const QString &host, qint64 port, std::chrono::milliseconds limit)
{
    return DBError(DBError::Stage::Network, QStringLiteral("could not connect to %1:%2: no answer within %3 s")
                                                .arg(host)
                                                .arg(port)
                                                .arg(QString::number(double(limit.count()) / 1000.0)));
}

QCoro::Task<std::shared_ptr<PGSession>> PostgresDatabaseConnection::makePGConnection(ConnectionConfig config,
                                                                                     ConnectionSecrets secrets,
                                                                                     QString host, qint64 port,
                                                                                     std::stop_token abandon)
{
    PGSession::Options options{host, port, config.user, secrets.dbPassword, config.database, config.tlsMode};
    try {
        co_return co_await PGSession::open(std::move(options), std::move(abandon));
    } catch (const PGError &error) {
        const auto &server = error.serverFields();
        if (server && server->sqlState && server->sqlState->startsWith(QLatin1String("28"))) {
            const QString message = server->message && !server->message->isEmpty()
                                        ? *server->message
                                        : QStringLiteral("authentication failed");
            throw DBError(DBError::Stage::Authentication, message, server->sqlState);
        }
        throw DBError(DBError::Stage::Network, error.diagnostic());
    }
}

QCoro::Task<void> PostgresDatabaseConnection::finishConnect(std::stop_token abandon)
{
    return runOnActor(*m_thread, [self = shared_from_this(), abandon] { return self->finishConnectOnActor(abandon); });
}

QCoro::Task<void> PostgresDatabaseConnection::finishConnectOnActor(std::stop_token abandon)
{
    try {
        // An abandoned attempt ends the session, which ends the set-up statements.
        std::weak_ptr<PGSession> weakSession = m_session;
        std::weak_ptr<ActorThread> thread = m_thread;
        const std::stop_callback onAbandon(abandon, [weakSession, thread] {
            if (auto actor = thread.lock()) {
                actor->post([weakSession] {
                    if (auto session = weakSession.lock())
                        session->abort(QStringLiteral("connecting was abandoned"));
                });
            }
        });
        // Before the first statement the session puts back what its defaults have away from the
        // kept forms (extra_float_digits, which the server does not report, read first).
        m_session->recheckFloatDigits();
        const PGResultPtr pid = co_await runInternal(m_session, plainQuery("SELECT pg_catalog.pg_backend_pid()"));
        const PGResultReader rows(pid.get());
        for (int row = 0; row < rows.count(); ++row)
            m_backendPID = rows.int32(row, 0);
        co_await runInternal(m_session, plainQuery("SET standard_conforming_strings = on"));
        m_serverVersion = m_session->serverVersion();
        m_changedAtStart = m_session->takePutBacks();
    } catch (...) {
        std::rethrow_exception(mapError(std::current_exception()));
    }

    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    m_session->setOnClosed([weak] {
        if (auto self = weak.lock())
            self->notifyConnectionLost();
    });
    if (m_tunnel) {
        // Runs on the tunnel's thread. It never takes a strong reference there: the last one
        // dropped on that thread would destroy the tunnel from inside its own thread.
        std::weak_ptr<ActorThread> thread = m_thread;
        m_tunnel->setOnUnexpectedClose([weak, thread] {
            if (auto actor = thread.lock()) {
                actor->post([weak] {
                    if (auto self = weak.lock())
                        self->notifyConnectionLost();
                });
            }
        });
    }

    if (m_tuning.keepAliveInterval && *m_tuning.keepAliveInterval > 0) {
        m_keepAliveTimer = std::make_unique<QTimer>();
        m_keepAliveTimer->setSingleShot(true);
        m_keepAliveTimer->setTimerType(Qt::PreciseTimer);
        const double milliseconds = std::ceil(*m_tuning.keepAliveInterval * 1000.0);
        m_keepAliveTimer->setInterval(int(std::min(milliseconds, double(std::numeric_limits<int>::max()))));
        QObject::connect(m_keepAliveTimer.get(), &QTimer::timeout, m_keepAliveTimer.get(),
                         [weak] { keepAliveTick(weak); });
        m_keepAliveTimer->start();
    }
}

void PostgresDatabaseConnection::scheduleKeepAlive()
{
    if (m_keepAliveTimer)
        m_keepAliveTimer->start();
}

QCoro::Task<void> PostgresDatabaseConnection::keepAliveTick(std::weak_ptr<PostgresDatabaseConnection> connection)
{
    auto self = connection.lock();
    if (!self)
        co_return;
    // A stream whose consumer is full leaves the socket unread, so a closed connection would go
    // unnoticed until the consumer reads again: the socket's state tells without reading.
    if (self->m_activeStreams != 0 && self->m_session->peerHasHungUp())
        self->m_session->abort(QStringLiteral("the server closed the connection"));
    co_await self->pingIfIdle(*self->m_tuning.keepAliveInterval);
    self->scheduleKeepAlive();
}

QCoro::Task<void> PostgresDatabaseConnection::pingIfIdle(double interval)
{
    if (m_activeStreams != 0)
        co_return;
    if (std::chrono::duration<double>(Clock::now() - m_lastActivity).count() < interval)
        co_return;
    // A ping without an answer within the interval means a server that no longer answers: the
    // session is ended, which fails the ping.
    QTimer limit;
    limit.setSingleShot(true);
    std::weak_ptr<PGSession> weakSession = m_session;
    QObject::connect(&limit, &QTimer::timeout, &limit, [weakSession, interval] {
        if (auto session = weakSession.lock())
            session->abort(QStringLiteral("no answer within %1 s").arg(interval));
    });
    limit.start(int(std::min(std::ceil(interval * 1000.0), double(std::numeric_limits<int>::max()))));
    std::exception_ptr failure;
    try {
        co_await runInternal(m_session, plainQuery("SELECT 1"));
        m_lastActivity = Clock::now();
    } catch (...) {
        failure = std::current_exception();
    }
    limit.stop();
    // A ping cut off by close() is no failure of the connection.
    if (failure && !m_isClosing) {
        qCWarning(lcPostgres).noquote() << QStringLiteral("keep-alive ping failed: ") + diagnosticText(failure);
        notifyConnectionLost();
    }
}

void PostgresDatabaseConnection::setOnConnectionLost(std::function<void()> callback)
{
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    m_thread->post([weak, callback = std::move(callback)] {
        if (auto self = weak.lock())
            self->installLostCallback(callback);
    });
}

void PostgresDatabaseConnection::installLostCallback(std::function<void()> callback)
{
    m_onConnectionLost = std::move(callback);
    // A loss before any callback was there is reported to the first one.
    if (m_lossPending && m_onConnectionLost && !m_isClosing && !m_didNotifyConnectionLost) {
        m_lossPending = false;
        m_didNotifyConnectionLost = true;
        m_onConnectionLost();
    }
}

void PostgresDatabaseConnection::notifyConnectionLost()
{
    if (m_isClosing || m_didNotifyConnectionLost)
        return;
    if (!m_onConnectionLost) {
        m_lossPending = true;
        return;
    }
    m_didNotifyConnectionLost = true;
    auto callback = m_onConnectionLost;
    callback();
}

QCoro::Task<void> PostgresDatabaseConnection::close()
{
    return runOnActor(*m_thread, [self = shared_from_this()] { return self->closeOnActor(); });
}

QCoro::Task<void> PostgresDatabaseConnection::closeOnActor()
{
    if (!m_isClosing && m_session && !m_session->isClosed() && m_session->statementSent())
        co_await cancelBeforeClosing();
    m_isClosing = true;
    m_keepAliveTimer.reset();
    const auto leased = m_leasedSessions;
    for (const auto &session : leased)
        co_await session->close();
    m_leasedSessions.clear();
    m_leasedSessionCount = 0;
    if (m_releasesInFlight > 0) {
        Promise<void> ended;
        m_releasesEnded.push_back(ended);
        co_await ended;
    }
    m_session->close();
    // Cancel requests still on their way have nothing left to cancel; their sessions end before
    // the close is over, so none of them is still connecting when the program exits.
    m_closing.request_stop();
    if (m_cancelsInFlight > 0) {
        Promise<void> ended;
        m_cancelsEnded.push_back(ended);
        co_await ended;
    }
    if (m_tunnel)
        co_await m_tunnel->close();
}

QCoro::Task<void> PostgresDatabaseConnection::cancelBeforeClosing()
{
    const std::shared_ptr<PGSession> session = m_session;
    // Held until the close: the request can reach only what runs now.
    session->holdSending();
    const DeadlineStop limit({}, PGStatementGuard::cancelGrace);
    co_await untilUnshielded(session);
    co_await cancelOnActor(limit.token());
    Promise<void> ended;
    session->whenNothingSent([ended]() mutable { ended.resolve(); });
    const std::stop_callback onLimit(limit.token(), [ended]() mutable { ended.resolve(); });
    co_await ended;
}

QCoro::Task<std::optional<QString>> PostgresDatabaseConnection::sshAuthDescription()
{
    if (!m_tunnel)
        co_return std::nullopt;
    co_return m_tunnel->authDescription();
}

} // namespace pelidor
