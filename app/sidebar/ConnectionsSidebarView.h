#pragma once

#include "app/base/AppSeams.h"
#include "app/base/BrowserTab.h"
#include "core/models/ConnectionConfig.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pelidor {

class AppRoot;
class BrowserModeButton;
class ConnectionRunView;
class ConnectionsSidebarModel;
class ContentUnavailableView;

// The window's first column: the saved connections, pinned ones first, each on a row that a
// click selects, a drag reorders within its run and whose menu reaches every action on the
// connection; "New Connection" opens the connection sheet; while a connection is selected, a
// switcher at the bottom chooses what the browser column shows.
class ConnectionsSidebarView : public QWidget
{
    Q_OBJECT
public:
    ConnectionsSidebarView(AppRoot *root, BrowserTabSelection *browserTab, AppSeams seams, QWidget *parent = nullptr);

    // The window's sidebar slot.
    static QWidget *create(AppRoot *root, BrowserTabSelection *browserTab, const AppSeams &seams, QWidget *parent);

    ConnectionsSidebarModel *model() const { return m_model; }
    ConnectionRunView *pinnedRun() const { return m_pinned; }
    ConnectionRunView *ungroupedRun() const { return m_ungrouped; }
    // The connection sheet while it is open.
    QDialog *sheet() const { return m_sheet; }

    // Wide enough for the switcher's titles, and for a row with a badge to show a name of
    // `nameRoomCharacters` average characters.
    QSize sizeHint() const override;
    static constexpr int nameRoomCharacters = 10;

private:
    QWidget *makeSwitcher();
    void openSheet(const std::optional<ConnectionConfig> &existing);
    void refresh();

    AppRoot *m_root;
    AppSeams m_seams;
    ConnectionsSidebarModel *m_model;
    ConnectionRunView *m_pinned = nullptr;
    ConnectionRunView *m_ungrouped = nullptr;
    QVBoxLayout *m_rows = nullptr;
    ContentUnavailableView *m_emptyOverlay = nullptr; // made once the list is first empty
    QWidget *m_switcher = nullptr;
    QList<std::pair<BrowserTab, BrowserModeButton *>> m_modeButtons;
    QPointer<QDialog> m_sheet;
    int m_rowRoomWidth = 0;
};

} // namespace pelidor
