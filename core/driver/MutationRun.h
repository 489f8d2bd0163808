#pragma once

#include "core/driver/DatabaseConnection.h"
#include "core/driver/MutationRowGuards.h"
#include "core/models/MutationStatement.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

// Runs the statements of a persist in order on a session, inside the transaction or savepoint
// its caller opened, each UPDATE and DELETE required to change exactly the row the user chose;
// any failure is thrown, and the caller then abandons what ran.
//
// When an UPDATE or DELETE follows another statement, the rows they name are first locked by
// their loaded keys and their places read (MutationRowGuards): one round trip. Each then runs
// narrowed to its row's place, so it changes that row or none, never one an earlier statement
// moved onto its key. A locked row can change only through this persist's own statements (a
// trigger, a rule, a foreign key's action). So when one of them changes no row:
// - a row still at its place was passed over by a trigger, a rule or a row security policy, or
//   kept out by the key an earlier statement gave another row (keyTakenBy), and is refused
//   saying so;
// - a row with a newer version (an earlier statement changed it, or moved it to another key) gets
//   the change where it now is: the user chose the row, not its key;
// - a row without one was deleted: its DELETE is done, its UPDATE refused as removed by an earlier
//   change; but when another row now holds its key (a new row, or one a trigger deleted and
//   inserted again), both are refused, as neither that row nor none is the one chosen, and so
//   are they when a trigger or a rule inserted rows into the table meanwhile, as one of them may
//   be the row again under another key (the server's counts tell). Nothing
//   is run again to find out which change did it: a run again repeats what no rollback undoes
//   (a sequence's draws, a trigger's call to another server). Where the server cannot tell a
//   deletion from a move (to another partition, or where it cannot follow a row), the statement
//   is refused rather than taken for done.
// A row the lock does not find changed on the server since it was loaded, and its statement
// fails without running, as does one whose key the lock finds more than one row holding (a
// table and one inheriting from it); one that a plain read finds but the lock does not is kept
// from this role by a row security policy. A lock that waits on another session ends the
// persist as the wait ended (a time-out, a deadlock), said so. When the server refuses the lock
// itself (no UPDATE privilege on the table), the run goes back to where it was opened and reads
// the places without locks: the statements have not run yet, so nothing is run twice, and a row
// found changed is then told as changed on the server, or as maybe moved by an earlier
// statement's trigger, rule or foreign key's action where one may write the table and the counts
// do not rule it out. A role refused that read too (privileges
// on some columns only, which do not reach a row's place) runs each statement by its key alone;
// the persist then fails when the server's counts show that its statements changed more rows of
// the table than they returned, as one of them may have met a row moved onto its key. Without
// counts it can check nothing: unless nothing but its statements can write the table, it is
// refused before any of them runs. A single statement runs by its key alone, as nothing of the
// persist ran before it.
//
// The server's counts of the rows this transaction inserted, updated and deleted in the table
// are kept only with track_counts on, and are not trusted where a DO INSTEAD rule turns a
// statement into others or a function of the database may turn the counting off. Without them, a
// row deleted without a trail is taken as removed only when nothing but the statements, and the
// table's own foreign keys that delete its rows as their parents go, can write the table
// (MutationRowGuards::lock reads the catalog for that, once); else the persist is refused, as a
// trigger may have deleted the row and inserted it again.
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
    // Where a guarded row was when the statements began.
    struct Place {
        DBValue tableoid;
        DBValue ctid;
        bool locked = false;
    };
    struct Found {
        QHash<qsizetype, Place> places;
        // Statements whose key more than one row holds (a table and one inheriting from it).
        QSet<qsizetype> shared;
        qint64 inserted = 0;
        qint64 updated = 0;
        qint64 deleted = 0;
        bool rowSecurity = false;
        // The server's counts can be trusted where it keeps them (MutationRowGuards::lock).
        bool trusted = false;
        // Nothing but the statements themselves can write the table.
        bool alone = false;
        // Nothing but the statements and the table's own foreign keys that delete its rows as
        // their parents go can write it: none inserts a row.
        bool deletesOnly = false;
    };

    QCoro::Task<Found> find(const MutationRowGuards::Query &query, bool locked);
    QCoro::Task<void> placeRows();
    QCoro::Task<qint64> runStatement(qsizetype index);
    // Throws when statement `index`, which changed `returned` rows, did not change its row; returns
    // when the row got the change after all (where it now is), or when a DELETE's row is gone.
    QCoro::Task<void> settle(qsizetype index, qint64 returned);
    QCoro::Task<void> restart();
    void countReturned(MutationStatement::Kind kind, qint64 rows);
    // The rows of the table, its children and its partition tree that this transaction has
    // inserted, updated and deleted so far; none when the server does not count them.
    QCoro::Task<std::optional<qint64>> changedRows();
    // The first row of a read of the guards (none when it returns none).
    QCoro::Task<std::optional<QList<DBValue>>> firstRow(QString sql, QList<DBValue> parameters);

    std::shared_ptr<DatabaseConnection> m_session;
    const QList<MutationStatement> &m_statements;
    const MutationRowGuards &m_guards;
    QStringList m_restart;
    Hooks m_hooks;
    bool m_placed = false;
    Found m_found;
    // Rows a plain read found but the lock did not.
    QSet<qsizetype> m_unlockable;
    // The server refused the role a read of the rows' places (column privileges only): the
    // statements run by their keys alone, and the rows changed in the table when they began
    // (changedRows) must have grown by just the rows they returned.
    bool m_placesUnreadable = false;
    std::optional<qint64> m_baseline;
    // The server keeps counts of the rows a transaction changes (track_counts), as read with the
    // baseline.
    bool m_countsKept = false;
    // The rows the statements returned so far, by kind: the rows they changed themselves.
    struct Returned {
        qint64 inserted = 0;
        qint64 updated = 0;
        qint64 deleted = 0;
    };
    Returned m_returned;
};

} // namespace pelidor
