// Statements of a PostgresDatabaseConnection: binding, row streaming, decoding, client-side
// time-outs and cancellation.

#include "core/postgres/PostgresDatabaseConnection.h"

#include "core/models/DBError.h"
#include "core/postgres/PGError.h"
#include "core/postgres/PGSession.h"
#include "core/postgres/PGStatementSink.h"
#include "core/postgres/PostgresLogging.h"
#include "core/postgres/PostgresTypes.h"
#include "core/util/ActorThread.h"
#include "core/util/CancellationError.h"
#include "core/util/RunOnActor.h"

#include <QDate>
#include <QTimer>
#include <QtEndian>

#include <libpq-fe.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace pelidor {

namespace {

using Clock = std::chrono::steady_clock;
using Row = QList<DBValue>;

// Rows handed to a consumer before the connection stops reading and waits for it.
constexpr std::size_t RowBuffer = 1024;
// Rows decoded from one read of the socket go to the consumer together, so that it is woken
// once per read rather than once per row.
constexpr std::size_t RowBatch = 256;

// PostgreSQL counts dates and timestamps from 2000-01-01.
constexpr qint64 PostgresEpochDays = 10957; // days from 1970-01-01
constexpr qint64 PostgresEpochMicroseconds = PostgresEpochDays * 86'400'000'000LL;

template <typename T>
T readBigEndian(const char *data)
{
    return qFromBigEndian<T>(data);
}

template <typename T>
QByteArray bigEndianBytes(T value)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToBigEndian<T>(value, bytes.data());
    return bytes;
}

// The decimal text of a binary numeric, as the server would print it; absent for NaN and the
// infinities, which are not numbers.
std::optional<QString> numericText(QByteArrayView bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    const char *data = bytes.data();
    const int digitCount = readBigEndian<qint16>(data);
    const int weight = readBigEndian<qint16>(data + 2);
    const quint16 sign = readBigEndian<quint16>(data + 4);
    const int scale = readBigEndian<qint16>(data + 6);
    if (digitCount < 0 || scale < 0 || bytes.size() != 8 + 2 * qsizetype(digitCount))
        return std::nullopt;
    if (sign != 0x0000 && sign != 0x4000)
        return std::nullopt;
    auto digit = [&](int index) -> int {
        if (index < 0 || index >= digitCount)
            return 0;
        return readBigEndian<qint16>(data + 8 + 2 * index);
    };
    for (int i = 0; i < digitCount; ++i) {
        if (digit(i) < 0 || digit(i) > 9999)
            return std::nullopt;
    }

    // Four decimal digits per base-10000 digit; the leading one without its zeros.
    QByteArray text;
    text.reserve(4 * (std::max(weight, 0) + 1) + scale + 2);
    char group[5];
    const auto appendGroup = [&](int value, bool padded) {
        for (int i = 3; i >= 0; --i) {
            group[i] = char('0' + value % 10);
            value /= 10;
        }
        int first = 0;
        while (!padded && first < 3 && group[first] == '0')
            ++first;
        text.append(group + first, 4 - first);
    };
    if (sign == 0x4000)
        text += '-';
    if (weight < 0) {
        text += '0';
    } else {
        for (int i = 0; i <= weight; ++i)
            appendGroup(digit(i), i != 0);
    }
    if (scale > 0) {
        text += '.';
        const qsizetype fractionStart = text.size();
        for (int i = weight + 1; text.size() - fractionStart < scale; ++i)
            appendGroup(digit(i), true);
        text.truncate(fractionStart + scale);
    }
    return QString::fromLatin1(text);
}

std::optional<QString> dateText(QByteArrayView bytes)
{
    if (bytes.size() != 4)
        return std::nullopt;
    const qint32 days = readBigEndian<qint32>(bytes.data());
    if (days == std::numeric_limits<qint32>::max() || days == std::numeric_limits<qint32>::min())
        return std::nullopt; // infinity
    const QDate date = QDate(2000, 1, 1).addDays(days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return std::nullopt;
    return date.toString(Qt::ISODate);
}

std::optional<Instant> timestampValue(QByteArrayView bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    const qint64 microseconds = readBigEndian<qint64>(bytes.data());
    if (microseconds == std::numeric_limits<qint64>::max() || microseconds == std::numeric_limits<qint64>::min())
        return std::nullopt; // infinity
    qint64 sinceUnixEpoch = 0;
    if (__builtin_add_overflow(microseconds, PostgresEpochMicroseconds, &sinceUnixEpoch))
        return std::nullopt;
    return Instant::fromMicrosecondsSinceEpoch(sinceUnixEpoch);
}

std::optional<DBValue> decodeKnown(quint32 type, QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    switch (type) {
    case PostgresTypes::Bool:
        if (size != 1)
            return std::nullopt;
        return DBValue::boolean(data[0] != 0);
    case PostgresTypes::Int2:
        if (size != 2)
            return std::nullopt;
        return DBValue::integer(readBigEndian<qint16>(data));
    case PostgresTypes::Int4:
        if (size != 4)
            return std::nullopt;
        return DBValue::integer(readBigEndian<qint32>(data));
    case PostgresTypes::Int8:
        if (size != 8)
            return std::nullopt;
        return DBValue::integer(readBigEndian<qint64>(data));
    case PostgresTypes::Float4: {
        if (size != 4)
            return std::nullopt;
        const quint32 bits = readBigEndian<quint32>(data);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return DBValue::floating(double(value));
    }
    case PostgresTypes::Float8: {
        if (size != 8)
            return std::nullopt;
        const quint64 bits = readBigEndian<quint64>(data);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return DBValue::floating(value);
    }
    case PostgresTypes::Numeric:
        if (auto text = numericText(bytes))
            return DBValue::decimal(std::move(*text));
        return std::nullopt;
    case PostgresTypes::Text:
    case PostgresTypes::Varchar:
    case PostgresTypes::Name:
    case PostgresTypes::Bpchar:
        return DBValue::string(QString::fromUtf8(data, size));
    case PostgresTypes::Uuid:
        if (size != 16)
            return std::nullopt;
        return DBValue::uuid(QUuid::fromRfc4122(bytes));
    case PostgresTypes::Json:
        return DBValue::json(QString::fromUtf8(data, size));
    case PostgresTypes::Jsonb:
        // The binary form is a version byte, then the document's text.
        if (size < 1 || data[0] != 1)
            return std::nullopt;
        return DBValue::json(QString::fromUtf8(data + 1, size - 1));
    case PostgresTypes::Date:
        if (auto text = dateText(bytes))
            return DBValue::date(std::move(*text));
        return std::nullopt;
    case PostgresTypes::Timestamp:
    case PostgresTypes::Timestamptz:
        if (auto instant = timestampValue(bytes))
            return DBValue::timestamp(*instant);
        return std::nullopt;
    case PostgresTypes::Bytea:
        return DBValue::bytes(QByteArray(data, size));
    default:
        return std::nullopt;
    }
}

// An instant as timestamp text in UTC with the zone written out ("2024-02-29 12:00:00.000001+00").
// A timestamp-without-time-zone column reads it as that wall time and ignores the zone; a
// timestamptz column reads the same instant. Neither depends on the session's TimeZone.
QString timestampParameterText(Instant instant)
{
    const qint64 seconds = instant.floorSeconds();
    qint64 days = seconds / 86'400;
    qint64 secondOfDay = seconds % 86'400;
    if (secondOfDay < 0) {
        secondOfDay += 86'400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian, astronomical years).
    const qint64 z = days + 719'468;
    const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
    const qint64 dayOfEra = z - era * 146'097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const qint64 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const bool beforeChrist = year <= 0;
    if (beforeChrist)
        year = 1 - year;

    const auto pad = [](qint64 value, int width) {
        return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
    };
    QString text = pad(year, 4) + QLatin1Char('-') + pad(month, 2) + QLatin1Char('-') + pad(day, 2)
                   + QLatin1Char(' ') + pad(secondOfDay / 3600, 2) + QLatin1Char(':')
                   + pad(secondOfDay / 60 % 60, 2) + QLatin1Char(':') + pad(secondOfDay % 60, 2)
                   + QLatin1Char('.') + pad(instant.subsecondMicroseconds(), 6) + QStringLiteral("+00");
    if (beforeChrist)
        text += QStringLiteral(" BC");
    return text;
}

void postTo(const std::weak_ptr<ActorThread> &thread, std::function<void()> function)
{
    if (auto actor = thread.lock())
        actor->post(std::move(function));
}

// The client-side limit of one statement. It bounds either each wait for a row (the first one
// included) or, for a statement whose rows nobody waits for, the statement as a whole. When it
// runs out, the cancel action runs; once that is done the limit counts as expired, and the
// statement ends with the time-out error, unless it ended or produced a row first.
class StatementTimeout : public std::enable_shared_from_this<StatementTimeout>
{
public:
    enum class State { Waiting, Cancelling, Expired };
    using CancelAction = std::function<void(std::function<void()> done)>;

    StatementTimeout(double seconds, CancelAction cancel, std::function<void()> onExpired)
        : m_seconds(seconds), m_cancel(std::move(cancel)), m_onExpired(std::move(onExpired))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { onTimer(); });
    }

    void start()
    {
        m_lastProgress = Clock::now();
        arm();
    }

    // A row arrived: that wait ended in time, even when the cancel request is on its way.
    void rowArrived()
    {
        if (m_state == State::Cancelling) {
            m_state = State::Waiting;
            ++m_generation;
        }
        m_lastProgress = Clock::now();
        if (!m_suspended && !m_timer.isActive())
            arm();
    }

    // Nobody waits for the server (the consumer is full, or the rest is being discarded).
    void suspend()
    {
        m_suspended = true;
        m_timer.stop();
    }

    void resume()
    {
        if (!m_suspended)
            return;
        m_suspended = false;
        m_lastProgress = Clock::now();
        arm();
    }

    State state() const { return m_state; }

    DBError error() const
    {
        return DBError(DBError::Stage::Sql, QStringLiteral("statement timed out after %1 s (client-side limit)")
                                                .arg(qint64(std::trunc(m_seconds))));
    }

private:
    double elapsed() const
    {
        return std::chrono::duration<double>(Clock::now() - m_lastProgress).count();
    }

    void arm()
    {
        const double remaining = std::max(0.0, m_seconds - elapsed());
        const double milliseconds = std::ceil(remaining * 1000.0);
        m_timer.start(int(std::min(milliseconds, double(std::numeric_limits<int>::max()))));
    }

    void onTimer()
    {
        if (m_suspended || m_state != State::Waiting)
            return;
        if (elapsed() < m_seconds) {
            arm();
            return;
        }
        m_state = State::Cancelling;
        const quint64 generation = ++m_generation;
        std::weak_ptr<StatementTimeout> weak = weak_from_this();
        m_cancel([weak, generation] {
            if (auto self = weak.lock())
                self->cancelDone(generation);
        });
    }

    void cancelDone(quint64 generation)
    {
        if (generation != m_generation || m_state != State::Cancelling)
            return; // a row came meanwhile: the error of this wait is discarded
        m_state = State::Expired;
        m_onExpired();
    }

    const double m_seconds;
    const CancelAction m_cancel;
    const std::function<void()> m_onExpired;
    QTimer m_timer;
    Clock::time_point m_lastProgress = Clock::now();
    State m_state = State::Waiting;
    quint64 m_generation = 0;
    bool m_suspended = false;
};

// The common end of a statement under a time-out: an end that comes while the cancel request is
// on its way is held until that request is done (the caller never sees the end before the
// cancel's own session has closed); an end after the time-out expired is the time-out error.
class TimedStatement
{
public:
    void setTimeout(std::shared_ptr<StatementTimeout> timeout)
    {
        m_timeout = std::move(timeout);
        m_timeout->start();
    }

protected:
    // Returns whether the end may be delivered now; replaces `error` by the time-out's.
    bool admitEnd(std::exception_ptr &error)
    {
        if (!m_timeout)
            return true;
        m_timeout->suspend();
        switch (m_timeout->state()) {
        case StatementTimeout::State::Waiting:
            return true;
        case StatementTimeout::State::Cancelling:
            m_heldEnd = error;
            m_endHeld = true;
            return false;
        case StatementTimeout::State::Expired:
            error = std::make_exception_ptr(m_timeout->error());
            return true;
        }
        return true;
    }

    // The held end, if any, once the cancel request is done.
    std::optional<std::exception_ptr> takeHeldEnd()
    {
        if (!m_endHeld)
            return std::nullopt;
        m_endHeld = false;
        return m_heldEnd;
    }

    std::shared_ptr<StatementTimeout> m_timeout;

private:
    std::exception_ptr m_heldEnd;
    bool m_endHeld = false;
};

// The row pump of `query`: decodes rows as they come, hands the first one to the opening
// promise together with the stream, and the rest to the stream, stopping the session's reading
// while the consumer is full. After an early stop it reads and discards the rest.
class QuerySink final : public PGStatementSink, public TimedStatement, public std::enable_shared_from_this<QuerySink>
{
public:
    QuerySink(Promise<QueryStream> opened, std::weak_ptr<PGSession> session, std::weak_ptr<ActorThread> thread,
              std::function<void()> ended)
        : m_opened(std::move(opened))
        , m_session(std::move(session))
        , m_thread(std::move(thread))
        , m_ended(std::move(ended))
    {
    }

    void limit(double seconds, StatementTimeout::CancelAction cancel)
    {
        std::weak_ptr<QuerySink> weak = weak_from_this();
        setTimeout(std::make_shared<StatementTimeout>(seconds, std::move(cancel), [weak] {
            if (auto self = weak.lock())
                self->onTimeoutExpired();
        }));
    }

    bool onResult(PGResultPtr result) override
    {
        if (m_phase == Phase::Draining || m_phase == Phase::Done)
            return true;
        if (!m_described) {
            m_columns = PostgresDatabaseConnection::columns(result.get());
            const int count = PQnfields(result.get());
            m_types.reserve(size_t(count));
            for (int i = 0; i < count; ++i)
                m_types.push_back(PQftype(result.get(), i));
            m_described = true;
        }
        const int rows = PQntuples(result.get());
        for (int row = 0; row < rows; ++row) {
            if (m_timeout) {
                if (m_timeout->state() == StatementTimeout::State::Expired) {
                    failWithTimeout();
                    return true;
                }
                m_timeout->rowArrived();
            }
            Row values = PostgresDatabaseConnection::decodeRow(result.get(), row, m_types);
            if (m_phase == Phase::Opening)
                openWith(std::move(values));
            else
                m_batch.push_back(std::move(values));
        }
        if (m_batch.size() >= RowBatch)
            return flush();
        return true;
    }

    bool onInputDrained() override { return flush(); }

    void onEnd(std::exception_ptr error) override
    {
        if (m_ended) {
            auto ended = std::exchange(m_ended, nullptr);
            ended();
        }
        flush();
        if (m_phase == Phase::Draining || m_phase == Phase::Done) {
            m_phase = Phase::Done;
            if (m_timeout)
                m_timeout->suspend();
            return;
        }
        if (admitEnd(error))
            deliverEnd(error);
        else
            m_heldSelf = shared_from_this(); // the session lets go of it now; the cancel does not
    }

private:
    enum class Phase { Opening, Streaming, Draining, Done };

    // Hands the batch to the consumer; false when the session should stop reading for now.
    bool flush()
    {
        if (m_phase != Phase::Streaming) {
            m_batch.clear();
            return true;
        }
        for (Row &row : m_batch) {
            if (!m_writer.push(std::move(row))) {
                m_batch.clear();
                startDrain();
                return true;
            }
        }
        m_batch.clear();
        if (m_writer.wantsMore())
            return true;
        if (m_writer.isStopped()) {
            startDrain();
            return true;
        }
        if (m_timeout)
            m_timeout->suspend();
        return false;
    }

    void openWith(Row first)
    {
        auto [stream, writer] = AsyncStream<Row>::create(RowBuffer);
        m_writer = std::move(writer);
        std::weak_ptr<QuerySink> weak = weak_from_this();
        std::weak_ptr<ActorThread> thread = m_thread;
        // Both run on the consumer's thread: the sink is touched on the connection's only.
        m_writer.setOnDemand([weak, thread] {
            postTo(thread, [weak] {
                if (auto self = weak.lock())
                    self->resume();
            });
        });
        m_writer.setOnStop([weak, thread] {
            postTo(thread, [weak] {
                if (auto self = weak.lock())
                    self->startDrain();
            });
        });
        m_writer.push(std::move(first));
        m_phase = Phase::Streaming;
        m_opened.resolve(QueryStream{m_columns, std::move(stream)});
    }

    void resume()
    {
        if (m_phase != Phase::Streaming)
            return;
        if (m_timeout)
            m_timeout->resume();
        if (auto session = m_session.lock())
            session->resumeReading();
    }

    void startDrain()
    {
        if (m_phase != Phase::Streaming && m_phase != Phase::Opening)
            return;
        m_phase = Phase::Draining;
        if (m_timeout)
            m_timeout->suspend();
        if (auto session = m_session.lock())
            session->resumeReading();
    }

    void failWithTimeout()
    {
        flush(); // the rows that came in time
        auto error = std::make_exception_ptr(m_timeout->error());
        if (m_phase == Phase::Opening)
            m_opened.reject(error);
        else
            m_writer.fail(error);
        startDrain();
    }

    void onTimeoutExpired()
    {
        if (auto held = takeHeldEnd()) {
            auto self = std::exchange(m_heldSelf, nullptr);
            deliverEnd(*held);
        }
        // Otherwise the time-out error goes out with the next row or the statement's end.
    }

    void deliverEnd(std::exception_ptr error)
    {
        if (m_phase == Phase::Opening) {
            if (error) {
                m_opened.reject(PostgresDatabaseConnection::mapError(error));
            } else {
                auto [stream, writer] = AsyncStream<Row>::create(1);
                writer.finish();
                m_opened.resolve(QueryStream{m_columns, std::move(stream)});
            }
        } else if (m_phase == Phase::Streaming) {
            if (error)
                m_writer.fail(PostgresDatabaseConnection::mapError(error));
            else
                m_writer.finish();
        }
        m_phase = Phase::Done;
    }

    Promise<QueryStream> m_opened;
    std::weak_ptr<PGSession> m_session;
    std::weak_ptr<ActorThread> m_thread;
    std::function<void()> m_ended;
    Phase m_phase = Phase::Opening;
    bool m_described = false;
    QList<QueryColumn> m_columns;
    std::vector<quint32> m_types;
    AsyncStreamWriter<Row> m_writer;
    std::vector<Row> m_batch;
    std::shared_ptr<QuerySink> m_heldSelf;
};

// `execute`: counts the rows and discards them.
class ExecuteSink final : public PGStatementSink, public TimedStatement, public std::enable_shared_from_this<ExecuteSink>
{
public:
    ExecuteSink(Promise<qint64> done, std::function<void()> ended)
        : m_done(std::move(done)), m_ended(std::move(ended))
    {
    }

    void limit(double seconds, StatementTimeout::CancelAction cancel)
    {
        std::weak_ptr<ExecuteSink> weak = weak_from_this();
        setTimeout(std::make_shared<StatementTimeout>(seconds, std::move(cancel), [weak] {
            if (auto self = weak.lock()) {
                if (auto held = self->takeHeldEnd()) {
                    self->m_heldSelf.reset();
                    self->deliver(*held);
                }
            }
        }));
    }

    bool onResult(PGResultPtr result) override
    {
        m_count += PQntuples(result.get());
        return true;
    }

    void onEnd(std::exception_ptr error) override
    {
        if (m_ended) {
            auto ended = std::exchange(m_ended, nullptr);
            ended();
        }
        if (admitEnd(error))
            deliver(error);
        else
            m_heldSelf = shared_from_this(); // the session lets go of it now; the cancel does not
    }

private:
    void deliver(std::exception_ptr error)
    {
        if (error)
            m_done.reject(PostgresDatabaseConnection::mapError(error));
        else
            m_done.resolve(m_count);
    }

    Promise<qint64> m_done;
    std::function<void()> m_ended;
    qint64 m_count = 0;
    std::shared_ptr<ExecuteSink> m_heldSelf;
};

// Set-up, keep-alive, catalog and cancel statements: the whole result at once.
class InternalSink final : public PGStatementSink
{
public:
    explicit InternalSink(Promise<PGResultPtr> done) : m_done(std::move(done)) {}

    bool onResult(PGResultPtr result) override
    {
        m_result = std::move(result);
        return true;
    }

    void onEnd(std::exception_ptr error) override
    {
        if (error)
            m_done.reject(error);
        else
            m_done.resolve(std::move(m_result));
    }

private:
    Promise<PGResultPtr> m_done;
    PGResultPtr m_result;
};

} // namespace

PGQuery PostgresDatabaseConnection::makeQuery(const QString &sql, const QList<DBValue> &parameters)
{
    if (sql.contains(QChar(0))) {
        throw DBError(DBError::Stage::Sql,
                      QStringLiteral("the statement contains the character U+0000, which cannot be sent "
                                     "to PostgreSQL"));
    }
    PGQuery query;
    query.sql = sql.toUtf8();
    const auto bindText = [&](const QString &text, quint32 type, int index) {
        if (text.contains(QChar(0))) {
            throw DBError(DBError::Stage::Sql,
                          QStringLiteral("parameter $%1 contains the character U+0000, which a PostgreSQL "
                                         "text value cannot hold")
                              .arg(index));
        }
        query.bind(type, text.toUtf8(), PGQuery::Format::Text);
    };
    for (int i = 0; i < parameters.size(); ++i) {
        const DBValue &value = parameters[i];
        const int index = i + 1;
        switch (value.kind()) {
        case DBValue::Kind::Null:
            query.bind(PostgresTypes::Unspecified, std::nullopt, PGQuery::Format::Text);
            break;
        case DBValue::Kind::Bool:
            query.bind(PostgresTypes::Bool, QByteArray(1, value.boolValue() ? 1 : 0), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Int:
            query.bind(PostgresTypes::Int8, bigEndianBytes<qint64>(value.intValue()), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Double: {
            quint64 bits;
            const double number = value.doubleValue();
            std::memcpy(&bits, &number, sizeof bits);
            query.bind(PostgresTypes::Float8, bigEndianBytes<quint64>(bits), PGQuery::Format::Binary);
            break;
        }
        case DBValue::Kind::Decimal:
        case DBValue::Kind::String:
        case DBValue::Kind::Date:
        case DBValue::Kind::Json:
            bindText(value.text(), PostgresTypes::Text, index);
            break;
        case DBValue::Kind::Timestamp:
            // Untyped: the server reads it as the type the context needs, timestamp or timestamptz.
            bindText(timestampParameterText(value.timestampValue()), PostgresTypes::Unspecified, index);
            break;
        case DBValue::Kind::Uuid:
            query.bind(PostgresTypes::Uuid, value.uuidValue().toRfc4122(), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Bytes:
            query.bind(PostgresTypes::Bytea, value.bytesValue(), PGQuery::Format::Binary);
            break;
        case DBValue::Kind::Unsupported:
            if (const auto &text = value.unsupportedText())
                bindText(*text, PostgresTypes::Text, index);
            else
                query.bind(PostgresTypes::Unspecified, std::nullopt, PGQuery::Format::Text);
            break;
        }
    }
    return query;
}

QList<QueryColumn> PostgresDatabaseConnection::columns(const pg_result *result)
{
    QList<QueryColumn> columns;
    const int count = PQnfields(result);
    columns.reserve(count);
    for (int i = 0; i < count; ++i) {
        QueryColumn column;
        column.name = QString::fromUtf8(PQfname(result, i));
        column.typeName = PostgresTypes::typeName(PQftype(result, i));
        if (const Oid table = PQftable(result, i); table != InvalidOid)
            column.sourceTableID = table;
        if (const int attribute = PQftablecol(result, i); attribute != 0)
            column.sourceColumnID = qint16(attribute);
        columns.push_back(std::move(column));
    }
    return columns;
}

QList<DBValue> PostgresDatabaseConnection::decodeRow(const pg_result *result, int row,
                                                     const std::vector<quint32> &types)
{
    QList<DBValue> values;
    const int count = int(types.size());
    values.reserve(count);
    for (int column = 0; column < count; ++column) {
        if (PQgetisnull(result, row, column)) {
            values.push_back(DBValue::null());
            continue;
        }
        values.push_back(decodeCell(types[size_t(column)], QByteArrayView(PQgetvalue(result, row, column),
                                                                          PQgetlength(result, row, column))));
    }
    return values;
}

DBValue PostgresDatabaseConnection::decodeCell(quint32 type, std::optional<QByteArrayView> bytes)
{
    if (!bytes)
        return DBValue::null();
    if (auto value = decodeKnown(type, *bytes))
        return std::move(*value);
    return DBValue::unsupported(PostgresTypes::typeName(type), QString::fromUtf8(bytes->data(), bytes->size()));
}

std::exception_ptr PostgresDatabaseConnection::mapError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return error;
    } catch (const DBError &) {
        return error;
    } catch (const PGError &failure) {
        const auto &server = failure.serverFields();
        if (server && server->message) {
            std::optional<int> position;
            if (server->position) {
                bool ok = false;
                const int value = server->position->toInt(&ok);
                if (ok)
                    position = value;
            }
            return std::make_exception_ptr(
                DBError(DBError::Stage::Sql, *server->message, server->sqlState, position));
        }
        return std::make_exception_ptr(DBError(DBError::Stage::Network, failure.diagnostic()));
    } catch (...) {
        return error;
    }
}

QCoro::Task<QueryStream> PostgresDatabaseConnection::query(QString sql, QList<DBValue> parameters,
                                                          std::stop_token)
{
    auto self = shared_from_this();
    Promise<QueryStream> opened;
    m_thread->post([self, opened, sql = std::move(sql), parameters = std::move(parameters)] {
        self->startQuery(opened, sql, parameters);
    });
    co_return co_await opened;
}

QCoro::Task<qint64> PostgresDatabaseConnection::execute(QString sql, QList<DBValue> parameters, std::stop_token)
{
    auto self = shared_from_this();
    Promise<qint64> done;
    m_thread->post([self, done, sql = std::move(sql), parameters = std::move(parameters)] {
        self->startExecute(done, sql, parameters);
    });
    co_return co_await done;
}

void PostgresDatabaseConnection::startQuery(Promise<QueryStream> opened, const QString &sql,
                                            const QList<DBValue> &parameters)
{
    PGQuery bound;
    try {
        bound = makeQuery(sql, parameters);
    } catch (...) {
        opened.reject(std::current_exception());
        return;
    }
    statementStarted();
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    auto sink = std::make_shared<QuerySink>(opened, m_session, m_thread, [weak] {
        if (auto self = weak.lock())
            self->statementEnded();
    });
    if (m_tuning.queryTimeout && *m_tuning.queryTimeout > 0)
        sink->limit(*m_tuning.queryTimeout, timeoutAction());
    m_session->enqueue(std::move(bound), sink, true);
}

void PostgresDatabaseConnection::startExecute(Promise<qint64> done, const QString &sql,
                                              const QList<DBValue> &parameters)
{
    PGQuery bound;
    try {
        bound = makeQuery(sql, parameters);
    } catch (...) {
        done.reject(std::current_exception());
        return;
    }
    statementStarted();
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    auto sink = std::make_shared<ExecuteSink>(done, [weak] {
        if (auto self = weak.lock())
            self->statementEnded();
    });
    if (m_tuning.queryTimeout && *m_tuning.queryTimeout > 0)
        sink->limit(*m_tuning.queryTimeout, timeoutAction());
    // One row at a time: a long RETURNING result is counted without being held.
    m_session->enqueue(std::move(bound), sink, true);
}

void PostgresDatabaseConnection::statementStarted()
{
    m_lastActivity = Clock::now();
    ++m_activeStreams;
}

void PostgresDatabaseConnection::statementEnded()
{
    --m_activeStreams;
    m_lastActivity = Clock::now();
}

std::function<void(std::function<void()>)> PostgresDatabaseConnection::timeoutAction()
{
    std::weak_ptr<PostgresDatabaseConnection> weak = weak_from_this();
    return [weak](std::function<void()> done) {
        auto self = weak.lock();
        if (!self) {
            done();
            return;
        }
        cancelThen(std::move(self), std::move(done));
    };
}

QCoro::Task<void> PostgresDatabaseConnection::cancelThen(std::shared_ptr<PostgresDatabaseConnection> connection,
                                                         std::function<void()> done)
{
    co_await connection->cancelOnActor();
    done();
}

QCoro::Task<void> PostgresDatabaseConnection::cancelRunningQuery()
{
    return runOnActor(*m_thread, [self = shared_from_this()] { return self->cancelOnActor(); });
}

QCoro::Task<void> PostgresDatabaseConnection::cancelOnActor()
{
    if (!m_backendPID)
        co_return;
    const qint32 backendPID = *m_backendPID;
    std::shared_ptr<PGSession> session;
    try {
        session = co_await makePGConnection(m_config, m_secrets, m_endpointHost, m_endpointPort);
    } catch (...) {
        qCWarning(lcPostgres).noquote() << QStringLiteral("cancel request failed: ")
                                               + diagnosticText(std::current_exception());
        co_return;
    }
    PGQuery cancel;
    cancel.sql = QByteArrayLiteral("SELECT pg_cancel_backend($1)");
    cancel.bind(PostgresTypes::Int4, bigEndianBytes<qint32>(backendPID), PGQuery::Format::Binary);
    try {
        co_await runInternal(session, std::move(cancel));
    } catch (...) {
        // The request's own outcome does not matter: the statement reports what happened.
    }
    session->close();
}

QCoro::Task<PGResultPtr> PostgresDatabaseConnection::runInternal(std::shared_ptr<PGSession> session, PGQuery query)
{
    Promise<PGResultPtr> done;
    session->enqueue(std::move(query), std::make_shared<InternalSink>(done), false);
    co_return co_await done;
}

} // namespace pelidor
