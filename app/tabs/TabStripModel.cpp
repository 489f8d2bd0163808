/*
 * Stands between the workspace's tabs and the strip's widgets. The tabs are not cached: each query
 * reads them from the workspace, each change goes through mutateTabs, and the workspace's
 * tabsChanged is passed on to the view. The model's own changing state is the id of the dragged
 * tab, set by dragStarted and cleared by dragEnded; in between, dragEntered may reorder. Once the
 * workspace is gone, queries give empty results and changes do nothing. Fills, colours, symbols
 * and menu entries are pure functions of their arguments.
 */
#include "app/tabs/TabStripModel.h"

#include "core/workspace/ConnectionWorkspace.h"

#include <QMimeData>
#include <QPalette>

namespace pelidor {

const QString TabStripModel::dragMimeType = QStringLiteral("application/x-pelidor-tab-id");

namespace {

// Both dragData and acceptsDrag use this form, so a plain byte comparison is enough. Latin-1 loses
// nothing, as the text is hexadecimal digits and hyphens.
QByteArray idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

} // namespace

TabStripModel::TabStripModel(ConnectionWorkspace *workspace, QObject *parent) : QObject(parent), m_workspace(workspace)
{
    connect(workspace, &ConnectionWorkspace::tabsChanged, this, &TabStripModel::tabsChanged);
}

ConnectionWorkspace *TabStripModel::workspace() const
{
    return m_workspace;
}

QList<WorkspaceTab> TabStripModel::tabs() const
{
    return m_workspace ? m_workspace->tabs().tabs() : QList<WorkspaceTab>();
}

bool TabStripModel::isActive(const QUuid &tabID) const
{
    return m_workspace && m_workspace->tabs().activeTabID() == tabID;
}

void TabStripModel::activate(const QUuid &tabID)
{
    if (m_workspace)
        m_workspace->mutateTabs([&](TabStrip &tabs) { tabs.activate(tabID); });
}

// An empty colour is a valid argument: the menu's "None" entry passes it.
void TabStripModel::setColor(std::optional<TabColor> color, const QUuid &tabID)
{
    if (m_workspace)
        m_workspace->mutateTabs([&](TabStrip &tabs) { tabs.setColor(color, tabID); });
}

void TabStripModel::dragStarted(const QUuid &tabID)
{
    m_draggedTabID = tabID;
}

// The format alone does not suffice, because a tab dragged from another strip has it too; the id
// must match the drag this model was told of.
bool TabStripModel::acceptsDrag(const QMimeData *data) const
{
    return m_draggedTabID && data && data->hasFormat(dragMimeType)
           && data->data(dragMimeType) == idText(*m_draggedTabID);
}

void TabStripModel::dragEntered(const QUuid &targetTabID, const QMimeData *data)
{
    // acceptsDrag has to come first: it makes sure that m_draggedTabID holds a value before the
    // next test dereferences it.
    if (!acceptsDrag(data) || *m_draggedTabID == targetTabID || !m_workspace)
        return;
    // The copy stays valid even if the drag is ended while the tabs change.
    const QUuid dragged = *m_draggedTabID;
    m_workspace->mutateTabs([&](TabStrip &tabs) { tabs.move(dragged, targetTabID); });
}

void TabStripModel::dragEnded()
{
    m_draggedTabID.reset();
}

// The caller owns the result until it hands it on, as startDrag does to its QDrag.
QMimeData *TabStripModel::dragData(const QUuid &tabID)
{
    auto *data = new QMimeData;
    data->setData(dragMimeType, idText(tabID));
    return data;
}

TabStripModel::Fill TabStripModel::fill(std::optional<TabColor> color, bool isActive, bool hovering)
{
    if (color)
        return Fill{Fill::Base::TabColor, color, isActive ? 0.38 : 0.18};
    if (isActive)
        return Fill{Fill::Base::Accent, std::nullopt, 0.22};
    return Fill{Fill::Base::Primary, std::nullopt, hovering ? 0.06 : 0.0};
}

QColor TabStripModel::fillColor(const Fill &fill, const QPalette &palette)
{
    QColor color;
    switch (fill.base) {
    case Fill::Base::Accent:
        color = palette.color(QPalette::Highlight);
        break;
    case Fill::Base::Primary:
        color = palette.color(QPalette::WindowText);
        break;
    case Fill::Base::TabColor:
        // fill() sets a colour whenever it picks this base; grey covers a Fill built by hand
        // without one.
        color = standardColor(fill.color.value_or(TabColor::Gray));
        break;
    }
    color.setAlphaF(float(fill.opacity));
    return color;
}

QColor TabStripModel::standardColor(TabColor color)
{
    switch (color) {
    case TabColor::Red:
        return QColor(0xff, 0x3b, 0x30);
    case TabColor::Orange:
        return QColor(0xff, 0x95, 0x00);
    case TabColor::Yellow:
        return QColor(0xff, 0xcc, 0x00);
    case TabColor::Green:
        return QColor(0x28, 0xcd, 0x41);
    case TabColor::Blue:
        return QColor(0x00, 0x7a, 0xff);
    case TabColor::Purple:
        return QColor(0xaf, 0x52, 0xde);
    case TabColor::Gray:
        return QColor(0x8e, 0x8e, 0x93);
    }
    // Reached only by a value outside the cases above; the result is an invalid QColor.
    return {};
}

QList<TabStripModel::ColorMenuEntry> TabStripModel::colorMenu(std::optional<TabColor> current)
{
    QList<ColorMenuEntry> entries;
    for (TabColor color : allTabColors) {
        QString title = rawValue(color);
        // Needs a non-empty name; "red" becomes "Red".
        title[0] = title[0].toUpper();
        entries.append({title, color, current == color});
    }
    // With no current colour each comparison above is false, so this entry alone is checked.
    entries.append({QStringLiteral("None"), std::nullopt, !current});
    return entries;
}

SymbolName TabStripModel::kindSymbol(const WorkspaceTab::Kind &kind)
{
    switch (kind.which()) {
    case WorkspaceTab::Kind::Case::Table:
        return "tablecells";
    case WorkspaceTab::Kind::Case::NewTable:
        return "tablecells.badge.ellipsis";
    case WorkspaceTab::Kind::Case::Sql:
        break;
    }
    // SQL tabs end here, as would a kind without a case of its own.
    return "curlybraces";
}

TabStripModel::~TabStripModel() = default;

} // namespace pelidor
