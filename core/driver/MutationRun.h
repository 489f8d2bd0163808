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
//   psql run in that order would report DELETE 0 and go on; unless an earlier statement changed
//   a key, whose ON UPDATE CASCADE may have moved the row to another key: it is then refused as
//   an UPDATE is;
// - an UPDATE whose key no row holds is refused as removed by an earlier change of the persist,
//   named when only one came before it. Nothing is run again to find out which: a run again
//   repeats what no rollback undoes (a sequence's draws, a trigger's call to another server);
// - a statement whose row is still there was passed over by a trigger, a rule or a row security
//   policy, and is refused saying so.
// A row the lock did not find (another session deleted it or changed its key since it was
// loaded, or a policy hides it from the lock) is told as the row check always told it
// (MutationSQLBuilder::rowCheckFailure). When the server refuses the lock itself (no UPDATE
// privilege on the table), the run goes back to where it was opened and runs unlocked: the
// statements have not run yet, so nothing is run twice.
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
    // "ROLLBACK TO SAVEPOINT …"), after a refused lock. The statements and guards are the
    // caller's, who keeps them until run() has ended.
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
    QCoro::Task<void> restart();

    std::shared_ptr<DatabaseConnection> m_session;
    const QList<MutationStatement> &m_statements;
    const MutationRowGuards &m_guards;
    QStringList m_restart;
    Hooks m_hooks;
    QSet<qsizetype> m_locked;
};

} // namespace pelidor
