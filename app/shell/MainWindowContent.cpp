/*
 * Keeps one window in step with the root, its session and its connections manager. Their signals
 * lead to update methods that read the current state afresh and, but for the notices, leave alone
 * what already fits, so a repeated call does no harm. A new selection activates the workspace,
 * then goes through the detail area, the quick-open layer and the connection's state, which opens
 * or closes the failure prompt. Open sheets are held in guarded pointers that are emptied before a
 * dismissal, so that the prompt's and the editor's closing callbacks can tell a close made here
 * from the user's.
 */
#include "app/shell/MainWindowContent.h"

#include "app/base/AppRoot.h"
#include "app/base/BrowserTab.h"
#include "app/base/ReconnectPromptModel.h"
#include "app/base/SheetPresenter.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/NoticeBar.h"
#include "app/shell/OpenAnythingOverlay.h"
#include "core/workspace/AppSession.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

#include <QLayout>
#include <QSplitter>
#include <QStackedLayout>

namespace pelidor {

namespace {

using StateKind = ConnectionStateMachine::State::Kind;

// A first attempt and a reconnect count alike; no state at all (nothing selected, or none known)
// counts as not connecting.
bool isConnecting(const std::optional<ConnectionStateMachine::State> &state)
{
    return state && (state->kind() == StateKind::Connecting || state->kind() == StateKind::Reconnecting);
}

} // namespace

MainWindowContent::MainWindowContent(AppRoot *root, ShellViews views, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_root(root)
    , m_views(std::move(views))
    , m_seams(std::move(seams))
    , m_browserTab(new BrowserTabSelection(this))
{
    // From here on the members are read, not the parameters: views and seams have been moved from.
    m_columns = new QSplitter(Qt::Horizontal);
    // Keeps a drag of the handle from folding a column away, so the minimum widths hold.
    m_columns->setChildrenCollapsible(false);
    QWidget *sidebar = m_views.sidebar(m_root, m_browserTab, m_seams, m_columns);
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_columns->addWidget(sidebar);

    auto *detailArea = new QWidget;
    m_detailStack = new QStackedLayout(detailArea);
    m_placeholder = ContentUnavailableView::noConnectionSelected();
    m_detailStack->addWidget(m_placeholder);
    m_columns->addWidget(detailArea);
    // Index 1 is the detail area: a window that grows gives it the new width and leaves the
    // sidebar as it was.
    m_columns->setStretchFactor(1, 1);
    // The sidebar may ask for more than the ideal width, for its texts in the desktop's font.
    m_columns->setSizes({qMax(sidebarIdealWidth, sidebar->sizeHint().width()), 10'000});

    // The stored files' notices, one bar each, come and go above the columns.
    m_notices = kit::Column{}.spacing(0).emerge();
    m_notices->setObjectName(QStringLiteral("notices"));
    kit::Column{m_notices, kit::grow(m_columns)}.spacing(0).attachTo(this);

    m_overlay = new OpenAnythingOverlay(this);
    m_overlay->hide();
    // Only the root's flag is cleared here; the layer itself hides when showOpenAnythingChanged
    // comes back to updateOpenAnything().
    connect(m_overlay, &OpenAnythingOverlay::dismissRequested, m_root,
            [root = m_root] { root->setShowOpenAnything(false); });

    ConnectionsManager *manager = m_root->manager();
    connect(m_root, &AppRoot::selectedConnectionIDChanged, this, &MainWindowContent::selectionChanged);
    connect(m_root, &AppRoot::showOpenAnythingChanged, this, &MainWindowContent::updateOpenAnything);
    connect(m_root, &AppRoot::toolSheetsChanged, this, &MainWindowContent::updateToolSheets);
    connect(m_root->session(), &AppSession::noticesChanged, this, &MainWindowContent::updateNotices);
    // Both depend on whether the selected connection has a workspace: the detail area picks the
    // split over the detail pane by it, and the quick-open layer shows only with one.
    connect(manager, &ConnectionsManager::workspacesChanged, this, [this] {
        updateDetail();
        updateOpenAnything();
    });
    connect(manager, &ConnectionsManager::connectionsChanged, this, &MainWindowContent::updateDetail);
    connect(manager, &ConnectionsManager::stateChanged, this, [this](const QUuid &id) {
        if (m_root->selectedConnectionID() == id)
            selectedStateChanged();
    });

    // The first values count as no change: nothing is activated or prompted for them.
    m_lastSelectedState = selectedState();
    // No signal tells of what the root held before this window was made, so each part is brought
    // up to date once by hand.
    updateDetail();
    updateOpenAnything();
    updateToolSheets();
    updateNotices();
}

MainWindowContent::~MainWindowContent()
{
    // Sheets end with their window; a tool sheet's job with them.
    const bool hadToolSheet = m_backupSheet || m_restoreSheet;
    // A guarded pointer to this object still holds while the destructor's body runs, so the
    // prompt's and the editor's closing callbacks must find their member empty, or they would act
    // on a half-ended window.
    for (QPointer<QDialog> *sheet : {&m_promptSheet, &m_editorSheet, &m_backupSheet, &m_restoreSheet}) {
        QDialog *dialog = sheet->data();
        *sheet = nullptr;
        // Deleted at once, not later: the prompt's model is a child of this object and goes soon
        // after this body, and its sheet must not outlive it.
        delete dialog;
    }
    if (hadToolSheet)
        m_root->dismissToolSheets();
}

std::optional<ConnectionStateMachine::State> MainWindowContent::selectedState() const
{
    const std::optional<QUuid> &selected = m_root->selectedConnectionID();
    if (!selected)
        return std::nullopt;
    return m_root->manager()->state(*selected);
}

void MainWindowContent::updateDetail()
{
    const std::optional<QUuid> &selected = m_root->selectedConnectionID();
    const std::optional<ConnectionConfig> config = m_root->selectedConfig();
    Detail kind = Detail::Placeholder;
    QUuid id;
    // The config is needed as well as the workspace: an id whose connection is no longer saved
    // falls through to the placeholder.
    if (config && selected && m_root->manager()->workspaces().contains(*selected)) {
        kind = Detail::Workspace;
        id = *selected;
    } else if (config) {
        kind = Detail::ConnectionDetail;
        id = config->id;
    }
    // Keeps the standing view, with whatever the user has open in it, when a signal changes
    // nothing here. The first call without a selection ends here too: Placeholder and a null id
    // equal the initial values, and the placeholder is already the stack's only widget. A view
    // that was destroyed elsewhere leaves m_detail null and is built again.
    if (kind == m_detailKind && id == m_detailConnection && (kind == Detail::Placeholder || m_detail))
        return;
    m_detailKind = kind;
    m_detailConnection = id;
    // Later: the old view may be the one whose own action changed the selection.
    if (m_detail) {
        m_detailStack->removeWidget(m_detail);
        m_detail->hide();
        m_detail->deleteLater();
    }
    switch (kind) {
    case Detail::Placeholder:
        m_detailStack->setCurrentWidget(m_placeholder);
        return;
    case Detail::ConnectionDetail:
        m_detail = m_views.connectionDetail(m_root, id, m_seams, nullptr);
        break;
    case Detail::Workspace: {
        auto *split = new QSplitter(Qt::Horizontal);
        split->setObjectName(QStringLiteral("workspaceColumns"));
        split->setChildrenCollapsible(false);
        QWidget *browser = m_views.objectBrowser(m_root, id, m_browserTab, m_seams, split);
        browser->setMinimumWidth(browserMinimumWidth);
        QWidget *workspace = m_views.workspace(m_root, id, m_seams, split);
        workspace->setMinimumWidth(workspaceMinimumWidth);
        split->addWidget(browser);
        split->addWidget(workspace);
        split->setStretchFactor(1, 1);
        split->setSizes({browserIdealWidth, 10'000});
        m_detail = split;
        break;
    }
    }
    // The stack becomes the parent of the pane or split, both made without one.
    m_detailStack->addWidget(m_detail);
    m_detailStack->setCurrentWidget(m_detail);
}

void MainWindowContent::updateNotices()
{
    // Later: the change may come from a bar's own button.
    for (NoticeBar *bar : std::as_const(m_noticeBars)) {
        bar->hide();
        bar->deleteLater();
    }
    m_noticeBars.clear();
    const QStringList &notices = m_root->session()->notices();
    for (qsizetype index = 0; index < notices.size(); ++index) {
        auto *bar = new NoticeBar(notices[index], m_notices);
        // The index is the notice's place at this rebuild. With three notices, removing the first
        // turns places 1 and 2 into 0 and 1, so bars that were kept would dismiss the wrong one;
        // that is why all are made anew.
        connect(bar, &NoticeBar::dismissRequested, m_root->session(),
                [session = m_root->session(), index] { session->dismissNotice(index); });
        m_notices->layout()->addWidget(bar);
        bar->show(); // now, not from the event loop as a layout would
        m_noticeBars.append(bar);
    }
    m_notices->setVisible(!notices.isEmpty());
}

void MainWindowContent::updateOpenAnything()
{
    const std::optional<QUuid> &selected = m_root->selectedConnectionID();
    // The root's flag stays set while there is no workspace to search, so the layer appears by
    // itself once workspacesChanged brings one.
    const bool shown = m_root->showOpenAnything() && selected && m_root->manager()->workspaces().contains(*selected);
    if (!shown) {
        m_overlay->hide();
        m_overlay->setPanel(nullptr);
        m_overlayConnection = QUuid();
        return;
    }
    // A panel already open for this connection stays, so a change to some other workspace does not
    // wipe what the user has typed.
    if (m_overlay->panel() && m_overlayConnection == *selected)
        return;
    m_overlayConnection = *selected;
    m_overlay->setPanel(m_views.openAnything(m_root, *selected, m_seams, m_overlay));
    m_overlay->show();
    m_overlay->raise();
    // Without a panel the layer takes the focus itself, so keys do not go on to the content it
    // covers.
    if (m_overlay->panel())
        m_overlay->panel()->setFocus();
    else
        m_overlay->setFocus();
}

void MainWindowContent::selectionChanged()
{
    if (const std::optional<QUuid> selected = m_root->selectedConnectionID()) {
        // Selecting is what first connects: the workspace's catalog load asks for a connection.
        m_root->manager()->workspace(*selected)->activate();
    }
    // After the activation, so the detail area is chosen with the new workspace in place; if the
    // signals have already updated it on the way, this call returns early.
    updateDetail();
    updateOpenAnything();
    selectedStateChanged();
}

void MainWindowContent::selectedStateChanged()
{
    const std::optional<ConnectionStateMachine::State> state = selectedState();
    // The same state again stops here, so a prompt the user has closed does not come back until
    // the state differs.
    if (state == m_lastSelectedState)
        return;
    m_lastSelectedState = state;
    if (m_reconnectPrompt)
        m_reconnectPrompt->setConnecting(isConnecting(state));
    const std::optional<QUuid> &selected = m_root->selectedConnectionID();
    if (!selected || !state)
        return;
    // A retry that runs Failed, Connecting, Failed keeps one prompt open: marked as connecting by
    // the call above, then given the new message. Of the states, Connected alone closes it.
    if (state->kind() == StateKind::Failed)
        presentPrompt(*selected, state->failureMessage());
    else if (state->kind() == StateKind::Connected)
        closePrompt();
}

void MainWindowContent::presentPrompt(const QUuid &connectionID, const QString &message)
{
    // The prompt for this connection is updated in place; one for another connection is closed and
    // replaced below.
    if (m_reconnectPrompt && m_reconnectPrompt->connectionID() == connectionID) {
        m_reconnectPrompt->setMessage(message);
        m_reconnectPrompt->setConnecting(isConnecting(selectedState()));
        return;
    }
    closePrompt();
    m_reconnectPrompt = new ReconnectPromptModel(m_root, connectionID, message, isConnecting(selectedState()), this);
    connect(m_reconnectPrompt, &ReconnectPromptModel::editRequested, this, &MainWindowContent::openEditor);
    connect(m_reconnectPrompt, &ReconnectPromptModel::closeRequested, this, &MainWindowContent::closePrompt);
    m_promptSheet = SheetPresenter::present(m_views.reconnectPrompt(m_reconnectPrompt, m_seams, nullptr), window(),
                                            [self = QPointer(this)] {
                                                // An empty m_promptSheet means closePrompt() is
                                                // already at work and this call comes from its own
                                                // dismissal.
                                                if (self && self->m_promptSheet)
                                                    self->closePrompt();
                                            });
}

void MainWindowContent::closePrompt()
{
    if (!m_reconnectPrompt)
        return;
    // Both members are emptied before the dismissal, which may call back into this object.
    ReconnectPromptModel *prompt = std::exchange(m_reconnectPrompt, nullptr);
    const QPointer<QDialog> sheet = std::exchange(m_promptSheet, nullptr);
    SheetPresenter::dismiss(sheet);
    // Later, because closeRequested and editRequested come from the model itself, which is still
    // running its signal.
    prompt->deleteLater();
}

void MainWindowContent::openEditor()
{
    if (!m_reconnectPrompt)
        return;
    // Copied first: closing the prompt lets go of the model that holds it.
    const QUuid id = m_reconnectPrompt->connectionID();
    closePrompt();
    if (m_editorSheet) {
        const QPointer<QDialog> previous = std::exchange(m_editorSheet, nullptr);
        SheetPresenter::dismiss(previous);
    }
    m_reconnectEditConfig = m_root->manager()->connection(id);
    // The connection may have been deleted while the prompt stood; there is nothing to edit then.
    if (!m_reconnectEditConfig)
        return;
    m_editorSheet = SheetPresenter::present(m_views.connectionSheet(m_root, id, m_seams, nullptr), window(),
                                            [self = QPointer(this), id] {
                                                if (!self || !self->m_editorSheet)
                                                    return;
                                                self->m_editorSheet = nullptr;
                                                if (self->m_reconnectEditConfig && self->m_reconnectEditConfig->id == id)
                                                    self->m_reconnectEditConfig.reset();
                                            });
}

void MainWindowContent::updateToolSheets()
{
    // Compares what the root wants with what is open, and acts only where they differ: a store
    // without a sheet opens one, a sheet without a store is dismissed.
    const auto update = [this](bool wanted, QPointer<QDialog> &sheet, const ShellViews::ToolSheetView &view) {
        if (wanted && !sheet) {
            sheet = SheetPresenter::present(view(m_root, m_seams, nullptr), window(), [self = QPointer(this)] {
                // Closed by the user or the window manager: the root tears the store down.
                if (self)
                    self->m_root->dismissToolSheets();
            });
        } else if (!wanted && sheet) {
            const QPointer<QDialog> open = std::exchange(sheet, nullptr);
            SheetPresenter::dismiss(open);
        }
    };
    update(m_root->backupStore() != nullptr, m_backupSheet, m_views.backupSheet);
    update(m_root->restoreStore() != nullptr, m_restoreSheet, m_views.restoreSheet);
}

} // namespace pelidor
