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
#include "core/workspace/TransferPhase.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

// The state behind one export sheet: what is exported, the options, the phase of the run and
// its progress. It runs the export as a task of its own and turns the outcome into a phase:
// finished with the row count, failed with the error's text, or back to configuring when the
// run was cancelled (a cancel is not a failure). No operation throws; one that does not fit the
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
        // Every row of one statement, run again for the export.
        static Target query(QString sql);
        // Many tables, one file each in a folder, in the list's order.
        static Target tables(QList<TableIdentifier> tables);

        Kind kind() const { return m_kind; }
        // Valid for a Table target.
        const TableExportRequest &request() const { return m_request; }
        bool hasFilters() const { return m_hasFilters; }
        // Valid for a Query target.
        const QString &sql() const { return m_sql; }
        // Valid for a Tables target.
        const QList<TableIdentifier> &tableList() const { return m_tables; }

        friend bool operator==(const Target &, const Target &) = default;

    private:
        Kind m_kind = Kind::Table;
        TableExportRequest m_request;
        bool m_hasFilters = false;
        QString m_sql;
        QList<TableIdentifier> m_tables;
    };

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
    // condition when filters are off (the sort stays), or the statement; none for many tables.
    std::optional<ExportSource> effectiveSource() const;

    // Exports to the file `destination` (for many tables: into the folder `destination`).
    // Ignored while running; from finished or failed it runs again.
    void start(const QString &destination);
    // Asks the run to stop; the phase returns to configuring when it has, with the last
    // progress kept. Nothing happens without a run.
    void cancel();
    // The sheet went away: cancels like cancel().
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
};

} // namespace pelidor
