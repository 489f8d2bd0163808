#pragma once

#include "core/driver/SQLDialect.h"
#include "core/importexport/ExportOptions.h"
#include "core/importexport/ExportProgress.h"
#include "core/importexport/ExportSource.h"
#include "core/importexport/MultiTableExportProgress.h"
#include "core/importexport/TableExportRequest.h"
#include "core/models/TableIdentifier.h"
#include "core/util/ObservableStore.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/workspace/ProductionConfirmation.h"
#include "core/workspace/RunAgainAnswer.h"
#include "core/workspace/TransferPhase.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

// The state behind one export sheet: what is exported, the options, the phase of the run and
// its progress. It runs the export as a task of its own and turns the outcome into a phase:
// finished with the row count, failed with the error's text, or back to configuring when the
// run was cancelled (a cancel is not a failure), except that a statement run again at the
// user's word and cancelled while it ran fails the run with what became of it (stopped on the
// server, rolled back, ended with its changes kept, or not known). No operation throws; one that does not fit the
// phase does nothing.
//
// Lives on the GUI thread. The export itself streams, encodes and writes on a thread of its
// own; progress reports arrive here in order. A store that goes away receives nothing further,
// while its run goes on to its end unless it was cancelled (teardown() cancels it).
class ExportStore : public ObservableStore
{
    Q_OBJECT
public:
    // What the store exports; fixed when it is made.
    class Target
    {
    public:
        enum class Kind { Table, Query, Tables };

        // One table. `hasFilters` tells whether the request carries filters the user may
        // choose to drop; it only decides whether the sheet offers that choice.
        static Target table(TableExportRequest request, bool hasFilters);
        // Every row of one statement, run again for the export as `rerun` says. With a
        // `question`, only once the user has agreed to it (the statement may change data).
        static Target query(QString sql, ExportSource::Rerun rerun = ExportSource::Rerun::Plain,
                            std::optional<ProductionQuestion> question = std::nullopt);
        // A statement's result as it is held, every row whole, under its column names: nothing
        // runs.
        static Target heldResult(QString sql, QStringList columns, QList<QList<DBValue>> rows);
        // Many tables, one file each in a folder, in the list's order.
        static Target tables(QList<TableIdentifier> tables);

        Kind kind() const { return m_kind; }
        // Valid for a Table target.
        const TableExportRequest &request() const { return m_request; }
        bool hasFilters() const { return m_hasFilters; }
        // Valid for a Query target: the statement, and what is exported of it (run again as
        // `rerun` says, or the rows held).
        const QString &sql() const { return m_sql; }
        ExportSource::Rerun rerun() const { return m_rerun; }
        const std::optional<ExportSource::Rows> &heldRows() const { return m_heldRows; }
        // Asked before the statement runs again; none when it may run unasked, or does not run.
        const std::optional<ProductionQuestion> &runAgainQuestion() const { return m_runAgainQuestion; }
        // Valid for a Tables target.
        const QList<TableIdentifier> &tableList() const { return m_tables; }

        friend bool operator==(const Target &, const Target &) = default;

    private:
        Kind m_kind = Kind::Table;
        TableExportRequest m_request;
        bool m_hasFilters = false;
        QString m_sql;
        ExportSource::Rerun m_rerun = ExportSource::Rerun::Plain;
        std::optional<ExportSource::Rows> m_heldRows;
        std::optional<ProductionQuestion> m_runAgainQuestion;
        QList<TableIdentifier> m_tables;
    };

    // Asks the user, over the window of `origin` (what gave the command), whether the statement
    // may run again for the export; answers whether to go ahead, or why it may not run at all.
    using RunAgainConfirmation = std::function<QCoro::Task<RunAgainAnswer>(ProductionQuestion question, QObject *origin)>;

    using Phase = TransferPhase;

    // Calls nothing yet: the supplier is called once per run.
    ExportStore(Target target, std::shared_ptr<const SQLDialect> dialect, ConnectionSupplier connectionSupplier,
                QObject *parent = nullptr);

    const ExportOptions &options() const { return m_options; }
    void setOptions(ExportOptions options);
    // Whether a table export keeps the request's filters (its sort stays either way).
    bool applyFilters() const { return m_applyFilters; }
    void setApplyFilters(bool applyFilters);
    const Phase &phase() const { return m_phase; }
    // The single export's progress; during a table export it carries the estimate, the final
    // report does not.
    const ExportProgress &progress() const { return m_progress; }
    const std::optional<MultiTableExportProgress> &multiProgress() const { return m_multiProgress; }
    const Target &target() const { return m_target; }
    const std::shared_ptr<const SQLDialect> &dialect() const { return m_dialect; }

    bool isRunning() const { return m_phase.kind() == Phase::Kind::Running; }
    // The sheet asks for a folder rather than a file.
    bool destinationIsDirectory() const { return m_target.kind() == Target::Kind::Tables; }
    // "orders.json" for a table, "query_result.sql" for a query, empty for many tables.
    QString suggestedFileName() const;
    bool showsFilterToggle() const;
    // What a run started now would export: the table request, without its predicates and raw
    // condition when filters are off (the sort stays), the statement or the rows held; none for
    // many tables.
    std::optional<ExportSource> effectiveSource() const;
    // What the sheet says of a query result's export that does not simply run the statement again:
    // the rows held are exported, or the statement runs again only once the user agrees.
    std::optional<QString> sourceNote() const;

    // Set by the host of a target whose statement runs again only at the user's word.
    void setRunAgainConfirmation(RunAgainConfirmation confirmation) { m_confirmRunAgain = std::move(confirmation); }
    // Why the rows a target holds may no longer be exported as they were taken (the result they
    // were taken from changed since); none when they may. Judged as each export starts.
    using HeldRowsCheck = std::function<std::optional<QString>()>;
    // Set by the host of a target of rows held.
    void setHeldRowsCheck(HeldRowsCheck check) { m_heldRowsCheck = std::move(check); }
    // The user is being asked whether the statement may run again.
    bool isAsking() const { return m_asking; }

    // Exports to the file `destination` (for many tables: into the folder `destination`).
    // Ignored while running or asking; from finished or failed it runs again. A target with a
    // run-again question is asked about first, over `origin`'s window; a no leaves the phase as it
    // is, a refusal fails the export with its reason, and without a confirmation set the export
    // fails unrun. Rows held that may no longer be exported fail it with the check's reason.
    void start(const QString &destination, QObject *origin = nullptr);
    // Asks the run to stop; the phase returns to configuring when it has, with the last
    // progress kept. Nothing happens without a run.
    void cancel();
    // The sheet went away: cancels like cancel(), and an answer still to come starts nothing.
    void teardown();

Q_SIGNALS:
    void optionsChanged();
    void applyFiltersChanged();
    void phaseChanged();
    void progressChanged();
    void multiProgressChanged();

private:
    struct Run;
    static QCoro::Task<void> runExport(QPointer<ExportStore> store, Run run, std::stop_token token);
    static QCoro::Task<void> askThenStart(QPointer<ExportStore> store, RunAgainConfirmation confirm,
                                          ProductionQuestion question, QString destination, QPointer<QObject> origin);
    void startRun(const QString &destination);

    void setPhase(Phase phase);
    void setProgress(ExportProgress progress);
    void setMultiProgress(std::optional<MultiTableExportProgress> progress);

    ExportOptions m_options;
    bool m_applyFilters = true;
    Phase m_phase = Phase::configuring();
    ExportProgress m_progress;
    std::optional<MultiTableExportProgress> m_multiProgress;
    const Target m_target;
    const std::shared_ptr<const SQLDialect> m_dialect;
    const ConnectionSupplier m_connectionSupplier;
    // The stop source of the running (or last) run.
    std::stop_source m_runStop;
    RunAgainConfirmation m_confirmRunAgain;
    HeldRowsCheck m_heldRowsCheck;
    bool m_asking = false;
    bool m_tornDown = false;
};

} // namespace pelidor
