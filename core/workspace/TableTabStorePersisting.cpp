// TableTabStore: the staged edits as SQL, and persisting them in one transaction.

#include "core/workspace/TableTabStore.h"

#include "core/driver/MutationRun.h"
#include "core/driver/MutationSQLBuilder.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"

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
// No ROLLBACK ends a failed persist, for the same reason (MutationRun sends one only when the
// server refuses its row lock, to go back to the BEGIN before any statement ran and go on).
QCoro::Task<bool> TableTabStore::runPersist(QPointer<TableTabStore> self)
{
    if (self->m_isPersisting || self->m_openInputs->takeAll())
        co_return false;
    const std::optional<QList<MutationStatement>> statements = self->buildStatements();
    if (!statements)
        co_return false;
    // Fixed now: what is staged while the statements run is not part of this persist.
    const StagedEditSet persisted = self->m_edits;
    const MutationRowGuards guards = MutationSQLBuilder::rowGuards(*statements, self->m_table,
                                                                   self->m_info->primaryKeyColumns, self->columnTypes(),
                                                                   *self->m_dialect);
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
        MutationRun run(session, *statements, guards, {QStringLiteral("ROLLBACK"), QStringLiteral("BEGIN")},
                        {storeStillThere, [&](qsizetype index, qint64 elapsedMs, bool failed) {
                             self->recordHistory((*statements)[index].sql, elapsedMs, std::nullopt, failed);
                             if (failed)
                                 failedAt = index;
                         }});
        co_await run.run();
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
