/*
 * Turns edits of a table draft into DDL and keeps the draft in step with the table as the database
 * describes it. An edit changes a copy of m_draft and hands it to changeDraft, which compares it
 * with the current one. A load runs from startLoad through runLoad to applyLoaded, which sets
 * draft and baseline together. persist() sends the statements through runInTransaction, moves the
 * baseline to what ran and, in table mode, starts a load. Until that load lands, m_persistedDraft
 * blocks another persist and marks the point from which later edits are carried over.
 */
#include "core/workspace/StructureEditorStore.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/ddl/DraftItemLookup.h"
#include "core/ddl/DraftRebase.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"
#include "core/util/Instant.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>

namespace pelidor {

namespace {

// Without a recorder nothing is kept. The duration comes from the steady clock, which adjustments
// of the system time do not move, and is cut to whole milliseconds: 1.9 ms is stored as 1.
// executedAt is the moment the entry is made, after the statement has ended.
void record(const HistoryRecorder &recorder, const QString &sql, const QString &database,
            std::chrono::steady_clock::time_point start, bool isError)
{
    if (!recorder)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    recorder(QueryHistoryEntry{
        .id = QUuid::createUuid(),
        .sql = sql,
        .database = database,
        .executedAt = Instant::now(),
        .durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
        .isError = isError,
    });
}

// Runs the statements between BEGIN and COMMIT on a session leased for them, recording each
// statement. Returns the failure's text, or nothing once committed. A failed run sends no
// ROLLBACK: releasing the session closes it, and the server discards the open transaction.
// Takes everything by value: it may outlive the store that started it.
QCoro::Task<std::optional<QString>> runInTransaction(ConnectionProvider provider, QString database,
                                                     QStringList statements, HistoryRecorder recorder)
{
    std::shared_ptr<DatabaseConnection> connection;
    std::shared_ptr<DatabaseConnection> session;
    // C++ forbids co_await inside a catch handler, so an error is parked here and the session is
    // released after the try block, on success and failure alike.
    std::exception_ptr failure;
    try {
        connection = co_await provider(database);
        session = co_await connection->leaseSession();
        co_await session->execute(QStringLiteral("BEGIN"));
        for (const QString &statement : statements) {
            const auto start = std::chrono::steady_clock::now();
            bool succeeded = false;
            try {
                co_await session->execute(statement);
                succeeded = true;
            } catch (...) {
                failure = std::current_exception();
            }
            // Recorded before the loop is left, so the failing statement gets its entry too. Of
            // three statements whose second fails, two are recorded, the third is not sent and
            // COMMIT is skipped. BEGIN and COMMIT themselves are not recorded.
            record(recorder, statement, database, start, !succeeded);
            if (!succeeded)
                break;
        }
        if (!failure)
            co_await session->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        failure = std::current_exception();
    }
    // session is still null when the provider or the lease failed; then there is nothing to give
    // back.
    if (session)
        co_await connection->releaseSession(session);
    if (failure)
        co_return errorDescription(failure);
    co_return std::nullopt;
}

} // namespace

// table is copied into both arguments: their order of evaluation is unspecified, so moving it into
// one could empty it for the other.
StructureEditorStore::StructureEditorStore(TableIdentifier table, QString database,
                                           std::shared_ptr<const SQLDialect> dialect, ConnectionProvider provider,
                                           HistoryRecorder historyRecorder, QObject *parent)
    : StructureEditorStore(false, table, TableDraft::from(TableInfo{.table = table}), std::move(database),
                           std::move(dialect), std::move(provider), std::move(historyRecorder), parent)
{}

std::unique_ptr<StructureEditorStore> StructureEditorStore::createInSchema(QString schema, QString database,
                                                                           std::shared_ptr<const SQLDialect> dialect,
                                                                           ConnectionProvider provider,
                                                                           HistoryRecorder historyRecorder)
{
    // Reads dialect, so it has to come before the call below moves it away.
    TableDraft draft = TableDraft::createInSchema(schema, QStringLiteral("new_table"), dialect->defaultNewColumnType());
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<StructureEditorStore>(
        new StructureEditorStore(true, std::nullopt, std::move(draft), std::move(database), std::move(dialect),
                                 std::move(provider), std::move(historyRecorder), nullptr));
}

// m_draft is declared before m_baseline and so is initialised first: it takes a copy, then the
// baseline takes the original. The two start equal, so a new store has no pending changes.
StructureEditorStore::StructureEditorStore(bool isCreateMode, std::optional<TableIdentifier> table, TableDraft draft,
                                           QString database, std::shared_ptr<const SQLDialect> dialect,
                                           ConnectionProvider provider, HistoryRecorder historyRecorder,
                                           QObject *parent)
    : ObservableStore(parent)
    , m_database(std::move(database))
    , m_dialect(std::move(dialect))
    , m_isCreateMode(isCreateMode)
    , m_provider(std::move(provider))
    , m_historyRecorder(std::move(historyRecorder))
    , m_table(std::move(table))
    , m_draft(draft)
    , m_baseline(std::move(draft))
{}

StructureEditorStore::~StructureEditorStore() = default;

// Once the phase has left idle, showing the editor again does nothing, even after a failed load; a
// retry goes through reload().
void StructureEditorStore::activate()
{
    if (m_phase != Phase::idle())
        return;
    if (m_isCreateMode)
        setPhase(Phase::loaded());
    else
        reload();
}

void StructureEditorStore::reload()
{
    startLoad();
}

void StructureEditorStore::teardown()
{
    m_load.cancel();
}

void StructureEditorStore::startLoad()
{
    if (!m_table)
        return;
    const KeptTask::Ticket ticket = m_load.start();
    setPhase(Phase::loading());
    // The load begins from the event loop, so reload() returns before its first step, and a
    // store destroyed or a load superseded before then starts nothing.
    QMetaObject::invokeMethod(
        this,
        [this, ticket] {
            if (m_load.isCurrent(ticket))
                runLoad(QPointer(this), ticket, *m_table, m_database, m_provider);
        },
        Qt::QueuedConnection);
}

// Static, with its arguments by value, because the coroutine may outlive the store. It reaches the
// store only through self, and checks self and the ticket after a wait before going on.
QCoro::Task<> StructureEditorStore::runLoad(QPointer<StructureEditorStore> self, KeptTask::Ticket ticket,
                                            TableIdentifier table, QString database, ConnectionProvider provider)
{
    std::optional<TableInfo> info;
    QString failure;
    try {
        const std::shared_ptr<DatabaseConnection> connection = co_await provider(database);
        if (!self || !self->m_load.isCurrent(ticket))
            co_return;
        info = co_await connection->tableInfo(table);
    } catch (const CancellationError &) {
        co_return;
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // Covers failures as well as results: if a newer reload began while tableInfo ran, this older
    // outcome would otherwise overwrite the newer load's phase or draft.
    if (!self || !self->m_load.isCurrent(ticket))
        co_return;
    self->m_load.finish(ticket);
    if (info)
        self->applyLoaded(std::move(*info));
    else
        self->setPhase(Phase::failed(failure));
}

void StructureEditorStore::applyLoaded(TableInfo info)
{
    // info is copied here, not moved, because the draft is built from it next.
    update(m_info, info, &StructureEditorStore::infoChanged);
    TableDraft loaded = TableDraft::from(info);
    // Without a persist to carry over from, the loaded table replaces staged edits. If a persist
    // added column a while the user staged column b, the baseline becomes the table with a, the
    // draft has b on top of it, and only b is still pending.
    TableDraft draft = loaded;
    // After a persist, edits made while it ran are carried over onto the table as read back.
    if (m_persistedDraft && m_draft != *m_persistedDraft)
        draft = DraftRebase::rebase(*m_persistedDraft, m_draft, loaded);
    // Cleared only when a load lands. A failed one leaves it set, so persist() keeps refusing and
    // the later edits stay recoverable until a reload succeeds.
    m_persistedDraft.reset();
    replaceDraft(std::move(draft), std::move(loaded));
    setPhase(Phase::loaded());
}

void StructureEditorStore::setPhase(Phase phase)
{
    update(m_phase, std::move(phase), &StructureEditorStore::phaseChanged);
}

void StructureEditorStore::setPersistError(std::optional<QString> error)
{
    update(m_persistError, std::move(error), &StructureEditorStore::persistErrorChanged);
}

bool StructureEditorStore::changeDraft(TableDraft draft)
{
    return update(m_draft, std::move(draft), &StructureEditorStore::draftChanged);
}

// Both fields are set before the first signal, so a listener that asks hasPendingChanges() never
// sees a new draft beside an old baseline. When only the baseline moves, as after a persist,
// draftReplaced is held back and views keep their rows.
void StructureEditorStore::replaceDraft(TableDraft draft, std::optional<TableDraft> baseline)
{
    const bool draftDiffers = m_draft != draft;
    const bool baselineDiffers = baseline && m_baseline != *baseline;
    if (draftDiffers)
        m_draft = std::move(draft);
    if (baselineDiffers)
        m_baseline = std::move(*baseline);
    if (!draftDiffers && !baselineDiffers)
        return;
    Q_EMIT changed();
    Q_EMIT draftChanged();
    if (draftDiffers)
        Q_EMIT draftReplaced();
}

void StructureEditorStore::setTableName(QString name)
{
    TableDraft draft = m_draft;
    draft.name = std::move(name);
    changeDraft(std::move(draft));
}

// The member pointer picks the list, so one body serves columns, indexes and foreign keys.
// Replacing in place keeps the order, which is why the row found in the old draft is still right
// for the signal.
template <typename Item>
void StructureEditorStore::setItem(QList<Item> TableDraft::*list, Item item, Section section)
{
    const int row = int(indexOfDraftItem(m_draft.*list, item.id));
    if (row < 0)
        return;
    TableDraft draft = m_draft;
    item.original = (draft.*list)[row].original;
    (draft.*list)[row] = std::move(item);
    if (changeDraft(std::move(draft)))
        Q_EMIT draftItemChanged(section, row);
}

void StructureEditorStore::setColumn(ColumnDraft column)
{
    setItem(&TableDraft::columns, std::move(column), Section::Columns);
}

void StructureEditorStore::setIndex(IndexDraft index)
{
    setItem(&TableDraft::indexes, std::move(index), Section::Indexes);
}

void StructureEditorStore::setForeignKey(ForeignKeyDraft key)
{
    setItem(&TableDraft::foreignKeys, std::move(key), Section::ForeignKeys);
}

// The toggle either takes the item out of its list or leaves it there changed, and the list's size
// tells which. With five columns, toggling row 2 and ending with four announces a removal of row
// 2, its position before the change.
template <typename Item>
void StructureEditorStore::toggleDrop(QList<Item> TableDraft::*list, void (TableDraft::*toggle)(const QUuid &),
                                      const QUuid &id, Section section)
{
    const int row = int(indexOfDraftItem(m_draft.*list, id));
    if (row < 0)
        return;
    TableDraft draft = m_draft;
    (draft.*toggle)(id);
    const bool removed = (draft.*list).size() < (m_draft.*list).size();
    // Compared while m_draft is still the old draft; after changeDraft there would be nothing left
    // to compare with.
    const bool keyChanged = draft.primaryKeyColumnIDs != m_draft.primaryKeyColumnIDs;
    if (!changeDraft(std::move(draft)))
        return;
    if (removed)
        Q_EMIT draftItemRemoved(section, row);
    else
        Q_EMIT draftItemChanged(section, row);
    if (keyChanged)
        Q_EMIT primaryKeyMembershipChanged();
}

void StructureEditorStore::toggleDropColumn(const QUuid &id)
{
    toggleDrop(&TableDraft::columns, &TableDraft::toggleDropColumn, id, Section::Columns);
}

void StructureEditorStore::toggleDropIndex(const QUuid &id)
{
    toggleDrop(&TableDraft::indexes, &TableDraft::toggleDropIndex, id, Section::Indexes);
}

void StructureEditorStore::toggleDropForeignKey(const QUuid &id)
{
    toggleDrop(&TableDraft::foreignKeys, &TableDraft::toggleDropForeignKey, id, Section::ForeignKeys);
}

void StructureEditorStore::setPrimaryKeyMembership(const QUuid &columnID, bool isMember)
{
    TableDraft draft = m_draft;
    draft.setPrimaryKeyMembership(columnID, isMember);
    if (changeDraft(std::move(draft)))
        Q_EMIT primaryKeyMembershipChanged();
}

// This limit counts changes, while persist() counts the statements they turn into, so persist()
// checks again.
bool StructureEditorStore::canAddItem() const
{
    return m_draft.changeCount() < DDLScriptBuilder::maxStatements;
}

bool StructureEditorStore::addColumn()
{
    if (!canAddItem())
        return false;
    TableDraft draft = m_draft;
    // The fresh id is what setColumn and toggleDropColumn later find the column by.
    draft.columns.append(ColumnDraft{.id = QUuid::createUuid(), .typeName = QStringLiteral("text")});
    changeDraft(std::move(draft));
    // The row is read from the draft after the append: with three columns before, the new one is
    // row 3.
    Q_EMIT draftItemInserted(Section::Columns, int(m_draft.columns.size()) - 1);
    return true;
}

bool StructureEditorStore::addIndex()
{
    if (!canAddItem())
        return false;
    TableDraft draft = m_draft;
    draft.indexes.append(IndexDraft{.id = QUuid::createUuid()});
    changeDraft(std::move(draft));
    Q_EMIT draftItemInserted(Section::Indexes, int(m_draft.indexes.size()) - 1);
    return true;
}

bool StructureEditorStore::addForeignKey()
{
    if (!canAddItem())
        return false;
    TableDraft draft = m_draft;
    // The referenced table starts in the draft's own schema with a blank name, for the user to
    // fill in.
    draft.foreignKeys.append(
        ForeignKeyDraft{.id = QUuid::createUuid(), .referencedTable = TableIdentifier{m_draft.schema, QString()}});
    changeDraft(std::move(draft));
    Q_EMIT draftItemInserted(Section::ForeignKeys, int(m_draft.foreignKeys.size()) - 1);
    return true;
}

// Passing no baseline leaves it as it is. While the table is being read back, the baseline equals
// m_persistedDraft, so a discard then leaves the load nothing to carry over.
void StructureEditorStore::discardEdits()
{
    replaceDraft(m_baseline, std::nullopt);
    setPersistError(std::nullopt);
}

// Builds from the same statements as persist() but does not validate the draft, so a preview can
// appear for one that persist() refuses.
std::optional<QString> StructureEditorStore::previewSQL() const
{
    const QStringList statements = DDLScriptBuilder::statements(m_draft, *m_dialect);
    if (statements.isEmpty())
        return std::nullopt;
    return DDLScriptBuilder::previewScript(statements);
}

QCoro::Task<bool> StructureEditorStore::persist()
{
    // While the table is read back after a persist, the draft still describes the table as it
    // was before: its statements would run the persisted changes again.
    if (m_isPersisting || m_draft == m_baseline || m_persistedDraft)
        co_return false;
    if (const auto error = m_draft.validationError()) {
        setPersistError(*error);
        co_return false;
    }
    const QStringList statements = DDLScriptBuilder::statements(m_draft, *m_dialect);
    if (statements.isEmpty())
        co_return false;
    // Exactly maxStatements is still accepted; one more is refused before anything is sent.
    if (statements.size() > DDLScriptBuilder::maxStatements) {
        setPersistError(QStringLiteral("too many staged structure changes (max %1) — persist in smaller batches")
                            .arg(DDLScriptBuilder::maxStatements));
        co_return false;
    }

    // The draft stays editable during the wait below, so what ran is fixed here, together with the
    // statements built from it.
    const TableDraft ran = m_draft;
    // Set before the first suspension, so a second persist() called meanwhile is turned away by
    // the check at the top.
    update(m_isPersisting, true, &StructureEditorStore::persistingChanged);
    setPersistError(std::nullopt);
    QPointer self(this);
    const std::optional<QString> failure = co_await runInTransaction(m_provider, m_database, statements,
                                                                     m_historyRecorder);
    // The store may be destroyed during the wait, though the transaction still runs to its end.
    // From here only locals may be used, and the caller still learns whether it committed.
    if (!self)
        co_return !failure;

    if (failure) {
        setPersistError(*failure);
    } else {
        // Only what ran counts as saved; edits made meanwhile stay staged.
        replaceDraft(m_draft, ran); // the draft stays; the baseline becomes what ran
        if (!m_isCreateMode) {
            m_persistedDraft = ran;
            // A persisted rename has to reach m_table before the load reads it, or the read-back
            // would ask for the old name.
            update(m_table, ran.identifier(), &StructureEditorStore::tableChanged);
            startLoad();
        }
    }
    // Cleared before onPersisted runs, so the callback meets a store that has finished persisting,
    // with its new baseline and, in table mode, its load already under way.
    update(m_isPersisting, false, &StructureEditorStore::persistingChanged);
    if (!failure && onPersisted)
        onPersisted(ran);
    co_return !failure;
}

} // namespace pelidor
