/*
 * Keeps an ordered list of tabs, the id of the active one, a bounded stack of closed tabs and a
 * counter for SQL titles. New and reopened tabs go through append, which adds at the end and
 * activates; operations on an id go through indexOf, a linear search that gives -1 for an unknown
 * one. The active tab is held by id rather than by position, so reordering needs no correction of
 * it, while close and restore have to choose a valid one.
 */
#include "core/workspace/TabStrip.h"

#include "core/util/DecimalInteger.h"
#include "core/util/ListMove.h"

#include <algorithm>
#include <limits>

namespace pelidor {

namespace {

const QString sqlTitlePrefix = QStringLiteral("Query ");

// One past the number, or the number itself at the top of the range: a strip restored with the
// largest number keeps handing it out rather than overflowing.
qint64 following(qint64 number)
{
    return number < std::numeric_limits<qint64>::max() ? number + 1 : number;
}

} // namespace

std::optional<WorkspaceTab> TabStrip::activeTab() const
{
    if (!m_activeTabID)
        return std::nullopt;
    return tab(*m_activeTabID);
}

std::optional<WorkspaceTab> TabStrip::tab(const QUuid &id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_tabs[index];
}

qsizetype TabStrip::indexOf(const QUuid &id) const
{
    const auto found = std::find_if(m_tabs.cbegin(), m_tabs.cend(),
                                    [&](const WorkspaceTab &tab) { return tab.id == id; });
    return found == m_tabs.cend() ? -1 : found - m_tabs.cbegin();
}

void TabStrip::restore(QList<WorkspaceTab> tabs, std::optional<QUuid> activeTabID)
{
    m_tabs = std::move(tabs);
    if (activeTabID && indexOf(*activeTabID) >= 0)
        m_activeTabID = activeTabID;
    else if (!m_tabs.isEmpty())
        m_activeTabID = m_tabs.first().id;
    else
        m_activeTabID.reset();

    qint64 highest = 0;
    for (const WorkspaceTab &tab : std::as_const(m_tabs)) {
        if (tab.kind.which() != WorkspaceTab::Kind::Case::Sql || !tab.title.startsWith(sqlTitlePrefix))
            continue;
        // A remainder that is no number is skipped: "Query 2", "Query 7" and "Query x" give 7, so
        // the next tab is "Query 8". With no match the highest stays 0 and numbering begins at 1.
        if (const auto number = parseDecimalInteger(QStringView(tab.title).sliced(sqlTitlePrefix.size())))
            highest = std::max(highest, *number);
    }
    m_nextSQLNumber = following(highest);
}

QUuid TabStrip::append(WorkspaceTab tab)
{
    // Copied first, because the tab is moved from on the next line.
    const QUuid id = tab.id;
    m_tabs.append(std::move(tab));
    m_activeTabID = id;
    return id;
}

QUuid TabStrip::openTable(const TableIdentifier &table, const QString &database)
{
    for (const WorkspaceTab &tab : std::as_const(m_tabs)) {
        // The database counts as well as the table, so equal tables in two databases get a tab
        // each.
        if (tab.database == database && tab.kind.tableIdentifier() == table) {
            m_activeTabID = tab.id;
            return tab.id;
        }
    }
    return append({QUuid::createUuid(), WorkspaceTab::Kind::table(table), database, table.name, std::nullopt});
}

QUuid TabStrip::openSQLTab(const QString &database)
{
    const QString title = sqlTitlePrefix + QString::number(m_nextSQLNumber);
    m_nextSQLNumber = following(m_nextSQLNumber);
    return append({QUuid::createUuid(), WorkspaceTab::Kind::sql(), database, title, std::nullopt});
}

QUuid TabStrip::openNewTable(const QString &schema, const QString &database)
{
    return append({QUuid::createUuid(), WorkspaceTab::Kind::newTable(schema), database, QStringLiteral("New Table"),
                   std::nullopt});
}

void TabStrip::retitle(const QUuid &id, const QString &title)
{
    if (const qsizetype index = indexOf(id); index >= 0)
        m_tabs[index].title = title;
}

void TabStrip::close(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    m_recentlyClosed.append(m_tabs.takeAt(index));
    // The oldest entries go from the front: with a limit of 10, the eleventh close drops the
    // first.
    if (m_recentlyClosed.size() > reopenStackLimit)
        m_recentlyClosed.remove(0, m_recentlyClosed.size() - reopenStackLimit);
    // From closeActive, id refers to the value inside m_activeTabID, so it must not be read once
    // the active tab has been changed below.
    if (m_activeTabID != id)
        return;
    // After the removal the old index names the right-hand neighbour. Closing B in A, B, C
    // activates C at 1; closing C clamps 2 to 1 and activates B.
    if (m_tabs.isEmpty())
        m_activeTabID.reset();
    else
        m_activeTabID = m_tabs[std::min(index, m_tabs.size() - 1)].id;
}

void TabStrip::closeActive()
{
    if (m_activeTabID)
        close(*m_activeTabID);
}

std::optional<QUuid> TabStrip::reopenLastClosed()
{
    if (m_recentlyClosed.isEmpty())
        return std::nullopt;
    return append(m_recentlyClosed.takeLast());
}

void TabStrip::activate(const QUuid &id)
{
    if (indexOf(id) >= 0)
        m_activeTabID = id;
}

void TabStrip::activateIndex(qint64 index)
{
    if (index >= 0 && index < m_tabs.size())
        m_activeTabID = m_tabs[index].id;
}

void TabStrip::activateNext()
{
    step(1);
}

void TabStrip::activatePrevious()
{
    step(-1);
}

void TabStrip::step(qsizetype by)
{
    if (m_tabs.isEmpty())
        return;
    const qsizetype count = m_tabs.size();
    const qsizetype index = m_activeTabID ? indexOf(*m_activeTabID) : -1;
    // Adding count keeps a backward step from going negative: from the first of 3 tabs, (0 - 1 +
    // 3) % 3 is 2, the last.
    m_activeTabID = m_tabs[index < 0 ? 0 : (index + by + count) % count].id;
}

void TabStrip::setColor(std::optional<TabColor> color, const QUuid &id)
{
    if (const qsizetype index = indexOf(id); index >= 0)
        m_tabs[index].color = color;
}

void TabStrip::move(const QSet<qint64> &fromOffsets, qint64 toOffset)
{
    m_tabs = ListMove::moved(m_tabs, fromOffsets, toOffset);
}

void TabStrip::move(const QUuid &id, const std::optional<QUuid> &before)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    WorkspaceTab moved = m_tabs.takeAt(index);
    // Looked up after the removal, so the position already fits the insert: moving A before C in
    // A, B, C finds C at 1 and gives B, A, C.
    const qsizetype target = before ? indexOf(*before) : -1;
    if (target >= 0)
        m_tabs.insert(target, std::move(moved));
    else
        m_tabs.append(std::move(moved));
}

} // namespace pelidor
