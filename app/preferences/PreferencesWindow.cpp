#include "app/preferences/PreferencesWindow.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/LayoutBuilder.h"
#include "app/preferences/ConnectionsPane.h"
#include "app/preferences/EditorPane.h"
#include "app/preferences/GeneralPane.h"
#include "app/preferences/ToolsPane.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pelidor {

namespace {

// The tab with its symbol; the symbol's name stays on the tab.
void addTab(QTabWidget *tabs, QWidget *pane, const QString &title, SymbolName symbol)
{
    const int index = tabs->addTab(pane, systemSymbol(symbol), title);
    tabs->tabBar()->setTabData(index, QString(symbol.name()));
}

} // namespace

PreferencesWindow::PreferencesWindow(PreferencesStore *store, AppSeams seams, QWidget *parent)
    : PreferencesWindow(store, std::move(seams), {}, parent)
{}

PreferencesWindow::PreferencesWindow(PreferencesStore *store, AppSeams seams,
                                     ToolsPaneModel::LocatorFactory makeLocator, QWidget *parent)
    : QDialog(parent)
    , m_tabs(new QTabWidget)
    , m_toolsPane(new ToolsPane(store, std::move(seams), std::move(makeLocator)))
    , m_close(new QPushButton(QStringLiteral("Close")))
{
    setWindowTitle(QStringLiteral("Preferences"));
    m_tabs->setFixedWidth(tabViewWidth);
    m_tabs->setDocumentMode(false);
    addTab(m_tabs, new GeneralPane(store), QStringLiteral("General"), "gearshape");
    addTab(m_tabs, new ConnectionsPane(store), QStringLiteral("Connections"), "cylinder.split.1x2");
    addTab(m_tabs, new EditorPane(store), QStringLiteral("Editor"), "text.cursor");
    addTab(m_tabs, m_toolsPane, QStringLiteral("Tools"), "wrench.and.screwdriver");
    // The tab view is as tall as its tallest page at its fixed width, whatever page is current.
    // (Left to itself it takes the pages' wrapped heights only while the current page wraps
    // text, so the window changed its height with the page: a resize of a shown window that a
    // window manager carries out later, if at all.)
    QSizePolicy policy = m_tabs->sizePolicy();
    policy.setHeightForWidth(true);
    m_tabs->setSizePolicy(policy);

    // Escape is the dialog's own; Ctrl+W closes a window on this desktop too (the main window's
    // Ctrl+W is bound to that window only).
    auto *closeKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKeys, &QShortcut::activated, this, &QDialog::reject);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(m_close, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The window takes the size of its content, which stays the same once it is shown; the tab
    // view's width is fixed.
    kit::Column{m_tabs, buttons}.margins(kit::Space::pt12).attachTo(this)->setSizeConstraint(QLayout::SetFixedSize);

    // Every setting is in force as typed, so no button is the dialog's default: Return commits
    // the focused field, and neither resets the settings nor closes the window.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

} // namespace pelidor
