#include "core/driver/MutationRun.h"

#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"

#include <QElapsedTimer>

#include <algorithm>

namespace pelidor {

namespace {

qint64 intOf(const QList<DBValue> &row, qsizetype column)
{
    return column < row.size() && row[column].kind() == DBValue::Kind::Int ? row[column].intValue() : 0;
}

bool boolOf(const QList<DBValue> &row, qsizetype column)
{
    return column < row.size() && row[column].kind() == DBValue::Kind::Bool && row[column].boolValue();
}

// How a wait on another session's lock ended, when the lock's failure is such an end: timed out
// (none: the client-side time-out, or the server's cancellation it asked for, 57014), or ended by
// the server's error (a deadlock, 40P01; lock_timeout, 55P03).
std::optional<std::optional<QString>> waitEnd(const DBError &error)
{
    if (error.stage() != DBError::Stage::Sql)
        return std::nullopt;
    const std::optional<QString> &state = error.sqlState();
    if (!state || *state == QLatin1String("57014"))
        return std::optional<QString>();
    if (*state == QLatin1String("40P01") || *state == QLatin1String("55P03"))
        return std::optional<QString>(error.message());
    return std::nullopt;
}

} // namespace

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
    // The first statement runs before anything of the persist could move or remove its row.
    if (std::any_of(m_guards.guarded.cbegin(), m_guards.guarded.cend(), [](qsizetype index) { return index > 0; })) {
        co_await placeRows();
        // Run by their keys alone, the statements can be checked by the server's counts, or
        // need none when nothing else can write the table.
        if (m_placesUnreadable && !m_baseline && !m_found.alone)
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::uncountedFailure(!m_countsKept));
    }
    for (qsizetype i = 0; i < m_statements.size(); ++i) {
        const MutationStatement &statement = m_statements[i];
        QElapsedTimer clock;
        clock.start();
        std::exception_ptr failure;
        try {
            // A row the lock did not find is not where it was loaded: its statement would change
            // no row, or one an earlier statement moved onto its key. A key the lock found more
            // than one row holding names no one row.
            if (m_placed && !m_placesUnreadable && m_guards.guarded.contains(i)) {
                if (!m_found.places.contains(i))
                    throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, i));
                if (m_found.shared.contains(i))
                    throw DBError(DBError::Stage::Sql, MutationSQLBuilder::sharedKeyFailure());
            }
            const qint64 returned = co_await runStatement(i);
            m_hooks.stillThere();
            countReturned(statement.kind, returned);
            // RETURNING 1 counts the rows the statement changed.
            if (statement.requiresSingleRow() && returned != 1)
                co_await settle(i, returned);
        } catch (...) {
            failure = std::current_exception();
        }
        m_hooks.stillThere();
        m_hooks.ran(i, clock.elapsed(), bool(failure));
        if (failure)
            std::rethrow_exception(failure);
    }
    // Run by their keys alone, the statements changed the rows chosen only if none of them
    // changed other rows of the table, which could have moved a row onto a later one's key.
    if (m_baseline
        && co_await changedRows() != *m_baseline + m_returned.inserted + m_returned.updated + m_returned.deleted)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::unverifiedFailure());
}

void MutationRun::countReturned(MutationStatement::Kind kind, qint64 rows)
{
    switch (kind) {
    case MutationStatement::Kind::Insert:
        m_returned.inserted += rows;
        break;
    case MutationStatement::Kind::Update:
        m_returned.updated += rows;
        break;
    case MutationStatement::Kind::Delete:
        m_returned.deleted += rows;
        break;
    }
}

QCoro::Task<std::optional<qint64>> MutationRun::changedRows()
{
    const std::optional<QList<DBValue>> row = co_await firstRow(m_guards.counts.sql, m_guards.counts.parameters);
    if (!row || !boolOf(*row, 0))
        co_return std::nullopt;
    co_return intOf(*row, 1);
}

QCoro::Task<std::optional<QList<DBValue>>> MutationRun::firstRow(QString sql, QList<DBValue> parameters)
{
    QueryStream stream = co_await m_session->query(std::move(sql), std::move(parameters));
    m_hooks.stillThere();
    std::optional<QList<DBValue>> row = co_await stream.rows.next();
    m_hooks.stillThere();
    co_return row;
}

QCoro::Task<MutationRun::Found> MutationRun::find(const MutationRowGuards::Query &query, bool locked)
{
    QueryStream stream = co_await m_session->query(query.sql, query.parameters);
    m_hooks.stillThere();
    Found found;
    while (const std::optional<QList<DBValue>> row = co_await stream.rows.next()) {
        m_hooks.stillThere();
        if (row->size() < 6 || row->at(0).kind() != DBValue::Kind::Int)
            continue;
        const qsizetype index = qsizetype(row->at(0).intValue());
        if (found.places.contains(index))
            found.shared.insert(index);
        found.places.insert(index, Place{row->at(1), row->at(2), locked});
        found.inserted = intOf(*row, 3);
        found.updated = intOf(*row, 4);
        found.rowSecurity = boolOf(*row, 5);
        found.deleted = intOf(*row, 6);
        found.trusted = boolOf(*row, 7);
        found.alone = boolOf(*row, 8);
        found.deletesOnly = boolOf(*row, 9);
    }
    co_return found;
}

QCoro::Task<void> MutationRun::placeRows()
{
    m_placed = true;
    bool refused = false;
    try {
        m_found = co_await find(m_guards.lock, true);
    } catch (const DBError &error) {
        // A lock needs the UPDATE privilege, which a persist of deletions alone does not: the
        // server's refusal ends nothing the statements need. A wait on another session's lock
        // ends the persist: run again without the lock, it would wait as long once more.
        if (error.sqlState() == QLatin1String("42501"))
            refused = true;
        else if (const auto end = waitEnd(error))
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::lockWaitFailure(*end), error.sqlState());
        else
            throw;
    }
    m_hooks.stillThere();
    if (refused) {
        co_await restart();
        // A role whose column privileges cover the columns it reads and changes, but not the
        // table, may not read a row's place either: its statements then run by their keys alone,
        // each required to change one row, as a lone statement does.
        bool unreadable = false;
        try {
            m_found = co_await find(m_guards.read, false);
        } catch (const DBError &error) {
            if (error.sqlState() != QLatin1String("42501"))
                throw;
            unreadable = true;
        }
        m_hooks.stillThere();
        if (unreadable) {
            co_await restart();
            m_found = {};
            m_placesUnreadable = true;
            const std::optional<QList<DBValue>> counts = co_await firstRow(m_guards.counts.sql,
                                                                           m_guards.counts.parameters);
            if (counts) {
                m_countsKept = boolOf(*counts, 0);
                if (m_countsKept && boolOf(*counts, 2))
                    m_baseline = intOf(*counts, 1);
                m_found.alone = boolOf(*counts, 3);
            }
        }
        co_return;
    }
    if (m_found.places.size() == m_guards.guarded.size())
        co_return;
    // Some row the lock did not take: gone since it was loaded, or one a row security policy lets
    // this role read but not change.
    const Found read = co_await find(m_guards.read, false);
    // The lock found none: the read's counts are those from before the statements.
    if (m_found.places.isEmpty() && !read.places.isEmpty()) {
        m_found.inserted = read.inserted;
        m_found.updated = read.updated;
        m_found.deleted = read.deleted;
        m_found.trusted = read.trusted;
        m_found.alone = read.alone;
        m_found.deletesOnly = read.deletesOnly;
    }
    for (auto it = read.places.cbegin(); it != read.places.cend(); ++it) {
        if (!m_found.places.contains(it.key())) {
            m_found.places.insert(it.key(), it.value());
            m_unlockable.insert(it.key());
        }
    }
    m_found.shared.unite(read.shared);
    if (!read.places.isEmpty())
        m_found.rowSecurity = read.rowSecurity;
}

QCoro::Task<qint64> MutationRun::runStatement(qsizetype index)
{
    const MutationStatement &statement = m_statements[index];
    const auto place = m_found.places.constFind(index);
    if (place == m_found.places.cend() || statement.pinnedSql.isEmpty())
        co_return co_await m_session->execute(statement.sql, statement.parameters);
    QList<DBValue> parameters = statement.parameters;
    parameters << place->tableoid << place->ctid;
    co_return co_await m_session->execute(statement.pinnedSql, parameters);
}

QCoro::Task<void> MutationRun::settle(qsizetype index, qint64 returned)
{
    const MutationStatement &statement = m_statements[index];
    // A statement run by its key alone changed every row that holds it.
    if (returned > 1)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::sharedKeyFailure());
    if (!m_placed && m_guards.guarded.contains(index) && returned == 0) {
        // A statement that ran by its key alone changed nothing: whether its row is there, and
        // whether this role may lock it, says why.
        co_await placeRows();
        const auto place = m_found.places.constFind(index);
        if (place == m_found.places.cend())
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, index));
        if (m_unlockable.contains(index) && m_found.rowSecurity)
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowSecurityFailure());
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowPassedOverFailure());
    }
    const auto place = m_found.places.constFind(index);
    if (place == m_found.places.cend()) {
        // Run by its key alone, for a role that may not read the rows' places: when the counts
        // show other rows of the table changed, an earlier statement may have moved its row.
        if (m_placesUnreadable && m_baseline
            && co_await changedRows() != *m_baseline + m_returned.inserted + m_returned.updated + m_returned.deleted)
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::unverifiedFailure());
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, index));
    }

    QList<DBValue> followed = m_guards.follow.parameters;
    followed << place->tableoid << place->ctid;
    if (statement.loadedKey)
        followed += statement.loadedKey->values;
    const std::optional<QList<DBValue>> facts = co_await firstRow(m_guards.follow.sql, std::move(followed));
    if (!facts)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, index));
    const bool there = boolOf(*facts, 0), followable = boolOf(*facts, 1), movable = boolOf(*facts, 2),
               kept = boolOf(*facts, 3);
    const qint64 inserted = intOf(*facts, 4), updated = intOf(*facts, 5), deleted = intOf(*facts, 7);
    const bool keyHeld = boolOf(*facts, 6);
    // The server's counts of this transaction's rows since the places were read tell what a
    // trigger, a rule or a key action changed beside the statements: each row an INSERT returned
    // was inserted, each a DELETE returned deleted, and each an UPDATE returned updated or moved
    // (a delete and an insert).
    const bool counted = kept && m_found.trusted;
    const qint64 sideInserts = inserted - m_found.inserted - m_returned.inserted;
    const qint64 sideChanges = sideInserts + updated - m_found.updated - m_returned.updated;
    // Which earlier statement did it is known only when there is one: finding out would mean
    // running them again, which repeats what cannot be undone.
    const std::optional<qsizetype> by = index == 1 ? std::optional<qsizetype>(0) : std::nullopt;
    if (there) {
        // Kept from its row by the key an earlier statement gave another row, which the server
        // holds the same as its own (a deferred unique check lets both stand until the commit).
        if (statement.keyTakenBy)
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, index));
        throw DBError(DBError::Stage::Sql, m_unlockable.contains(index) && m_found.rowSecurity
                                               ? MutationSQLBuilder::rowSecurityFailure()
                                               : MutationSQLBuilder::rowPassedOverFailure());
    }
    // Without the lock, another session may have changed the row since its place was read, and
    // so may an earlier statement, through what else writes the table, unless the counts show
    // that nothing but the statements changed a row of it.
    if (!place->locked) {
        const bool besides = sideInserts != 0 || updated != m_found.updated + m_returned.updated
                             || deleted != m_found.deleted + m_returned.deleted;
        if (m_found.alone || (counted && !besides)
            || (statement.keyTakenBy && *statement.keyTakenBy >= 0 && *statement.keyTakenBy < index))
            throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(m_statements, index));
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::unlockedMoveFailure(m_statements, index, by));
    }

    // The row left its place through this persist's own statements.
    std::optional<QString> latest;
    if (followable) {
        const std::optional<QList<DBValue>> row = co_await firstRow(m_guards.latest, {place->tableoid, place->ctid});
        if (row && !row->isEmpty() && row->first().kind() == DBValue::Kind::String)
            latest = row->first().text();
    }
    if (latest && *latest != place->ctid.text()) {
        // Changed, or moved to another key: the change goes to the row chosen, where it now is.
        QList<DBValue> parameters = statement.parameters.first(
            std::min(statement.atPlaceKept, statement.parameters.size()));
        parameters << place->tableoid << DBValue::string(*latest);
        const qint64 changed = co_await m_session->execute(statement.atPlaceSql, parameters);
        m_hooks.stillThere();
        countReturned(statement.kind, changed);
        if (changed == 1)
            co_return;
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowPassedOverFailure());
    }
    // No newer version: deleted, unless it may have moved where the trail does not lead (another
    // partition: a delete and an insert), or there was no trail to read, or it was deleted and
    // inserted again (by a trigger that rewrites the table). The counts tell when nothing but the
    // statements' own rows was inserted (no row moved, none came back), or inserted or updated (no
    // row changed). Without them, the row is taken as removed only where it cannot have moved to
    // another table and nothing can insert a row beside the statements (else `uncounted`).
    bool gone = !movable;
    if (counted)
        gone = latest ? !movable || sideInserts == 0 || sideChanges == 0 : sideChanges == 0;
    const bool reinserted = counted && latest && !movable && sideInserts != 0;
    const bool uncounted = !counted && !m_found.deletesOnly;
    if (!gone)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowLostFailure(m_statements, index, by));
    // The row is gone, but another holds its key: an earlier statement put it there (a new row, a
    // trigger that deletes a row and inserts it again). Deleting it, or taking the row for done,
    // would each leave the user with what they did not choose.
    if (keyHeld) {
        throw DBError(DBError::Stage::Sql,
                      MutationSQLBuilder::keyGivenFailure(m_statements, index,
                                                          statement.keyTakenBy ? statement.keyTakenBy : by));
    }
    if (uncounted)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::uncountedFailure(!kept));
    // Rows inserted beside the statements: one of them may be the row again, under another key.
    if (reinserted)
        throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowReinsertedFailure(m_statements, index, by));
    // Nothing is left to delete.
    if (statement.kind == MutationStatement::Kind::Delete)
        co_return;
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
