/*
 * Builds the widget for one open SQL tab, wires it to the tab's store and publishes a record of
 * commands and state for the window. Store signals lead to publishActions, which asks actions()
 * for a fresh record and hands it to the window's focused values. A command run later goes back to
 * the store, to the editor through the proxy, or to the results panel. Confirmations are installed
 * on the store as callbacks and rebuilt when the connection's environment tag changes. Workspace
 * and store are held by guarded pointers, which read as null once their object is deleted.
 */
#include "app/sqleditor/SQLTabView.h"

#include "app/base/AppRoot.h"
#include "app/base/FocusedValues.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/NoticeBar.h"
#include "app/sqleditor/ResultsPanelView.h"
#include "app/sqleditor/SQLEditorProxy.h"
#include "app/sqleditor/SQLEditorView.h"
#include "app/sqleditor/SQLTabConfirmations.h"
#include "app/sqleditor/SQLTabToolbar.h"
#include "app/sqleditor/SQLTextView.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/sql/SQLFormatterService.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"
#include "core/workspace/WorkspaceCompletionCatalog.h"

#include <QSplitter>

namespace pelidor {

namespace {

// The settings of the application the workspace belongs to; null outside one (tests).
PreferencesStore *applicationPreferences(QObject *workspace)
{
    // The walk starts at the workspace itself and takes the nearest AppRoot above it, so the
    // workspace needs its QObject parents before the view is built.
    for (QObject *object = workspace; object; object = object->parent()) {
        if (auto *root = qobject_cast<AppRoot *>(object))
            return root->preferences();
    }
    return nullptr;
}

} // namespace

SQLTabView::SQLTabView(ConnectionWorkspace *workspace, SQLEditorStore *store, const QUuid &tabID,
                       SavedQueriesModel *savedQueries, AppSeams seams, QWidget *parent, PreferencesStore *preferences)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_tabID(tabID)
    , m_savedQueries(savedQueries)
    , m_seams(std::move(seams))
    , m_proxy(std::make_unique<SQLEditorProxy>())
{
    if (!preferences)
        preferences = applicationPreferences(workspace);

    m_toolbar = new SQLTabToolbar(store);
    // The editor and this view share one proxy: the beautify and comment commands and the results
    // panel's statement selection all go through it.
    m_editor = new SQLEditorView(store, m_proxy.get(), preferences, WorkspaceCompletionCatalog::of(workspace),
                                 SQLFormatterService::shared());
    m_results = new ResultsPanelView(
        store,
        [this](qint64 count, QObject *origin) {
            // window() is read when the question is asked, not when the view is built, so it
            // follows the view into the window it has been placed in since.
            return SQLTabConfirmations::persistOnProduction({this, window()}, m_seams.alertAsker, m_workspace, count,
                                                            origin);
        },
        [this](UTF16Range range) { m_proxy->selectStatement(range); }, m_seams);

    m_bufferNotice = new NoticeBar;
    m_bufferNotice->setObjectName(QStringLiteral("bufferNotice"));
    connect(m_bufferNotice, &NoticeBar::dismissRequested, store, &SQLEditorStore::dismissBufferNotice);

    QWidget *top = kit::Column{m_toolbar, kit::divider(), m_bufferNotice, kit::grow(m_editor)}.spacing(0).emerge();
    top->setMinimumHeight(editorMinimumHeight);
    m_results->setMinimumHeight(resultsMinimumHeight);

    m_splitter = new QSplitter(Qt::Vertical);
    // With collapsing off, the handle stops at the minimum heights set above, 140 pixels for the
    // editor pane and 120 for the results. QSplitter otherwise lets a pane be dragged shut.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(top);
    m_splitter->addWidget(m_results);
    kit::Column{m_splitter}.attachTo(this);
    setFocusProxy(m_editor);

    installStoreCallbacks();
    // Whether a run that changes data is confirmed depends on the tag. The call above covers the
    // tag as it is now, this connection its later changes.
    connect(workspace, &ConnectionWorkspace::environmentTagChanged, this, &SQLTabView::installStoreCallbacks);
    // The braced list deduces a single pointer type, so only store signals with the same signature
    // can join this loop.
    for (auto signal : {&SQLEditorStore::runningChanged, &SQLEditorStore::persistingResultChanged,
                        &SQLEditorStore::fileBindingChanged, &SQLEditorStore::transactionStateChanged,
                        &SQLEditorStore::resultsReplaced})
        connect(store, signal, this, &SQLTabView::publishActions);
    connect(store, &SQLEditorStore::resultEditsChanged, this, &SQLTabView::publishActions);
    m_typing = connect(store->openInputs(), &OpenInputs::changed, this, &SQLTabView::publishActions);
    connect(store, &SQLEditorStore::bufferNoticeChanged, this, &SQLTabView::showBufferNotice);
    // The signals report later changes only, so the starting state is pushed by hand. Before the
    // view is in a window this publish may find no focused values and do nothing; showEvent
    // repeats it.
    publishActions();
    showBufferNotice();
}

SQLTabView::~SQLTabView()
{
    // Qt deletes the child widgets in the QWidget destructor and drops this object's connections
    // only after that, in ~QObject. Without the cut, a change reported meanwhile would call
    // publishActions on a view whose members are already destroyed.
    disconnect(m_typing);
}

void SQLTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's focused values exist once the view is inside the window.
    publishActions();
}

void SQLTabView::showBufferNotice()
{
    // A store that is gone counts as having no notice, so the bar is emptied and hidden.
    const std::optional<QString> notice = m_store ? m_store->bufferNotice() : std::nullopt;
    m_bufferNotice->setText(notice.value_or(QString()));
    m_bufferNotice->setVisible(notice.has_value());
}

void SQLTabView::installStoreCallbacks()
{
    if (!m_store || !m_workspace)
        return;
    const SQLTabConfirmations::Anchor anchor{this, window()};
    m_store->setConfirmDiscardResults(SQLTabConfirmations::discardResults(anchor, m_seams.alertAsker));
    m_store->setConfirmExportRerun(SQLTabConfirmations::exportRerun(anchor, m_seams.alertAsker, m_workspace));
    // The empty callback has to be set explicitly. Skipping the call for other tags would leave
    // the production question in place after a connection is retagged from production to something
    // else.
    if (m_workspace->environmentTag() == EnvironmentTag::Production)
        m_store->setConfirmMutatingRun(SQLTabConfirmations::mutatingRun(anchor, m_seams.alertAsker, m_workspace));
    else
        m_store->setConfirmMutatingRun({});
}

// The flags are a snapshot that goes stale, so the record must be published again after a change.
// The commands hold guarded pointers and look at the tab only when invoked. Without a store the
// default record is returned, with no commands filled in here.
SQLEditorActions SQLTabView::actions()
{
    SQLEditorActions actions;
    if (!m_store)
        return actions;
    actions.isRunning = m_store->isRunning();
    actions.isPersistingResult = m_store->isPersistingResult();
    actions.hasBoundFile = m_store->boundFileURL().has_value();
    actions.hasBoundDefinition = m_store->boundDefinitionName().has_value();
    actions.transactionState = m_store->transactionState();
    // A value typed in the results grid counts: the persist stages it first.
    actions.hasResultEdits = m_store->hasResultEdits() || m_store->openInputs()->hasChanges();
    // Each command re-reads the tab when it runs and does nothing once the tab is gone.
    const QPointer<SQLTabView> self(this);
    const QPointer<SQLEditorStore> store(m_store);
    // Turns a store method into a command: onStore(&SQLEditorStore::cancel) yields a callable that
    // calls cancel() if the store still exists. The pointers are captured by copy because these
    // locals are gone when the command runs.
    const auto onStore = [store](void (SQLEditorStore::*operation)()) {
        return [store, operation] {
            if (store)
                (store.data()->*operation)();
        };
    };
    const auto onView = [self](void (SQLTabView::*command)()) {
        return [self, command] {
            if (self)
                (self.data()->*command)();
        };
    };
    // Every window shows the tab's text with a selection of its own, and the statement this
    // window's caret is in runs, whichever editor moved its caret last. A run's questions show
    // over the window its command was given in.
    actions.runCurrent = [self, store] {
        if (!store)
            return;
        // The selection has to reach the store before runCurrent, which is given only a window and
        // no range. If the view is gone but the store is not, the run uses the selection the store
        // already has.
        if (self)
            store->setSelectedRange(self->m_editor->textView()->primarySelection());
        store->runCurrent(self ? self->window() : nullptr);
    };
    actions.runAll = [self, store] {
        if (store)
            store->runAll(self ? self->window() : nullptr);
    };
    actions.cancel = onStore(&SQLEditorStore::cancel);
    actions.commit = onStore(&SQLEditorStore::commit);
    actions.rollback = onStore(&SQLEditorStore::rollback);
    // The view owns the proxy, so checking the view covers the proxy too.
    actions.beautify = [self] {
        if (self)
            self->m_proxy->beautify();
    };
    actions.toggleComment = [self] {
        if (self)
            self->m_proxy->toggleComment();
    };
    actions.save = onView(&SQLTabView::save);
    actions.saveAs = onView(&SQLTabView::saveAs);
    actions.persistResultEdits = onView(&SQLTabView::persistSelectedResult);
    actions.previewResultSQL = onView(&SQLTabView::previewSelectedResult);
    actions.discardResultEdits = onView(&SQLTabView::discardSelectedResult);
    return actions;
}

void SQLTabView::publishActions()
{
    if (FocusedValues *values = FocusedValues::of(this))
        values->publish(this, actions());
}

// Goes through the results panel, which was given the production confirmation in the constructor.
// With no result selected, nothing happens.
void SQLTabView::persistSelectedResult()
{
    if (m_store && m_store->selectedResultID())
        m_results->persistTapped(*m_store->selectedResultID());
}

void SQLTabView::previewSelectedResult()
{
    if (m_store && m_store->selectedResultID())
        m_results->preview(*m_store->selectedResultID());
}

// Unlike persisting and previewing, this goes straight to the store, and no question is asked
// here.
void SQLTabView::discardSelectedResult()
{
    if (m_store && m_store->selectedResultID())
        m_store->discardResultEdits(*m_store->selectedResultID());
}

} // namespace pelidor
