/*
 * Builds the sidebar column once in the constructor and then keeps it in step with
 * ConnectionsSidebarModel through refresh(). A click on a mode button goes to the model alone; the
 * model's change signals lead back to refresh(), which reads the state anew, shows or hides the
 * parts that depend on it and marks the current button. The "New connection" button and the
 * model's sheetRequested both end in openSheet(), which lets one sheet be open at a time.
 * refresh() uses the rows layout, the switcher and the model without null checks, so it may run
 * only after all of them are made.
 */
#include "app/sidebar/ConnectionsSidebarView.h"

#include "app/base/AppEnvironment.h"
#include "app/base/AppRoot.h"
#include "app/base/SheetPresenter.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextTone.h"
#include "app/sidebar/BrowserModeButton.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarModel.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace pelidor {

using namespace kit;

namespace {

struct ModeRow {
    BrowserTab tab;
    SymbolName symbol;
    QLatin1StringView title;
};

// The order here is the order of the buttons from top to bottom. makeSwitcher() makes one button
// for each row, and refresh() compares the tabs, so each tab may occur once.
constexpr std::array modeRows{
    ModeRow{BrowserTab::Objects, "square.grid.2x2", QLatin1StringView("Objects")},
    ModeRow{BrowserTab::Saved, "star", QLatin1StringView("Saved Queries")},
    ModeRow{BrowserTab::History, "clock.arrow.circlepath", QLatin1StringView("History")},
};

} // namespace

// The model is given m_seams, since the parameter has been moved from by then. This works because
// m_seams is declared before m_model in the class; swapping the two members would hand over seams
// that are not yet built.
ConnectionsSidebarView::ConnectionsSidebarView(AppRoot *root, BrowserTabSelection *browserTab, AppSeams seams,
                                               QWidget *parent)
    : QWidget(parent)
    , m_root(root)
    , m_seams(std::move(seams))
    , m_model(new ConnectionsSidebarModel(root, browserTab, m_seams, this))
{
    setObjectName(QStringLiteral("connectionsSidebar"));
    const AppFonts &fonts = root->environment()->fonts();

    QToolButton *newConnection = symbolButton("link.badge.plus", QStringLiteral("New connection"));
    newConnection->setObjectName(QStringLiteral("newConnection"));
    newConnection->setAccessibleName(QStringLiteral("New Connection"));
    // No configuration is passed, which tells the sheet that there is no existing connection to
    // start from.
    connect(newConnection, &QToolButton::clicked, this, [this] { openSheet(std::nullopt); });

    QLabel *header = secondaryLabel(QStringLiteral("Connections"), fonts.uiSemibold);
    header->setObjectName(QStringLiteral("connectionsHeader"));

    m_pinned = new ConnectionRunView(m_model, ConnectionsSidebarModel::SectionID::Pinned, fonts);
    m_ungrouped = new ConnectionRunView(m_model, ConnectionsSidebarModel::SectionID::Ungrouped, fonts);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("connectionsContent"));
    content->setFont(fonts.ui);
    // The layout is kept in m_rows because refresh() may insert the empty view into it later.
    m_rows =
        Column{
            Column{header}.margins(Space::pt12, Space::pt6, Space::pt12, Space::pt2), m_pinned, m_ungrouped,
            Stretch{0}, // the rows at the top; the "No Connections" view, once there, takes the room
        }
            .spacing(0)
            .attachTo(content);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("connectionsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width and fills at least its height, which gives the
    // stretch and the empty view room to work with even when there are few rows.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches the content's background fill on, so this has to come
    // after it. With the viewport's fill off as well, the sidebar's own background shows behind
    // the rows.
    content->setAutoFillBackground(false);

    m_switcher = makeSwitcher();
    // The name's room is counted in average characters: at 7 pixels each, 10 characters ask for 70
    // pixels. The vertical scroll bar's width is added so that a bar taking its place beside the
    // rows does not eat into that room.
    m_rowRoomWidth = ConnectionRunView::bandWidth(fonts, QFontMetrics(fonts.ui).averageCharWidth() * nameRoomCharacters)
                     + scroll->verticalScrollBar()->sizeHint().width();

    setFont(fonts.ui);
    Column{
        Row{st, newConnection}.margins(Space::pt6, Space::pt4, Space::pt6, 0),
        grow(scroll),
        m_switcher,
    }
        .spacing(0)
        .attachTo(this);

    // Both signals run the same full refresh, so it makes no difference which of them comes first
    // or whether both come for one change.
    connect(m_model, &ConnectionsSidebarModel::rowsChanged, this, &ConnectionsSidebarView::refresh);
    connect(m_model, &ConnectionsSidebarModel::browserSwitcherChanged, this, &ConnectionsSidebarView::refresh);
    connect(m_model, &ConnectionsSidebarModel::sheetRequested, this, &ConnectionsSidebarView::openSheet);
    // The signals tell of later changes only; this call sets the first state.
    refresh();
}

QWidget *ConnectionsSidebarView::create(AppRoot *root, BrowserTabSelection *browserTab, const AppSeams &seams,
                                        QWidget *parent)
{
    return new ConnectionsSidebarView(root, browserTab, seams, parent);
}

// Only the width is raised, never lowered: a layout 180 wide with a row room of 210 gives 210, and
// one 240 wide stays at 240. The height is the layout's own.
QSize ConnectionsSidebarView::sizeHint() const
{
    const QSize laidOut = QWidget::sizeHint();
    return {qMax(laidOut.width(), m_rowRoomWidth), laidOut.height()};
}

// Besides returning the switcher, this fills m_modeButtons, so it is to be called once; a second
// call would append another set of buttons for refresh() to mark.
QWidget *ConnectionsSidebarView::makeSwitcher()
{
    const QFont &font = m_root->environment()->fonts().ui;
    auto *buttons = new QWidget;
    buttons->setFont(font);
    QVBoxLayout *modes = Column{}.margins(Space::pt8, Space::pt6).spacing(Space::pt2).attachTo(buttons);
    for (const ModeRow &mode : modeRows) {
        auto *button = new BrowserModeButton(mode.symbol, QString(mode.title), font);
        // The spaces are taken out of the title, so "Saved Queries" gives the object name
        // "modeSavedQueries".
        button->setObjectName(QStringLiteral("mode") + QString(mode.title).remove(QLatin1Char(' ')));
        connect(button, &BrowserModeButton::clicked, this, [this, tab = mode.tab] { m_model->setBrowserTab(tab); });
        modes->addWidget(button);
        m_modeButtons.append({mode.tab, button});
    }
    QWidget *switcher = Column{divider(), buttons}.spacing(0).emerge();
    switcher->setObjectName(QStringLiteral("browserSwitcher"));
    return switcher;
}

void ConnectionsSidebarView::refresh()
{
    // Made when first needed: most starts have connections and never show it.
    if (m_model->isEmpty() && !m_emptyOverlay) {
        m_emptyOverlay = new ContentUnavailableView("cylinder.split.1x2", QStringLiteral("No Connections"),
                                                    QStringLiteral(
                                                        "Click + in the toolbar to add your first connection."));
        m_emptyOverlay->setObjectName(QStringLiteral("noConnections"));
        // It goes right behind the ungrouped run and ahead of the closing stretch. Its factor of 1
        // against the stretch's 0 wins it the spare height; while hidden it takes no part in the
        // layout, and the rows sit at the top again.
        m_rows->insertWidget(m_rows->indexOf(m_ungrouped) + 1, m_emptyOverlay, 1);
    }
    if (m_emptyOverlay)
        m_emptyOverlay->setVisible(m_model->isEmpty());
    m_switcher->setVisible(m_model->showsBrowserSwitcher());
    for (const auto &[tab, button] : m_modeButtons)
        button->setCurrent(tab == m_model->browserTab());
}

void ConnectionsSidebarView::openSheet(const std::optional<ConnectionConfig> &existing)
{
    // A request made while a sheet is open is dropped, not queued. Without a sheet factory in the
    // seams nothing opens.
    if (m_sheet || !m_seams.sheets.connectionSheet)
        return;
    QDialog *sheet = m_seams.sheets.connectionSheet(m_model->manager(), existing, m_seams);
    // The callback may run after this view is gone, so it holds the view weakly. It clears m_sheet
    // itself, without waiting for the dialog to be deleted, and from then on openSheet() accepts
    // the next request.
    m_sheet = SheetPresenter::present(sheet, window(), [self = QPointer(this)] {
        if (self)
            self->m_sheet = nullptr;
    });
}

} // namespace pelidor
