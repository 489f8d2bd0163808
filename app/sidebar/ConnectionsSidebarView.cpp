#include "app/sidebar/ConnectionsSidebarView.h"

#include "app/base/AppEnvironment.h"
#include "app/base/AppRoot.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/base/SheetPresenter.h"
#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "app/sidebar/BrowserModeButton.h"
#include "app/sidebar/ConnectionRunView.h"
#include "app/sidebar/ConnectionsSidebarModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace pelidor {

namespace {

struct ModeRow {
    BrowserTab tab;
    SymbolName symbol;
    QLatin1StringView title;
};

constexpr std::array modeRows{
    ModeRow{BrowserTab::Objects, "square.grid.2x2", QLatin1StringView("Objects")},
    ModeRow{BrowserTab::Saved, "star", QLatin1StringView("Saved Queries")},
    ModeRow{BrowserTab::History, "clock.arrow.circlepath", QLatin1StringView("History")},
};

} // namespace

ConnectionsSidebarView::ConnectionsSidebarView(AppRoot *root, BrowserTabSelection *browserTab, AppSeams seams,
                                               QWidget *parent)
    : QWidget(parent)
    , m_root(root)
    , m_seams(std::move(seams))
    , m_model(new ConnectionsSidebarModel(root, browserTab, m_seams, this))
{
    setObjectName(QStringLiteral("connectionsSidebar"));
    const AppFonts &fonts = root->environment()->fonts();

    auto *newConnection = new QToolButton;
    newConnection->setObjectName(QStringLiteral("newConnection"));
    newConnection->setIcon(systemSymbol("link.badge.plus"));
    newConnection->setText(QStringLiteral("New Connection"));
    newConnection->setToolTip(QStringLiteral("New connection"));
    newConnection->setAccessibleName(QStringLiteral("New Connection"));
    newConnection->setAutoRaise(true);
    connect(newConnection, &QToolButton::clicked, this, [this] { openSheet(std::nullopt); });
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(6, 4, 6, 0);
    toolbar->addStretch();
    toolbar->addWidget(newConnection);

    auto *header = new QLabel(QStringLiteral("Connections"));
    header->setObjectName(QStringLiteral("connectionsHeader"));
    header->setFont(fonts.uiSemibold);
    header->setContentsMargins(12, 6, 12, 2);
    TextStyles::setTextColor(header, TextStyles::secondaryText(palette()));

    m_pinned = new ConnectionRunView(m_model, ConnectionsSidebarModel::SectionID::Pinned, fonts);
    m_ungrouped = new ConnectionRunView(m_model, ConnectionsSidebarModel::SectionID::Ungrouped, fonts);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("connectionsContent"));
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addWidget(header);
    m_rows->addWidget(m_pinned);
    m_rows->addWidget(m_ungrouped);
    m_rows->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("connectionsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    m_switcher = makeSwitcher();
    m_rowRoomWidth = ConnectionRunView::bandWidth(fonts, QFontMetrics(fonts.ui).averageCharWidth() * nameRoomCharacters)
                     + scroll->verticalScrollBar()->sizeHint().width();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(toolbar);
    layout->addWidget(scroll, 1);
    layout->addWidget(m_switcher);

    connect(m_model, &ConnectionsSidebarModel::rowsChanged, this, &ConnectionsSidebarView::refresh);
    connect(m_model, &ConnectionsSidebarModel::browserSwitcherChanged, this, &ConnectionsSidebarView::refresh);
    connect(m_model, &ConnectionsSidebarModel::sheetRequested, this, &ConnectionsSidebarView::openSheet);
    refresh();
}

QWidget *ConnectionsSidebarView::create(AppRoot *root, BrowserTabSelection *browserTab, const AppSeams &seams,
                                        QWidget *parent)
{
    return new ConnectionsSidebarView(root, browserTab, seams, parent);
}

QSize ConnectionsSidebarView::sizeHint() const
{
    const QSize laidOut = QWidget::sizeHint();
    return {qMax(laidOut.width(), m_rowRoomWidth), laidOut.height()};
}

QWidget *ConnectionsSidebarView::makeSwitcher()
{
    auto *switcher = new QWidget;
    switcher->setObjectName(QStringLiteral("browserSwitcher"));
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->setSpacing(2);
    const QFont &font = m_root->environment()->fonts().ui;
    for (const ModeRow &mode : modeRows) {
        auto *button = new BrowserModeButton(mode.symbol, QString(mode.title), font);
        button->setObjectName(QStringLiteral("mode") + QString(mode.title).remove(QLatin1Char(' ')));
        connect(button, &BrowserModeButton::clicked, this, [this, tab = mode.tab] { m_model->setBrowserTab(tab); });
        buttons->addWidget(button);
        m_modeButtons.append({mode.tab, button});
    }
    auto *layout = new QVBoxLayout(switcher);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(divider);
    layout->addLayout(buttons);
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
    if (m_sheet || !m_seams.sheets.connectionSheet)
        return;
    QDialog *sheet = m_seams.sheets.connectionSheet(m_model->manager(), existing, m_seams);
    m_sheet = SheetPresenter::present(sheet, window(), [self = QPointer(this)] {
        if (self)
            self->m_sheet = nullptr;
    });
}

} // namespace pelidor
