#include "app/preferences/PreferencesWindow.h"

#include "app/preferences/ConnectionsPane.h"
#include "app/preferences/EditorPane.h"
#include "app/preferences/GeneralPane.h"
#include "app/preferences/ToolsPane.h"

#include <QIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pelidor {

namespace {

// The tab's symbol, from the desktop's icon theme where it has one; its name stays on the tab.
void addTab(QTabWidget *tabs, QWidget *pane, const QString &title, const QString &symbol, const QString &themeIcon)
{
    const int index = tabs->addTab(pane, QIcon::fromTheme(themeIcon), title);
    tabs->tabBar()->setTabData(index, symbol);
}

} // namespace

PreferencesWindow::PreferencesWindow(PreferencesStore *store, AppSeams seams, QWidget *parent)
    : PreferencesWindow(store, std::move(seams), {}, parent)
{}

PreferencesWindow::PreferencesWindow(PreferencesStore *store, AppSeams seams,
                                     ToolsPaneModel::LocatorFactory makeLocator, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(new QTabWidget)
    , m_toolsPane(new ToolsPane(store, std::move(seams), std::move(makeLocator)))
{
    setWindowTitle(QStringLiteral("Preferences"));
    m_tabs->setFixedWidth(tabViewWidth);
    m_tabs->setDocumentMode(false);
    addTab(m_tabs, new GeneralPane(store), QStringLiteral("General"), QStringLiteral("gearshape"),
           QStringLiteral("preferences-system"));
    addTab(m_tabs, new ConnectionsPane(store), QStringLiteral("Connections"), QStringLiteral("cylinder.split.1x2"),
           QStringLiteral("network-server"));
    addTab(m_tabs, new EditorPane(store), QStringLiteral("Editor"), QStringLiteral("text.cursor"),
           QStringLiteral("accessories-text-editor"));
    addTab(m_tabs, m_toolsPane, QStringLiteral("Tools"), QStringLiteral("wrench.and.screwdriver"),
           QStringLiteral("applications-utilities"));

    // The window takes the size of its content; the tab view's width is fixed.
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_tabs);
}

} // namespace pelidor
