/*
 * Keeps the records that a window's widgets publish and works out which of them apply to the
 * active tab. Publishing and withdrawing both go through change(), which edits the holder's entry
 * and emits changed(). records() picks a winner for each kind at the time of the call, so no
 * result is cached that could go stale.
 */
#include "app/base/FocusedValues.h"

#include <QApplication>

namespace pelidor {

namespace {

// How many parents up `widget` meets `top` (more is further in); -1 when it is not inside it or something on the
// way was hidden on purpose (a page of a stack not shown, a part switched off).
int depthIn(const QWidget *widget, const QWidget *top)
{
    int depth = 0;
    for (const QWidget *w = widget; w; w = w->parentWidget(), ++depth) {
        if (w == top)
            return depth;
        // A widget that has not been shown yet also reports isHidden(); the explicit flag tells it
        // apart, so a tab still being set up counts. The tab itself is not tested, since the match
        // above returns first.
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return -1;
    }
    return -1;
}

} // namespace

FocusedValues::FocusedValues(QWidget *window) : QObject(window), m_window(window)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusedValues::changed);
}

FocusedValues *FocusedValues::of(const QWidget *widget)
{
    return widget ? widget->window()->findChild<FocusedValues *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FocusedValues::setActiveTab(QWidget *content)
{
    if (m_activeTab == content)
        return;
    m_activeTab = content;
    Q_EMIT changed();
}

void FocusedValues::change(QWidget *holder, const std::function<void(FocusedRecords &)> &edit)
{
    // The first change makes the entry and its one connection. Withdrawing empties a record but
    // leaves the entry, so publishing again does not connect twice.
    if (!m_records.contains(holder)) {
        connect(holder, &QObject::destroyed, this, [this, holder] {
            m_records.remove(holder);
            Q_EMIT changed();
        });
    }
    edit(m_records[holder]);
    Q_EMIT changed();
}

template <FocusedRecord Record>
std::optional<Record> FocusedValues::innermost() const
{
    const QWidget *tab = m_activeTab;
    if (!tab)
        return std::nullopt;
    // This is the window's own focus widget, which it keeps while another window is active.
    const QWidget *focus = m_window->focusWidget();
    const std::optional<Record> *best = nullptr;
    int bestDepth = -1;
    bool bestHoldsFocus = false;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        const std::optional<Record> &record = it.value().*FocusedRecords::member<Record>();
        if (!record)
            continue;
        const int depth = depthIn(it.key(), tab);
        if (depth < 0)
            continue;
        const bool holdsFocus = focus && (focus == it.key() || it.key()->isAncestorOf(focus));
        // Focus outranks depth: a holder at depth 1 around the focus beats one at depth 3 without
        // it. When both or neither hold the focus, the deeper one wins.
        if (!best || (holdsFocus && !bestHoldsFocus) || (holdsFocus == bestHoldsFocus && depth > bestDepth)) {
            best = &record;
            bestDepth = depth;
            bestHoldsFocus = holdsFocus;
        }
    }
    return best ? *best : std::nullopt;
}

FocusedRecords FocusedValues::records() const
{
    return FocusedRecords{
        .sqlEditor = innermost<SQLEditorActions>(),
        .tableEdit = innermost<TableEditActions>(),
        .structureEdit = innermost<StructureEditActions>(),
    };
}

bool FocusedValues::noteShown(const QUuid &tabID)
{
    if (m_shownTabs.contains(tabID))
        return false;
    m_shownTabs.insert(tabID);
    return true;
}

} // namespace pelidor
