#include "core/driver/MutationRun.h"

#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"

#include <QElapsedTimer>

#include <algorithm>

namespace pelidor {

MutationRun::MutationRun(std::shared_ptr<DatabaseConnection> session, const QList<MutationStatement> &statements,
                         const MutationRowGuards &guards, QStringList restart, Hooks hooks)
    : m_session(std::move(session))
    , m_statements(statements)
    , m_guards(guards)
    , m_restart(std::move(restart))
    , m_hooks(std::move(hooks))
{}

QCoro::Task<void> MutationRun::run()
{
    if (m_guards.lock) {
        bool refused = false;
        try {
            m_locked = co_await lockRows();
        } catch (const DBError &error) {
            // The server's refusal of the lock (a lock needs the UPDATE privilege, which a
            // persist of deletions alone does not) ends nothing the statements need.
            if (error.stage() != DBError::Stage::Sql)
                throw;
            refused = true;
        }
        m_hooks.stillThere();
        if (refused) {
            co_await restart();
            m_locked.clear();
        }
    }
    for (qsizetype i = 0; i < m_statements.size(); ++i) {
        const MutationStatement &statement = m_statements[i];
        QElapsedTimer clock;
        clock.start();
        std::exception_ptr failure;
        try {
            const qint64 returned = co_await m_session->execute(statement.sql, statement.parameters);
            m_hooks.stillThere();
            // RETURNING 1 counts the rows the statement changed.
            if (statement.requiresSingleRow() && returned != 1)
                co_await checkRow(i, returned);
        } catch (...) {
            failure = std::current_exception();
        }
        m_hooks.stillThere();
        m_hooks.ran(i, clock.elapsed(), bool(failure));
        if (failure)
            std::rethrow_exception(failure);
    }
}

QCoro::Task<QSet<qsizetype>> MutationRun::lockRows()
{
    const MutationRowGuards::Query &lock = *m_guards.lock;
    const qint64 found = co_await m_session->execute(lock.sql, lock.parameters);
    m_hooks.stillThere();
    if (found == m_guards.locked.size())
        co_return QSet<qsizetype>(m_guards.locked.cbegin(), m_guards.locked.cend());
    // Some row changed since it was loaded: which ones the lock holds, read by running it again
    // (the rows it holds it takes again).
    QueryStream stream = co_await m_session->query(lock.sql, lock.parameters);
    m_hooks.stillThere();
    QSet<qsizetype> locked;
    while (const std::optional<QList<DBValue>> row = co_await stream.rows.next()) {
        m_hooks.stillThere();
        if (!row->isEmpty() && row->first().kind() == DBValue::Kind::Int)
            locked.insert(qsizetype(row->first().intValue()));
    }
    co_return locked;
}

QCoro::Task<bool> MutationRun::rowIsThere(qsizetype index)
{
    const MutationRowGuards::Query probe = m_guards.probes.value(index);
    const qint64 found = co_await m_session->execute(probe.sql, probe.parameters);
    m_hooks.stillThere();
    co_return found > 0;
}

QCoro::Task<void> MutationRun::checkRow(qsizetype index, qint64 returned)
{
    const MutationStatement &statement = m_statements[index];
    // A key given to another row by an earlier statement is told as that; a row the lock did not
    // find changed elsewhere.
    if (returned != 0 || !m_locked.contains(index) || statement.keyTakenBy)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, index));
    if (co_await rowIsThere(index))
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowPassedOverFailure());
    // Removed by an earlier statement of this persist: nothing is left to delete. Unless an
    // earlier one changed a key: its ON UPDATE CASCADE may have moved the row to another key,
    // where it still is.
    const auto before = m_statements.cbegin() + index;
    const bool keyChanged = std::any_of(m_statements.cbegin(), before,
                                        [](const MutationStatement &earlier) { return earlier.changesKey; });
    if (statement.kind == MutationStatement::Kind::Delete && !keyChanged)
        co_return;
    // Which earlier statement did it is known only when there is one: finding out would mean
    // running them again, which repeats what cannot be undone (a sequence's draws, a trigger's
    // writes to another server).
    const std::optional<qsizetype> by = index == 1 ? std::optional<qsizetype>(0) : std::nullopt;
    throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowRemovedFailure(m_statements, index, by));
}

QCoro::Task<void> MutationRun::restart()
{
    for (const QString &sql : m_restart) {
        co_await m_session->execute(sql);
        m_hooks.stillThere();
    }
}

} // namespace pelidor
