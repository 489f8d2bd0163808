#pragma once

#include "core/models/TableIdentifier.h"
#include "core/workspace/TabColor.h"
#include "core/workspace/WorkspaceTab.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// The tabs of one connection's window: the open tabs in display order, the active one, the
// recently closed ones that can be reopened, and the number of the next SQL tab. A plain value;
// the workspace holds one and pairs its tabs with their stores.
//
// Always true: the ids in `tabs` are distinct, and `activeTabID` is none exactly when there is
// no tab, otherwise the id of one of them. Operations given an id that no open tab has do
// nothing.
class TabStrip
{
public:
    // The most closed tabs kept for reopening.
    static constexpr qsizetype reopenStackLimit = 10;

    TabStrip() = default;

    const QList<WorkspaceTab> &tabs() const { return m_tabs; }
    const std::optional<QUuid> &activeTabID() const { return m_activeTabID; }
    // Oldest first, the most recently closed last.
    const QList<WorkspaceTab> &recentlyClosed() const { return m_recentlyClosed; }
    // The number in the title of the next SQL tab.
    qint64 nextSQLNumber() const { return m_nextSQLNumber; }

    std::optional<WorkspaceTab> activeTab() const;
    // The open tab with the id.
    std::optional<WorkspaceTab> tab(const QUuid &id) const;

    // Puts saved tabs back as given (their ids must be distinct). The given active tab when it is
    // among them, else the first. SQL tabs continue numbering after the highest "Query N" among
    // the titles. The reopen stack stays.
    void restore(QList<WorkspaceTab> tabs, std::optional<QUuid> activeTabID);

    // The tab of that table in that database, reused when open (title, colour and place kept),
    // else a new one at the end titled with the table's name; activated either way.
    QUuid openTable(const TableIdentifier &table, const QString &database);
    // A new SQL tab "Query N" at the end, activated. Numbers are never reused.
    QUuid openSQLTab(const QString &database);
    // A new "New Table" tab at the end, activated.
    QUuid openNewTable(const QString &schema, const QString &database);
    // As given: no trimming, empty allowed.
    void retitle(const QUuid &id, const QString &title);

    // The tab goes onto the reopen stack. When it was active, the tab that takes its place
    // becomes active (the last tab when it was the last).
    void close(const QUuid &id);
    void closeActive();
    // The most recently closed tab back, at the end, activated; none when nothing was closed.
    std::optional<QUuid> reopenLastClosed();

    void activate(const QUuid &id);
    // Nothing when the position is out of range.
    void activateIndex(qint64 index);
    // Wrap around at the ends; with no tab active, the first tab.
    void activateNext();
    void activatePrevious();

    void setColor(std::optional<TabColor> color, const QUuid &id);

    // The tabs at the positions, as one block, before the tab at `toOffset` (the number of
    // tabs: the end). Every position must be below the number of tabs, and `toOffset` at most
    // that number. The active tab stays.
    void move(const QSet<qint64> &fromOffsets, qint64 toOffset);
    // The tab just before the target tab; at the end when there is no target or the target is
    // not open (or is the tab itself). The active tab stays.
    void move(const QUuid &id, const std::optional<QUuid> &before);

    friend bool operator==(const TabStrip &, const TabStrip &) = default;

private:
    qsizetype indexOf(const QUuid &id) const;
    QUuid append(WorkspaceTab tab);
    void step(qsizetype by);

    QList<WorkspaceTab> m_tabs;
    std::optional<QUuid> m_activeTabID;
    QList<WorkspaceTab> m_recentlyClosed;
    qint64 m_nextSQLNumber = 1;
};

} // namespace pelidor
