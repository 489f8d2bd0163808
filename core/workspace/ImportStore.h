#pragma once

#include "core/driver/SQLDialect.h"
#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/ImportColumnMapping.h"
#include "core/importexport/ImportProgress.h"
#include "core/importexport/ImportTargetMode.h"
#include "core/importexport/NewTableColumn.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TableInfo.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/workspace/TransferPhase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

// The state behind the CSV import wizard: the chosen file and a sample of it, the detected (or
// chosen) format, the header names and sample rows, the target (an existing table or a new
// one), the column mappings or the new table's columns, the wizard's step, and the phase and
// progress of the run. It proposes the format, the column types, the table name and the
// mappings, decides when the wizard may move on, and runs the import in a task of its own.
//
// Lives on the GUI thread. No operation throws; one that does not fit does nothing, and a failed
// run becomes the failed phase with its text (a cancelled run returns to configuring, with a
// notice that says so). The sample is read off the GUI thread, the import runs on a thread of
// its own; the tasks hold the store weakly, and starting the same kind of work again drops the
// previous one's result. A store that goes away receives nothing further; teardown() cancels
// whatever is running.
class ImportStore : public ObservableStore
{
    Q_OBJECT
public:
    // The wizard's page.
    enum class Step { File = 0, Target = 1, Mapping = 2, Preview = 3 };
    // 0 to 3 only.
    static std::optional<Step> stepFromRawValue(int raw);

    using Phase = TransferPhase;

    // The most data rows kept from the sample.
    static constexpr qsizetype sampleRowLimit = 100;
    // The most bytes read from the file for the sample.
    static constexpr qint64 sampleByteLimit = 1048576;
    // The most rows previewRows() gives.
    static constexpr qsizetype previewRowLimit = 20;

    // Starts nothing.
    ImportStore(std::shared_ptr<const SQLDialect> dialect, ConnectionSupplier connectionSupplier,
                QObject *parent = nullptr);

    Step step() const { return m_step; }
    const Phase &phase() const { return m_phase; }
    const std::optional<QString> &fileURL() const { return m_fileURL; } // a local path
    const QString &fileName() const { return m_fileName; }
    bool isLoadingSample() const { return m_isLoadingSample; }
    const std::optional<QString> &sampleError() const { return m_sampleError; }
    const QString &delimiter() const { return m_delimiter; }
    bool hasHeaderRow() const { return m_hasHeaderRow; }
    const QStringList &headers() const { return m_headers; }
    // At most sampleRowLimit data rows, the header row excluded.
    const QList<CSVRow> &sampleRows() const { return m_sampleRows; }
    const QStringList &inferredTypes() const { return m_inferredTypes; }
    ImportTargetMode mode() const { return m_mode; }
    const std::optional<TableIdentifier> &targetTable() const { return m_targetTable; }
    const std::optional<TableInfo> &targetInfo() const { return m_targetInfo; }
    const std::optional<QString> &targetError() const { return m_targetError; }
    const QString &newTableSchema() const { return m_newTableSchema; }
    const QString &newTableName() const { return m_newTableName; }
    const QList<NewTableColumn> &newTableColumns() const { return m_newTableColumns; }
    const QList<ImportColumnMapping> &mappings() const { return m_mappings; }
    // The last run's counts: those of its last report, then those it committed.
    const ImportProgress &progress() const { return m_progress; }
    // After a run that was cancelled, until the next run or a step back: that it was, and that
    // nothing of it was stored.
    const std::optional<QString> &cancelNotice() const { return m_cancelNotice; }
    const std::shared_ptr<const SQLDialect> &dialect() const { return m_dialect; }

    // What the wizard edits.
    void setMode(ImportTargetMode mode);
    void setNewTableSchema(QString schema);
    void setNewTableName(QString name);
    // Changes one new-table column (its csvIndex stays) or one mapping's target column; an index
    // out of range does nothing.
    void setNewTableColumn(qsizetype index, QString name, QString typeName, bool isPrimaryKey);
    void setMappingTarget(qsizetype index, std::optional<QString> targetColumn);

    // Called after each successful run with the target table and the mode; set by the creator.
    std::function<void(const TableIdentifier &, ImportTargetMode)> onImported;

    // The new table's first problem (blank-trimmed name), or none; the schema is not examined.
    std::optional<QString> newTableValidationError() const;
    // "new table <schema>.<name>", "<schema>.<name>" of the chosen table, or "?", for showing.
    QString targetDisplayName() const;
    // What a finished run stored, as the server reported it (ImportProgress::summary).
    QString finishedText() const;
    // Whether advance() moves on from the current step.
    bool canContinue() const;
    // The new table's column names, or the mapped target columns, in order.
    QStringList previewColumns() const;
    // At most previewRowLimit sample rows, each with the fields of the preview columns.
    QList<CSVRow> previewRows() const;

    // Reads the sample of the file (a local path) off the GUI thread, then detects its format
    // and parses it. Headers, rows, the target and the mappings stay until the sample arrives.
    void selectFile(const QString &path);
    // Parses the sample again and rebuilds the headers, sample rows, inferred types, new-table
    // columns (edits are replaced), the default table name when none is set, and the mappings
    // when the target is described.
    void reparseSample();
    // The user chose the delimiter or the header switch: parses the sample again (the file is
    // not read again).
    void overrideFormat(const QString &delimiter, bool hasHeaderRow);
    // Loads the table's description; a description that arrives for another table than the
    // chosen one is dropped.
    void selectExistingTable(const TableIdentifier &table);
    void advance();
    void goBack();
    // Runs the import with the current choices; does nothing while running, without a file, with
    // an invalid new table, or without a described existing table. A new column whose type is
    // the one proposed for it (whatever edits came between) is run as proposed: every field of
    // the file must read back from it as written.
    void start();
    // Cancels the run; the phase changes when it has ended.
    void cancel();
    // Cancels every task and drops the sample; the wizard calls it when it goes away.
    void teardown();

Q_SIGNALS:
    void stepChanged();
    // The phase or the cancel notice.
    void phaseChanged();
    void progressChanged();
    // The file, the loading state, the sample's error, the format, the headers, the sample rows
    // or the inferred types.
    void sampleChanged();
    // The mode, the chosen table, its description or error, the new table's schema or name.
    void targetChanged();
    // The whole list was replaced, or one item changed.
    void mappingsReplaced();
    void mappingChanged(qsizetype index);
    void newTableColumnsReplaced();
    void newTableColumnChanged(qsizetype index);

private:
    struct Sample {
        QString text;
        bool truncated = false;
    };
    // Blocking: for a worker thread. Throws FileSystemError, or ImportError for a file that is not
    // UTF-8 text, with the text shown to the user.
    static Sample readSample(const QString &path, qint64 limit);

    template <typename T>
    void set(T &field, T value, void (ImportStore::*signal)())
    {
        if (assign(field, std::move(value)))
            Q_EMIT(this->*signal)();
    }
    void setMappings(QList<ImportColumnMapping> mappings);
    void setCancelNotice(std::optional<QString> notice);
    void setNewTableColumns(QList<NewTableColumn> columns);
    TableIdentifier newTable() const;

    Step m_step = Step::File;
    Phase m_phase = Phase::configuring();
    std::optional<QString> m_fileURL;
    QString m_fileName;
    bool m_isLoadingSample = false;
    std::optional<QString> m_sampleError;
    QString m_delimiter = QStringLiteral(",");
    bool m_hasHeaderRow = true;
    QStringList m_headers;
    QList<CSVRow> m_sampleRows;
    QStringList m_inferredTypes;
    ImportTargetMode m_mode = ImportTargetMode::Append;
    std::optional<TableIdentifier> m_targetTable;
    std::optional<TableInfo> m_targetInfo;
    std::optional<QString> m_targetError;
    QString m_newTableSchema = QStringLiteral("public");
    QString m_newTableName;
    QList<NewTableColumn> m_newTableColumns;
    QList<ImportColumnMapping> m_mappings;
    ImportProgress m_progress;
    std::optional<QString> m_cancelNotice;
    const std::shared_ptr<const SQLDialect> m_dialect;
    const ConnectionSupplier m_connectionSupplier;

    QString m_sampleText;
    bool m_sampleWasTruncated = false;
    KeptTask m_sampleLoadTask;
    KeptTask m_infoTask;
    // Not a KeptTask: a run goes on to its end when the store goes away, unless cancelled.
    std::stop_source m_runStop;
};

} // namespace pelidor
