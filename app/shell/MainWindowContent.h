#pragma once

#include "app/base/AppSeams.h"
#include "app/shell/ShellViews.h"
#include "core/driver/ConnectionStateMachine.h"
#include "core/models/ConnectionConfig.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QSplitter;
class QStackedLayout;

namespace pelidor {

class AppRoot;
class BrowserTabSelection;
class NoticeBar;
class OpenAnythingOverlay;
class ReconnectPromptModel;

// What a main window shows once the root exists: the saved connections beside the selected
// connection's area (its object browser and tab area, its detail pane while it has no
// workspace, or "No Connection Selected"), the quick-open layer over both, and the sheets:
// backup, restore, the connection-failure prompt and the connection editor opened from it.
// Above them, a bar for each of the session's notices (a stored file that could not be read)
// until the user dismisses it, in any window.
//
// It follows the root: selecting a connection makes and activates its workspace; the selected
// connection's state failing presents the prompt (a new failure replaces its text, connecting
// closes it). The prompt, the editor and the browser list choice belong to this window; the
// selection, the quick-open flag and the tool sheets are the root's, shared by every window.
class MainWindowContent : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 100;
    static constexpr int sidebarIdealWidth = 140;
    static constexpr int browserMinimumWidth = 80;
    static constexpr int browserIdealWidth = 240;
    static constexpr int workspaceMinimumWidth = 360;

    MainWindowContent(AppRoot *root, ShellViews views, AppSeams seams, QWidget *parent = nullptr);
    ~MainWindowContent() override;

    AppRoot *root() const { return m_root; }
    BrowserTabSelection *browserTab() const { return m_browserTab; }
    // The open failure prompt's model; null while none is shown.
    ReconnectPromptModel *reconnectPrompt() const { return m_reconnectPrompt; }
    // The connection whose editor is open.
    const std::optional<ConnectionConfig> &reconnectEditConfig() const { return m_reconnectEditConfig; }
    // The selected connection's state; none without a selection.
    std::optional<ConnectionStateMachine::State> selectedState() const;
    // One bar per notice of the session, in its order.
    const QList<NoticeBar *> &noticeBars() const { return m_noticeBars; }

private:
    // Which of the three the detail area shows, and for which connection.
    enum class Detail { Placeholder, ConnectionDetail, Workspace };

    void updateDetail();
    void updateOpenAnything();
    void updateNotices();
    void selectionChanged();
    void selectedStateChanged();
    void presentPrompt(const QUuid &connectionID, const QString &message);
    void closePrompt();
    void openEditor();
    void updateToolSheets();

    AppRoot *const m_root;
    const ShellViews m_views;
    const AppSeams m_seams;
    BrowserTabSelection *const m_browserTab;

    QWidget *m_notices = nullptr;
    QList<NoticeBar *> m_noticeBars;
    QSplitter *m_columns = nullptr;
    QStackedLayout *m_detailStack = nullptr;
    QWidget *m_placeholder = nullptr;
    QPointer<QWidget> m_detail; // the detail pane or the browser-and-tabs split
    Detail m_detailKind = Detail::Placeholder;
    QUuid m_detailConnection;
    OpenAnythingOverlay *m_overlay = nullptr;
    QUuid m_overlayConnection;

    std::optional<ConnectionStateMachine::State> m_lastSelectedState;
    ReconnectPromptModel *m_reconnectPrompt = nullptr;
    QPointer<QDialog> m_promptSheet;
    std::optional<ConnectionConfig> m_reconnectEditConfig;
    QPointer<QDialog> m_editorSheet;
    QPointer<QDialog> m_backupSheet;
    QPointer<QDialog> m_restoreSheet;
};

} // namespace pelidor
