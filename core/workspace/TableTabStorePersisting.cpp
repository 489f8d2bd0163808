// TableTabStore: the staged edits as SQL, and persisting them in one transaction.

#include "core/workspace/TableTabStore.h"

#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"

#include <QElapsedTimer>

namespace pelidor {

void TableTabStore::setPersisting(bool persisting)
{
    update(m_isPersisting, persisting, &TableTabStore::persistingChanged);
}

QHash<QString, QString> TableTabStore::columnTypes() const
{
    QHash<QString, QString> types;
    if (m_info) {
        for (const ColumnInfo &column : m_info->columns)
            types.insert(column.name, column.typeName);
    }
    return types;
}

std::optional<QList<MutationStatement>> TableTabStore::buildStatements() const
{
    if (!m_info || !isEditable() || m_edits.isEmpty())
        return std::nullopt;
    QSet<QString> formCompared;
    for (const ColumnInfo &column : m_info->columns) {
        if (column.comparesByForm())
            formCompared.insert(column.name);
    }
    QList<MutationStatement> statements = MutationSQLBuilder::statements(m_edits, m_table, m_info->primaryKeyColumns,
                                                                         columnTypes(), *m_dialect, formCompared);
    if (statements.isEmpty())
        return std::nullopt;
    return statements;
}

std::optional<QString> TableTabStore::previewSQL() const
{
    const auto statements = buildStatements();
    if (!statements)
        return std::nullopt;
    return MutationSQLBuilder::previewScript(*statements);
}

QCoro::Task<bool> TableTabStore::persist()
{
    return runPersist(QPointer(this));
}

// Runs on the GUI thread and goes through `self` after every suspension. A store that goes
// away meanwhile abandons the transaction: its session is released, which ends it unapplied.
// No ROLLBACK is sent on any failure, for the same reason.
QCoro::Task<bool> TableTabStore::runPersist(QPointer<TableTabStore> self)
{
    if (self->m_isPersisting)
        co_return false;
    const std::optional<QList<MutationStatement>> statements = self->buildStatements();
    if (!statements)
        co_return false;
    // Fixed now: what is staged while the statements run is not part of this persist.
    const StagedEditSet persisted = self->m_edits;
    const ConnectionProvider provider = self->m_provider;
    const QString database = self->m_database;
    self->setPersisting(true);
    self->setPersistError(std::nullopt);

    const auto storeStillThere = [&self] {
        if (!self)
            throw CancellationError();
    };
    std::shared_ptr<DatabaseConnection> connection;
    std::shared_ptr<DatabaseConnection> session;
    std::exception_ptr failure;
    // The statement that failed, when one did: the user is told which edit it wrote.
    std::optional<qsizetype> failedAt;
    bool committing = false;
    try {
        MutationSQLBuilder::refuseNulCharacters(*statements);
        MutationSQLBuilder::refuseKeyCycles(persisted, self->m_info->primaryKeyColumns, self->columnTypes());
        connection = co_await provider(database);
        storeStillThere();
        session = co_await connection->leaseSession();
        storeStillThere();
        co_await session->execute(QStringLiteral("BEGIN"));
        storeStillThere();
        for (qsizetype i = 0; i < statements->size(); ++i) {
            const MutationStatement &statement = (*statements)[i];
            QElapsedTimer clock;
            clock.start();
            std::exception_ptr statementFailure;
            try {
                const qint64 returned = co_await session->execute(statement.sql, statement.parameters);
                // RETURNING 1 counts the rows the statement changed: an UPDATE or DELETE that
                // found no row, or several, means the row changed on the server.
                if (statement.requiresSingleRow() && returned != 1)
                    throw DBError(DBError::Stage::Sql, MutationSQLBuilder::rowCheckFailure(*statements, i));
            } catch (...) {
                statementFailure = std::current_exception();
            }
            storeStillThere();
            self->recordHistory(statement.sql, clock.elapsed(), std::nullopt, bool(statementFailure));
            if (statementFailure) {
                failedAt = i;
                std::rethrow_exception(statementFailure);
            }
        }
        committing = true;
        co_await session->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (session)
        co_await connection->releaseSession(session);
    if (!self)
        co_return !failure;
    if (failure) {
        const QString error = errorDescription(failure);
        self->setPersistError(failedAt     ? MutationSQLBuilder::failureText(*statements, *failedAt, error)
                              : committing ? MutationSQLBuilder::commitFailureText(!outcomeUnknown(failure), error)
                                           : error);
        self->setPersisting(false);
        co_return false;
    }
    self->replaceEdits(self->m_edits.withoutPersisted(persisted));
    // The rows as the server now holds them, server defaults of new rows included.
    self->reload(true);
    self->setPersisting(false);
    co_return true;
}

} // namespace pelidor
