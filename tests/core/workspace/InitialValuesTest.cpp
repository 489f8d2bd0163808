/*
 * Pins the starting state of the workspace's stores, records and option sets, so that a changed
 * default shows up as a failed check. Each test builds its objects with few or empty arguments and
 * reads them at once, mostly before calling anything that changes them. The SQL editor and table
 * stores also take one small step, a first message and a row selection, to show numbering and
 * ordering that an empty store cannot. The stores that need a dialect share one instance.
 */
#include "WorkspaceTestSupport.h"

#include "core/ddl/ColumnDraft.h"
#include "core/externaltools/BackupOptions.h"
#include "core/externaltools/RestoreOptions.h"
#include "core/importexport/ExportProgress.h"
#include "core/importexport/ImportColumnMapping.h"
#include "core/importexport/ImportProgress.h"
#include "core/importexport/MultiTableExportProgress.h"
#include "core/importexport/TableExportRequest.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/persistence/SessionStore.h"
#include "core/workspace/BackupStore.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/RestoreStore.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/SQLResultSet.h"
#include "core/workspace/SessionAutosaver.h"
#include "core/workspace/StructureEditorStore.h"
#include "core/workspace/TableTabStore.h"

#include <QTemporaryDir>

namespace pelidor::test {
namespace {

// What every store and record holds before anything assigns it.

const auto dialect = std::make_shared<PostgresSQLDialect>();

// Optional members are joined with ||, so a check passes only if all of them are empty. An
// optional that holds a value counts as true whatever the value is, even an empty string.
TEST(InitialValuesTest, PersistenceRecordsAndTheSessionAutosaver)
{
    EXPECT_FALSE(SessionTabState{}.table || SessionTabState{}.boundFilePath || SessionTabState{}.boundDefinitionName
                 || SessionTabState{}.color);
    EXPECT_FALSE(TableTabSessionState{}.sort || TableTabSessionState{}.rawWhere);
    EXPECT_FALSE(ConnectionSessionState{}.activeTabID);

    // Declared first so that it is destroyed last: the directory is removed only after the
    // autosaver and the model that were given paths in it are gone.
    QTemporaryDir dir;
    SessionAutosaver autosaver(std::make_shared<SessionStore>(dir.filePath("session.json")),
                               [] { return SessionSnapshot{}; });
    // Constructing the autosaver neither starts watching nor schedules a save.
    EXPECT_FALSE(autosaver.isWatching());
    EXPECT_FALSE(autosaver.isSavePending());
    SavedQueriesModel savedQueries(dir.path());
    EXPECT_TRUE(savedQueries.tree().isEmpty());
}

TEST(InitialValuesTest, ManagerWorkspaceAndTabs)
{
    const TabStrip strip;
    // The number for the next SQL tab starts at 1, not 0.
    EXPECT_EQ(strip.nextSQLNumber(), 1);
    EXPECT_TRUE(strip.tabs().isEmpty() && strip.recentlyClosed().isEmpty());
    EXPECT_EQ(strip.activeTabID(), std::nullopt);
    EXPECT_EQ(WorkspaceTab{}.color, std::nullopt);
    EXPECT_TRUE(CatalogCache().databases().isEmpty());

    // Must stay above the workspace, so that it is set up before the workspace is made and
    // outlives it.
    TemporaryDataHome home;
    const auto workspace = offlineWorkspace();
    // Two checks work together here: this one ties the workspace to the default LoadPhase, and the
    // next says which kind that default is. Either the workspace's start or the default itself
    // could change without the other.
    EXPECT_EQ(workspace->phase(), LoadPhase{});
    EXPECT_EQ(workspace->phase().kind, LoadPhase::Kind::Idle);
    EXPECT_EQ(workspace->tabs(), TabStrip{});
    EXPECT_TRUE(workspace->databases().isEmpty());
    // No catalog at all is nullopt, which differs from a catalog that was loaded and holds
    // nothing.
    EXPECT_EQ(workspace->catalog(), std::nullopt);
    EXPECT_FALSE(workspace->showsSystemSchemas());
    EXPECT_TRUE(workspace->tableStores().isEmpty() && workspace->sqlStores().isEmpty()
                && workspace->structureStores().isEmpty());
    EXPECT_EQ(ConnectionWorkspaceTestAccess::definitionLoads(*workspace), 0u);
    EXPECT_TRUE(workspace->history().isEmpty());
}

TEST(InitialValuesTest, SQLEditorStore)
{
    // Passes the store's own named defaults for the limits and times, so the test need not change
    // when one of those values does.
    SQLEditorStore store(QStringLiteral("app"), dialect, {}, SQLEditorStore::defaultSplitDebounce,
                         SQLEditorStore::defaultResultRowCap, SQLEditorStore::defaultResultSetLimit,
                         SQLEditorStore::defaultMessageLimit, SQLEditorStore::defaultTransactionTimeout,
                         SQLEditorStore::defaultTransactionWarningLead, {});
    EXPECT_EQ(store.text(), QString());
    // An empty range at the very start of the text.
    EXPECT_EQ(store.selectedRange(), (UTF16Range{0, 0}));
    EXPECT_EQ(store.transactionState(), TransactionState::Idle);
    // Result numbers start at 1, while the counters summed below start at 0.
    EXPECT_EQ(store.nextResultID(), 1);
    // The sum is zero only if each counter is zero, as long as none is negative. When it fails,
    // the counters have to be looked at one by one.
    EXPECT_EQ(store.textGeneration() + store.droppedMessages() + store.resultsGeneration() + store.runGeneration()
                  + store.highlightGeneration(),
              0);
    EXPECT_TRUE(store.statements().isEmpty() && store.results().isEmpty() && store.messages().isEmpty());
    EXPECT_FALSE(store.isRunning() || store.isLoadingMore() || store.hasUnsavedFileChanges()
                 || store.isPersistingResult() || store.hasResultEdits());
    EXPECT_FALSE(store.selectedResultID() || store.runStartedAt() || store.errorHighlight() || store.boundFileURL()
                 || store.bufferFileURL() || store.boundDefinitionName());
    EXPECT_FALSE(store.confirmDiscardResults() || store.confirmMutatingRun());
    // Nothing has been decided yet about editing a new result set, so the value is absent rather
    // than a yes or no.
    EXPECT_EQ(SQLResultSet{}.editability, std::nullopt);
    // The first message line is number 1.
    store.noteInfo(QStringLiteral("first"));
    // ASSERT ends the test here if the list is empty, so the index on the next line cannot run
    // past the end.
    ASSERT_EQ(store.messages().size(), 1);
    EXPECT_EQ(store.messages()[0].id, 1);
}

TEST(InitialValuesTest, TableAndStructureStores)
{
    TableTabStore table(orders, QStringLiteral("app"), dialect, {}, 300, 0, {});
    EXPECT_EQ(table.phase().kind, TableTabStore::Phase::Kind::Idle);
    EXPECT_TRUE(table.edits().isEmpty());
    // The cap on pending changes is fixed as a number here, so changing the default means changing
    // this line too.
    EXPECT_EQ(table.edits().maxChanges(), 1000);
    EXPECT_FALSE(table.info() || table.sort() || table.rawWhere() || table.estimatedCount() || table.exactCount()
                 || table.persistError() || table.confirmDiscard());
    EXPECT_TRUE(table.rows().isEmpty() && table.displayedColumns().isEmpty() && table.predicates().isEmpty()
                && table.displayRows().isEmpty() && table.rowStates().isEmpty() && table.hiddenColumns().isEmpty()
                && table.selectedRows().isEmpty());
    // One sum covers three counters, and the first page has index 0.
    EXPECT_EQ(table.pageIndex() + table.loadCount() + table.displayVersion(), 0);
    EXPECT_FALSE(table.isCountingExactly() || table.showsStructure() || table.isPersisting());
    // The rows are given out of order on purpose: 7, 2, 5 must come back as 2, 5, 7, so callers
    // get them from top to bottom whatever the order of selection.
    table.setSelectedRows({7, 2, 5});
    EXPECT_EQ(table.selectedRowsInOrder(), (QList<int>{2, 5, 7}));

    StructureEditorStore structure(orders, QStringLiteral("app"), dialect, {}, {});
    EXPECT_EQ(structure.phase().kind, StructureEditorStore::Phase::Kind::Idle);
    EXPECT_FALSE(structure.info() || structure.persistError() || structure.isPersisting());
    EXPECT_EQ(ColumnDraft{}.defaultExpression, std::nullopt);
}

TEST(InitialValuesTest, ExportAndImport)
{
    ExportStore exporting(ExportStore::Target::query(QStringLiteral("SELECT 1")), dialect, {});
    // Bound by reference, so the checks below read what the store returns and change nothing.
    const ExportOptions &options = exporting.options();
    EXPECT_EQ(options.kind, ExportFormatKind::Csv);
    EXPECT_EQ(options.csvDelimiter, QStringLiteral(","));
    EXPECT_EQ(options.csvQuote, QStringLiteral("\""));
    EXPECT_TRUE(options.csvIncludesHeader && options.jsonPretty);
    EXPECT_EQ(options.insertBatchSize, 100);
    // Filters apply from the start, so leaving them out of an export takes an explicit change.
    EXPECT_TRUE(exporting.applyFilters());
    EXPECT_EQ(exporting.phase(), ExportStore::Phase::configuring());
    EXPECT_EQ(exporting.progress(), ExportProgress{});
    EXPECT_EQ(exporting.progress().rowsWritten, 0);
    // Stays nullopt for this single query target, while the ordinary progress exists from the
    // start with zero rows.
    EXPECT_EQ(exporting.multiProgress(), std::nullopt);
    EXPECT_FALSE(ExportProgress{}.estimatedTotal || TableExportRequest{}.rawWhere || TableExportRequest{}.sort
                 || MultiTableExportProgress{}.currentTable);

    ImportStore importing(dialect, {});
    // The step and the phase are separate values: the import starts at choosing the file and is
    // being configured at the same time.
    EXPECT_EQ(importing.step(), ImportStore::Step::File);
    EXPECT_EQ(importing.phase(), ImportStore::Phase::configuring());
    // The comma and the header row match the export's defaults above. Changing one side alone
    // would make the two start out with different CSV settings.
    EXPECT_EQ(importing.delimiter(), QStringLiteral(","));
    EXPECT_TRUE(importing.hasHeaderRow());
    // Rows are added to an existing table unless the mode is changed. The schema for a new table
    // is already filled in, but its name is empty.
    EXPECT_EQ(importing.mode(), ImportTargetMode::Append);
    EXPECT_EQ(importing.newTableSchema(), QStringLiteral("public"));
    EXPECT_EQ(importing.progress(), ImportProgress{});
    EXPECT_EQ(importing.progress().rowsImported + importing.progress().bytesRead, 0);
    EXPECT_TRUE(importing.fileName().isEmpty() && importing.newTableName().isEmpty());
    // onImported is a field, not a call: it is unset until an owner assigns it, and then tests as
    // false like the empty optionals beside it.
    EXPECT_FALSE(importing.fileURL() || importing.sampleError() || importing.targetTable() || importing.targetInfo()
                 || importing.targetError() || importing.onImported);
    EXPECT_TRUE(importing.headers().isEmpty() && importing.sampleRows().isEmpty() && importing.inferredTypes().isEmpty()
                && importing.newTableColumns().isEmpty() && importing.mappings().isEmpty());
    EXPECT_FALSE(importing.isLoadingSample());
    // An absent total means that the size is not known yet, and an absent target column means that
    // the mapping points to no column.
    EXPECT_FALSE(ImportProgress{}.totalBytes || ImportColumnMapping{}.targetColumn);
}

TEST(InitialValuesTest, BackupAndRestore)
{
    BackupStore backup(QStringLiteral("app"), {}, {}, {});
    EXPECT_EQ(backup.scopeKind(), BackupStore::ScopeKind::WholeDatabase);
    // Comparing with a default BackupOptions shows that the store changes nothing on its own; the
    // lines below then fix what that default holds.
    EXPECT_EQ(backup.options(), BackupOptions{});
    EXPECT_EQ(backup.options().format, BackupFormat::Plain);
    EXPECT_TRUE(backup.options().customFlags.isEmpty());
    EXPECT_EQ(backup.options().content, BackupOptions::Content::SchemaAndData);
    EXPECT_FALSE(backup.options().noOwner || backup.options().cleanIfExists);
    EXPECT_EQ(backup.phase(), ToolRunPhase::configuring());
    EXPECT_TRUE(backup.selectedSchemas().isEmpty() && backup.selectedTables().isEmpty() && backup.logTail().isEmpty());
    EXPECT_FALSE(backup.command() || backup.destinationURL() || backup.failureLogURL() || backup.startedAt());

    RestoreStore restore(QStringLiteral("app"), {});
    EXPECT_EQ(restore.options(), RestoreOptions{});
    // stopOnError starts switched on, while the single transaction, clean and owner switches below
    // start off. A restore therefore begins with the stricter handling of errors but not with a
    // single transaction.
    EXPECT_TRUE(restore.options().stopOnError);
    EXPECT_TRUE(restore.options().customFlags.isEmpty());
    EXPECT_FALSE(restore.options().singleTransaction || restore.options().cleanIfExists || restore.options().noOwner);
    EXPECT_EQ(restore.phase(), ToolRunPhase::configuring());
    // The kind and format are empty because no file has been chosen, and onRestored, like
    // onImported, is a field that nothing has assigned yet.
    EXPECT_FALSE(restore.fileURL() || restore.detectedKind() || restore.detectedFormat() || restore.command()
                 || restore.failureLogURL() || restore.startedAt() || restore.onRestored);
    EXPECT_TRUE(restore.logTail().isEmpty() && restore.scriptDatabases().isEmpty());
    // nullopt rather than an empty string, so that having no password can be told apart from
    // having an empty one.
    EXPECT_EQ(ExternalToolRunContext{}.password, std::nullopt);
}

} // namespace
} // namespace pelidor::test
