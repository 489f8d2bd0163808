/*
 * Turns a fixed target and editable options into an export, one at a time. start() may first have
 * held rows checked or the user asked; startRun() then copies the state into a Run and launches
 * runExport(), which fetches a connection if one is needed, hands the work to ExportRunner or
 * MultiTableExport and maps the outcome to a phase. Both coroutines are static and reach the store
 * only through a QPointer tested after each suspension, so the store may be destroyed while they
 * wait.
 */
#include "core/workspace/ExportStore.h"

#include "core/importexport/ExportRunner.h"
#include "core/importexport/MultiTableExport.h"
#include "core/models/ErrorDescription.h"
#include "core/importexport/ExportRerunCancelled.h"
#include "core/util/CancellationError.h"

namespace pelidor {

ExportStore::Target ExportStore::Target::table(TableExportRequest request, bool hasFilters)
{
    Target target;
    target.m_kind = Kind::Table;
    target.m_request = std::move(request);
    target.m_hasFilters = hasFilters;
    return target;
}

ExportStore::Target ExportStore::Target::query(QString sql, ExportSource::Rerun rerun,
                                               std::optional<ProductionQuestion> question)
{
    Target target;
    target.m_kind = Kind::Query;
    target.m_sql = std::move(sql);
    target.m_rerun = rerun;
    target.m_runAgainQuestion = std::move(question);
    return target;
}

// Leaves the run-again question unset, so start() goes ahead without asking. The kind is Query,
// and the presence of held rows is what tells it from a statement to run.
ExportStore::Target ExportStore::Target::heldResult(QString sql, QStringList columns, QList<QList<DBValue>> rows)
{
    Target target;
    target.m_kind = Kind::Query;
    target.m_sql = std::move(sql);
    target.m_heldRows = ExportSource::Rows{std::move(columns), std::move(rows)};
    return target;
}

ExportStore::Target ExportStore::Target::tables(QList<TableIdentifier> tables)
{
    Target target;
    target.m_kind = Kind::Tables;
    target.m_tables = std::move(tables);
    return target;
}

// Everything a run needs, copied when it starts: later edits of the store do not reach it.
struct ExportStore::Run {
    std::optional<ExportSource> source; // none for many tables
    QList<TableIdentifier> tables;
    ExportOptions options;
    QString destination;
    std::shared_ptr<const SQLDialect> dialect;
    ConnectionSupplier connectionSupplier;
};

ExportStore::ExportStore(Target target, std::shared_ptr<const SQLDialect> dialect,
                         ConnectionSupplier connectionSupplier, QObject *parent)
    : ObservableStore(parent)
    , m_target(std::move(target))
    , m_dialect(std::move(dialect))
    , m_connectionSupplier(std::move(connectionSupplier))
{}

// Signals only when assign() reports a change; the other setters follow the same pattern.
void ExportStore::setOptions(ExportOptions options)
{
    if (assign(m_options, std::move(options)))
        Q_EMIT optionsChanged();
}

void ExportStore::setApplyFilters(bool applyFilters)
{
    if (assign(m_applyFilters, applyFilters))
        Q_EMIT applyFiltersChanged();
}

void ExportStore::setPhase(Phase phase)
{
    if (assign(m_phase, std::move(phase)))
        Q_EMIT phaseChanged();
}

void ExportStore::setProgress(ExportProgress progress)
{
    if (assign(m_progress, progress))
        Q_EMIT progressChanged();
}

// None except for a many-tables run: startRun() clears it and only the MultiTableExport branch
// fills it.
void ExportStore::setMultiProgress(std::optional<MultiTableExportProgress> progress)
{
    if (assign(m_multiProgress, std::move(progress)))
        Q_EMIT multiProgressChanged();
}

QString ExportStore::suggestedFileName() const
{
    const QString extension = fileExtension(m_options.kind);
    switch (m_target.kind()) {
    case Target::Kind::Table:
        return m_target.request().table.name + QLatin1Char('.') + extension;
    case Target::Kind::Query:
        return QStringLiteral("query_result.") + extension;
    case Target::Kind::Tables:
        return {};
    }
    // Each kind returns above. The switch has no default, so a compiler can warn when a new kind
    // lacks its case.
    Q_UNREACHABLE();
}

bool ExportStore::showsFilterToggle() const
{
    return m_target.kind() == Target::Kind::Table && m_target.hasFilters();
}

std::optional<ExportSource> ExportStore::effectiveSource() const
{
    switch (m_target.kind()) {
    case Target::Kind::Table: {
        if (m_applyFilters)
            return ExportSource::table(m_target.request());
        // The target is const, so the filters are dropped from a copy and come back when the
        // toggle is switched on again.
        TableExportRequest request = m_target.request();
        request.predicates.clear();
        request.rawWhere.reset();
        return ExportSource::table(std::move(request));
    }
    case Target::Kind::Query:
        // Held rows win over the statement text, which heldResult() also stores.
        if (const std::optional<ExportSource::Rows> &held = m_target.heldRows())
            return ExportSource::rows(held->columns, held->rows);
        return ExportSource::query(m_target.sql(), m_target.rerun());
    case Target::Kind::Tables:
        return std::nullopt;
    }
    Q_UNREACHABLE();
}

std::optional<QString> ExportStore::sourceNote() const
{
    // Held rows are looked at first; a statement that runs again without a question gets no note.
    if (m_target.kind() != Target::Kind::Query)
        return std::nullopt;
    if (const std::optional<ExportSource::Rows> &held = m_target.heldRows())
        return QStringLiteral("The %1 rows this tab holds are exported: the statement is not run again.")
            .arg(held->rows.size());
    if (m_target.runAgainQuestion())
        return QStringLiteral("Exporting runs the statement again, and it may change data: you are asked first.");
    return std::nullopt;
}

void ExportStore::start(const QString &destination, QObject *origin)
{
    // The phase is not yet Running while the question is open, so m_asking is needed to keep a
    // second start out.
    if (isRunning() || m_asking)
        return;
    if (m_target.heldRows() && m_heldRowsCheck) {
        if (std::optional<QString> refusal = m_heldRowsCheck()) {
            setPhase(Phase::failed(std::move(*refusal)));
            return;
        }
    }
    if (const std::optional<ProductionQuestion> &question = m_target.runAgainQuestion()) {
        // With nobody to ask, the export fails rather than run a statement that may change data.
        if (!m_confirmRunAgain) {
            setPhase(Phase::failed(QStringLiteral("not exported: exporting runs the statement again, which may "
                                                  "change data, and no one was asked")));
            return;
        }
        // Set before the call, because a QCoro task starts at once: a confirmation that answers
        // without suspending clears the flag before askThenStart() returns, and setting it
        // afterwards would block later starts.
        m_asking = true;
        askThenStart(QPointer<ExportStore>(this), m_confirmRunAgain, *question, destination, QPointer(origin));
        return;
    }
    startRun(destination);
}

QCoro::Task<void> ExportStore::askThenStart(QPointer<ExportStore> store, RunAgainConfirmation confirm,
                                            ProductionQuestion question, QString destination, QPointer<QObject> origin)
{
    // The callable, the question and the destination are parameters by value, so they live in the
    // coroutine's frame while the user decides. The origin may have gone by now and is then passed
    // as null.
    const RunAgainAnswer answer = co_await confirm(std::move(question), origin.data());
    if (!store)
        co_return;
    store->m_asking = false;
    // A sheet gone meanwhile starts nothing.
    if (store->m_tornDown)
        co_return;
    // A refusal outranks agreement. With neither, the phase stays as it was. It calls startRun(),
    // not start(), which would ask again.
    if (answer.refusal)
        store->setPhase(Phase::failed(*answer.refusal));
    else if (answer.agreed)
        store->startRun(destination);
}

void ExportStore::startRun(const QString &destination)
{
    setPhase(Phase::running());
    // Clears what an earlier run left, so its counts are not shown for this one.
    setProgress(ExportProgress{});
    setMultiProgress(std::nullopt);
    // A stop source stays stopped once asked, so reusing the old one would end a run after a
    // cancelled one at once.
    m_runStop = std::stop_source();
    runExport(QPointer<ExportStore>(this),
              Run{effectiveSource(), m_target.tableList(), m_options, destination, m_dialect, m_connectionSupplier},
              m_runStop.get_token());
}

// Only requests the stop; runExport() changes the phase when it notices. An open question is not
// withdrawn.
void ExportStore::cancel()
{
    m_runStop.request_stop();
}

void ExportStore::teardown()
{
    // The flag is needed besides the stop: a run started by a late answer would get a fresh stop
    // source that this request never reached.
    m_tornDown = true;
    cancel();
}

QCoro::Task<void> ExportStore::runExport(QPointer<ExportStore> store, Run run, std::stop_token token)
{
    try {
        // Rows at hand need no connection.
        std::shared_ptr<DatabaseConnection> connection;
        // A missing source means many tables, which do need a connection. For held rows the
        // pointer stays null and is passed on as such.
        if (!run.source || !run.source->isRows())
            connection = co_await run.connectionSupplier();
        // Catches a cancel made while the connection was being fetched, before any export begins.
        if (token.stop_requested())
            throw CancellationError();
        qint64 rows = 0;
        if (run.source) {
            rows = co_await ExportRunner::run(
                *run.source, run.options, run.destination, connection, run.dialect,
                [store](const ExportProgress &progress) {
                    // Reports can outlive the store, since the run goes on without it.
                    if (store)
                        store->setProgress(progress);
                },
                token);
        } else {
            rows = co_await MultiTableExport::run(
                run.tables, run.options, run.destination, connection, run.dialect,
                [store](const MultiTableExportProgress &progress) {
                    if (store)
                        store->setMultiProgress(progress);
                },
                token);
        }
        if (store)
            store->setPhase(Phase::finished(rows));
    } catch (const ExportRerunCancelled &cancelled) {
        // Said on the sheet: the statement's changes may stay, or may not be known.
        if (store)
            store->setPhase(Phase::failed(cancelled.text()));
    } catch (const CancellationError &) {
        // The progress is not reset here, so the last counts stay visible.
        if (store)
            store->setPhase(Phase::configuring());
    } catch (...) {
        if (store)
            store->setPhase(Phase::failed(errorDescription(std::current_exception())));
    }
}

} // namespace pelidor
