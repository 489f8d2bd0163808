#pragma once

#include "app/base/AppSeams.h"
#include "app/base/SQLEditorActions.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QSplitter;

namespace pelidor {

class ConnectionWorkspace;
class NoticeBar;
class PreferencesStore;
class ResultsPanelView;
class SQLEditorProxy;
class SQLEditorStore;
class SQLEditorView;
class SQLTabToolbar;
class SavedQueriesModel;

// What the window shows for an open SQL tab: the toolbar and the editor above, the results
// panel below, in a split the user drags; between toolbar and editor, the store's line about
// its buffer file while there is one. It installs the store's confirmations (staged result
// edits a run would drop, always; statements that may change data, while the connection is
// tagged production), asks before result edits are persisted on production, saves the text to
// a file or a saved query, and publishes the tab's commands (SQLEditorActions) for the window's
// commands. Its editor is the control that takes the focus when the tab is opened or chosen.
class SQLTabView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int editorMinimumHeight = 140;
    static constexpr int resultsMinimumHeight = 120;

    // `preferences` sets the editor's font and completion; when null, the settings of the
    // application the workspace belongs to (the defaults without one).
    SQLTabView(ConnectionWorkspace *workspace, SQLEditorStore *store, const QUuid &tabID,
               SavedQueriesModel *savedQueries, AppSeams seams, QWidget *parent = nullptr,
               PreferencesStore *preferences = nullptr);
    ~SQLTabView() override;

    // The commands and facts of the tab as the menus get them.
    SQLEditorActions actions();

    // Save: where the workspace keeps the tab (a definition tab runs its buffer; a tab bound to a
    // file writes it); any other tab becomes a new saved query, named in the "Save Query" dialog.
    void save();
    // Save As…: writes to a file chosen in the save panel.
    void saveAs();

    SQLTabToolbar *toolbar() const { return m_toolbar; }
    SQLEditorView *editor() const { return m_editor; }
    ResultsPanelView *resultsPanel() const { return m_results; }
    QSplitter *splitter() const { return m_splitter; }
    NoticeBar *bufferNotice() const { return m_bufferNotice; }

Q_SIGNALS:
    // A save ended, whether it succeeded or not: a file or a saved query written, or a definition
    // tab's run started.
    void saveEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void installStoreCallbacks();
    void publishActions();
    void showBufferNotice();
    // The result-edit commands act on the store's selected result set.
    void persistSelectedResult();
    void previewSelectedResult();
    void discardSelectedResult();

    // Saving (SQLTabViewSaving.cpp): the dialogs; the workspace saves.
    void saveAsSavedQuery();
    // saveEnded once the save has ended.
    void announceSaveEnd(QCoro::Task<bool> save);

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<SQLEditorStore> m_store;
    // Typing in the results grid republishes the record; cut when the view goes, as the grid's
    // editor leaves the store's list while the view's children are deleted.
    QMetaObject::Connection m_typing;
    const QUuid m_tabID;
    QPointer<SavedQueriesModel> m_savedQueries;
    AppSeams m_seams;
    std::unique_ptr<SQLEditorProxy> m_proxy;
    SQLTabToolbar *m_toolbar;
    NoticeBar *m_bufferNotice;
    SQLEditorView *m_editor;
    ResultsPanelView *m_results;
    QSplitter *m_splitter;
};

} // namespace pelidor
