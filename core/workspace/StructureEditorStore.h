#pragma once

#include "core/ddl/TableDraft.h"
#include "core/driver/SQLDialect.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TableInfo.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/workspace/ConnectionProvider.h"
#include "core/workspace/HistoryRecorder.h"
#include "core/workspace/LoadPhase.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

// The state behind one structure editor: an existing table's columns, key, indexes and foreign
// keys (table mode), or the design of a table that does not exist yet (create mode). It holds
// the working copy as a TableDraft beside a baseline, loads the table's description, previews
// the DDL and runs it in one transaction on a leased session.
//
// The editor views change the draft only through the operations below, which announce what
// changed so that a view updates the affected row instead of resetting.
class StructureEditorStore : public ObservableStore
{
    Q_OBJECT
public:
    // The state of the load; a failed one is shown with a retry action.
    using Phase = LoadPhase;

    // The lists of a draft, for the item signals.
    enum class Section { Columns, Indexes, ForeignKeys };
    Q_ENUM(Section)

    // Table mode: the draft is an empty description of the table until activate() loads it.
    StructureEditorStore(TableIdentifier table, QString database, std::shared_ptr<const SQLDialect> dialect,
                         ConnectionProvider provider, HistoryRecorder historyRecorder, QObject *parent = nullptr);
    // Create mode: the draft is a table "new_table" in the schema with one key column of the
    // dialect's starter type. It never loads.
    static std::unique_ptr<StructureEditorStore> createInSchema(QString schema, QString database,
                                                                std::shared_ptr<const SQLDialect> dialect,
                                                                ConnectionProvider provider,
                                                                HistoryRecorder historyRecorder);
    ~StructureEditorStore() override;

    const QString &database() const { return m_database; }
    const SQLDialect &dialect() const { return *m_dialect; }
    bool isCreateMode() const { return m_isCreateMode; }
    // The table edited; absent in create mode. Follows a rename once it has been persisted.
    const std::optional<TableIdentifier> &table() const { return m_table; }
    // The description as last loaded; absent in create mode and before the first load.
    const std::optional<TableInfo> &info() const { return m_info; }
    const TableDraft &draft() const { return m_draft; }
    const Phase &phase() const { return m_phase; }
    bool isPersisting() const { return m_isPersisting; }
    const std::optional<QString> &persistError() const { return m_persistError; }
    // The draft differs from the one last loaded or persisted.
    bool hasPendingChanges() const { return m_draft != m_baseline; }

    // Called when the editor is shown: loads the table the first time (table mode), or just
    // marks the design loaded (create mode).
    void activate();
    // Loads the description and replaces draft and baseline with it; staged edits go without
    // asking (callers confirm first), except those made while the last persist ran, which are
    // carried over until a load lands. A newer reload supersedes a running one. Nothing in
    // create mode.
    void reload();
    // Cancels a running load. The owner calls it when the editor's tab closes.
    void teardown();

    // The views clear the error when its alert is dismissed.
    void setPersistError(std::optional<QString> error);

    // Draft edits. Each does nothing for an unknown id. An item handed back replaces the item
    // with its id; its `original` is kept from the draft.
    void setTableName(QString name);
    void setColumn(ColumnDraft column);
    void setIndex(IndexDraft index);
    void setForeignKey(ForeignKeyDraft key);
    void toggleDropColumn(const QUuid &id);
    void toggleDropIndex(const QUuid &id);
    void toggleDropForeignKey(const QUuid &id);
    void setPrimaryKeyMembership(const QUuid &columnID, bool isMember);
    // Each appends an empty item, or refuses (false, nothing changes) once the draft counts
    // DDLScriptBuilder::maxStatements changes.
    bool addColumn();
    bool addIndex();
    bool addForeignKey();
    // Back to the baseline; clears the persist error.
    void discardEdits();

    // "BEGIN;", the statements persisting would run, "COMMIT;"; absent when there are none.
    std::optional<QString> previewSQL() const;
    // Runs the draft's statements in one transaction on a leased session; true only when they
    // were committed. Refuses (false) while a persist runs, without changes, for a draft that
    // fails validation or has too many statements (both with a persist error), and while the
    // table is read back after the previous persist. A failed persist leaves everything staged.
    // Edits made while it runs stay staged: only what ran counts as saved. After a commit, once
    // the store has taken it in, onPersisted is called with the draft that ran.
    QCoro::Task<bool> persist();

    // What follows a committed persist outside the editor (the tab, the catalog); set by the
    // creator.
    std::function<void(const TableDraft &ran)> onPersisted;

Q_SIGNALS:
    void phaseChanged();
    void infoChanged();
    void tableChanged();
    void persistingChanged();
    void persistErrorChanged();
    // Any change of the draft or the baseline: change count, pending changes, preview.
    void draftChanged();
    // The whole draft was replaced (a load, a discard, a rebase): views reset.
    void draftReplaced();
    void draftItemInserted(Section section, int row);
    void draftItemRemoved(Section section, int row);
    void draftItemChanged(Section section, int row);
    void primaryKeyMembershipChanged();

private:
    StructureEditorStore(bool isCreateMode, std::optional<TableIdentifier> table, TableDraft draft, QString database,
                         std::shared_ptr<const SQLDialect> dialect, ConnectionProvider provider,
                         HistoryRecorder historyRecorder, QObject *parent);

    template <typename T, typename U>
    bool update(T &field, U &&value, void (StructureEditorStore::*signal)())
    {
        if (!assign(field, std::forward<U>(value)))
            return false;
        Q_EMIT(this->*signal)();
        return true;
    }

    // Sets the draft; false when it was equal.
    bool changeDraft(TableDraft draft);
    // Replaces the whole draft, and the baseline when one is given.
    void replaceDraft(TableDraft draft, std::optional<TableDraft> baseline);
    void setPhase(Phase phase);
    void startLoad();
    static QCoro::Task<> runLoad(QPointer<StructureEditorStore> self, KeptTask::Ticket ticket, TableIdentifier table,
                                 QString database, ConnectionProvider provider);
    void applyLoaded(TableInfo info);
    template <typename Item>
    void setItem(QList<Item> TableDraft::*list, Item item, Section section);
    template <typename Item>
    void toggleDrop(QList<Item> TableDraft::*list, void (TableDraft::*toggle)(const QUuid &), const QUuid &id,
                    Section section);
    bool canAddItem() const;

    const QString m_database;
    const std::shared_ptr<const SQLDialect> m_dialect;
    const bool m_isCreateMode;
    const ConnectionProvider m_provider;
    const HistoryRecorder m_historyRecorder;
    std::optional<TableIdentifier> m_table;
    std::optional<TableInfo> m_info;
    TableDraft m_draft;
    TableDraft m_baseline;
    Phase m_phase;
    bool m_isPersisting = false;
    std::optional<QString> m_persistError;
    // The draft of the last successful persist, until the table has been read back; edits made
    // since are carried over onto the table as read.
    std::optional<TableDraft> m_persistedDraft;
    KeptTask m_load;
};

} // namespace pelidor
