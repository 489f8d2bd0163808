/*
 * Keeps a row of item widgets in step with the model's tabs. Every tabsChanged leads to sync,
 * which reuses items by tab id, makes missing ones within a budget, drops those whose tab is gone
 * and lays the rest out in tab order; a zero timer goes on with what the budget left. Items call
 * back into closeTab, closeOtherTabs and startDrag, and the resulting changes return as another
 * tabsChanged. m_items has no order of its own: the order comes from the model.
 */
#include "app/tabs/TabStripView.h"

#include "app/kit/ItemsOnScreen.h"
#include "app/kit/LayoutBuilder.h"
#include "app/tabs/TabCloseGuard.h"
#include "app/tabs/TabItemView.h"
#include "app/tabs/TabStripModel.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace pelidor {

TabStripView::TabStripView(ConnectionWorkspace *workspace, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_model(new TabStripModel(workspace, this))
    , m_seams(std::move(seams))
    , m_scroll(new QScrollArea)
    , m_row(new QWidget)
{
    setFixedHeight(stripHeight);
    // The tabs go in before the stretch.
    m_rowLayout = kit::Row{kit::st}.margins(kit::Space::pt6, 0).spacing(kit::Space::pt2).attachTo(m_row);

    QScrollArea *scroll = m_scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills a viewport wider than the tabs, with the stretch taking the spare room.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_row);
    // Wheel events reach the viewport first, so the filter has to sit there.
    scroll->viewport()->installEventFilter(this);
    m_row->setAutoFillBackground(false); // the strip paints the background, tint included

    kit::Row{scroll}.attachTo(this);

    // A zero interval fires once the event loop has handled what is pending; being single-shot, it
    // runs again only if sync finds tabs still without items.
    m_chunkTimer.setSingleShot(true);
    m_chunkTimer.setInterval(0);
    connect(&m_chunkTimer, &QTimer::timeout, this, [this] { sync(kit::itemsPerTurn); });
    connect(m_model, &TabStripModel::tabsChanged, this, [this] { sync(itemsOnScreen()); });
    sync(itemsOnScreen());
}

void TabStripView::setProduction(bool isProduction)
{
    if (m_isProduction == isProduction)
        return;
    m_isProduction = isProduction;
    update();
}

QList<TabItemView *> TabStripView::items() const
{
    QList<TabItemView *> ordered;
    for (const WorkspaceTab &tab : m_model->tabs()) {
        // A tab whose item is not made yet is left out, so the list can be shorter than the tab
        // list.
        if (TabItemView *item = m_items.value(tab.id))
            ordered.append(item);
    }
    return ordered;
}

bool TabStripView::hasEveryItem() const
{
    // Comparing the counts is enough after a sync, because it keeps items of present tabs only.
    return m_items.size() == m_model->tabs().size();
}

// Items that exist do not count against the budget. With 25 new tabs and a budget of 10, the first
// 10 get items, 15 are passed over and the timer is started for them.
void TabStripView::sync(qsizetype budget)
{
    // Each tab found takes its item out of previous, so what remains after the loop belongs to
    // closed tabs. A moved-from container has no promised content, hence the clear().
    QHash<QUuid, TabItemView *> previous = std::move(m_items);
    m_items.clear();
    QList<TabItemView *> ordered;
    qsizetype made = 0;
    bool unmade = false;
    for (const WorkspaceTab &tab : m_model->tabs()) {
        TabItemView *item = previous.take(tab.id);
        if (item) {
            item->setTab(tab, m_model->isActive(tab.id));
        } else if (made < budget) {
            item = new TabItemView(this, tab, m_model->isActive(tab.id), m_row);
            ++made;
        } else {
            // The loop goes on instead of stopping: later tabs may already have items, which would
            // otherwise stay in previous and be deleted.
            unmade = true;
            continue;
        }
        m_items.insert(tab.id, item);
        ordered.append(item);
    }
    for (TabItemView *gone : std::as_const(previous)) {
        m_rowLayout->removeWidget(gone);
        // Deletion waits for the event loop, so the item is hidden now or it would linger on
        // screen outside the layout.
        gone->hide();
        gone->deleteLater(); // it may be the widget whose menu or button closed it
    }
    // Items are kept and only reordered, so a drag keeps its source while the strip changes.
    for (TabItemView *item : std::as_const(ordered))
        m_rowLayout->removeWidget(item);
    // With all kept items taken out first, index i is each one's exact place and the stretch ends
    // up behind them.
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        m_rowLayout->insertWidget(int(i), ordered[i]);
        // A child added to a parent already on screen stays hidden until it is shown.
        ordered[i]->show();
    }
    if (unmade)
        m_chunkTimer.start();
}

qsizetype TabStripView::itemsOnScreen() const
{
    // Reckons with the narrowest item plus the gap, so wider tabs only make the count generous.
    return kit::itemsOnScreen(this, Qt::Horizontal, TabItemView::minimumItemWidth + m_rowLayout->spacing());
}

void TabStripView::closeTab(const QUuid &tabID)
{
    TabCloseGuard::closeTab(m_model->workspace(), tabID, m_seams, window());
}

void TabStripView::closeOtherTabs(const QUuid &tabID)
{
    TabCloseGuard::closeOtherTabs(m_model->workspace(), tabID, m_seams, window());
}

void TabStripView::startDrag(TabItemView *item)
{
    const QUuid id = item->tab().id;
    // Must precede exec(): drag events arrive while it runs, and acceptsDrag refuses them until
    // the id is known.
    m_model->dragStarted(id);
    // exec() runs an event loop in which this view may be destroyed, so the pointer is checked
    // before any member is used again.
    QPointer<TabStripView> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(TabStripModel::dragData(id));
    drag->setPixmap(item->grab());
    drag->exec(Qt::MoveAction);
    // However the drag ended (a drop here, elsewhere or none), it is over.
    if (self)
        m_model->dragEnded();
}

bool TabStripView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    const auto *wheel = static_cast<QWheelEvent *>(event);
    // A usual wheel notch of 120 gives 30 pixels; devices that report pixels are followed exactly.
    const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
    // Sideways movement wins; a purely vertical turn is used in its place. A step of -30 raises
    // the bar's value by 30, and setValue keeps it within range.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    bar->setValue(bar->value() - step);
    return true;
}

void TabStripView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_isProduction) {
        QColor tint = TabStripModel::standardColor(TabColor::Red);
        tint.setAlphaF(0.18f);
        // Laid half-transparently over the window colour, so the tint follows light and dark
        // palettes; the items paint above both.
        painter.fillRect(rect(), tint);
    }
}

} // namespace pelidor
