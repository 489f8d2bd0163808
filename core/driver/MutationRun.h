#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/MutationRowGuards.h"
#include "core/models/MutationStatement.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

// Runs the statements of a persist in order on a session, inside the transaction or savepoint
// its caller opened, each UPDATE and DELETE required to change exactly one row; any failure is
// thrown, and the caller then abandons what ran.
//
// First the rows that the UPDATEs and DELETEs after the first name are locked by their loaded
// keys (MutationRowGuards): one round trip, and none when nothing needs it. A locked row can
// then lose its key only through this persist's own statements (an ON DELETE CASCADE, an ON
// UPDATE action, a trigger). So when a statement of a locked row changes no row:
// - a DELETE whose key no row holds any more is done: an earlier statement removed its row, as
//   psql run in that order would report DELETE 0 and go on;
// - an UPDATE whose key no row holds is refused, naming the earlier change that removed the row:
//   the run goes back to where the caller opened it, locks again and runs the statements before
//   it once more, looking for the row after each (only on this refusal);
// - a statement whose row is still there was passed over by a trigger, a rule or a row security
//   policy, and is refused saying so.
// A row the lock did not find (another session deleted it or changed its key since it was
// loaded, or a policy hides it from the lock) is told as the row check always told it
// (MutationSQLBuilder::rowCheckFailure). When the server refuses the lock itself (no UPDATE
// privilege on the table), the run goes back to where it was opened and runs unlocked.
class MutationRun
{
public:
    struct Hooks {
        // Throws (a CancellationError) when the caller has gone: called after every await.
        std::function<void()> stillThere;
        // After each statement ran or failed, with the milliseconds since it was sent.
        std::function<void(qsizetype index, qint64 elapsedMs, bool failed)> ran;
    };

    // `restart` puts the session back where the caller opened it ("ROLLBACK" and "BEGIN", or
    // "ROLLBACK TO SAVEPOINT …"). The statements and guards are the caller's, who keeps them
    // until run() has ended.
    MutationRun(std::shared_ptr<DatabaseConnection> session, const QList<MutationStatement> &statements,
                const MutationRowGuards &guards, QStringList restart, Hooks hooks);

    QCoro::Task<void> run();

private:
    // Locks the guarded rows; the statements whose rows it found.
    QCoro::Task<QSet<qsizetype>> lockRows();
    // Whether a row holds the loaded key of statement `index`.
    QCoro::Task<bool> rowIsThere(qsizetype index);
    // Throws when statement `index`, which changed `returned` rows, failed the row check.
    QCoro::Task<void> checkRow(qsizetype index, qint64 returned);
    // The earlier statement after which no row holds the key of statement `index`, when a run
    // from where the caller opened finds one.
    QCoro::Task<std::optional<qsizetype>> findRemover(qsizetype index);
    QCoro::Task<void> restart();

    std::shared_ptr<DatabaseConnection> m_session;
    const QList<MutationStatement> &m_statements;
    const MutationRowGuards &m_guards;
    QStringList m_restart;
    Hooks m_hooks;
    QSet<qsizetype> m_locked;
};

} // namespace pelidor
