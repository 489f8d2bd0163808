/*
 * Shows one section of the connections list as bands placed by hand, without a layout, so that
 * rows can slide during a drag. The model owns order, selection, hover and drag state; mouse input
 * is reported to it, and its signals trigger a rebuild, a repaint of the fills or a new placement.
 * m_bands holds the rows that have a widget and m_pending those still waiting for one, so every
 * lookup by ID must allow for a missing band. Height and slots count both kinds.
 */
#include "app/sidebar/ConnectionRunView.h"

#include "app/kit/ItemsOnScreen.h"
#include "app/kit/RowHeight.h"
#include "app/sidebar/ConnectionRowView.h"
#include "app/sidebar/ReorderGesture.h"
#include "app/sidebar/SidebarRowBand.h"
#include "app/sidebar/SidebarStyle.h"
#include "core/workspace/ConnectionsManager.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include <cmath>

namespace pelidor {

int ConnectionRunView::bandWidth(const AppFonts &fonts, int titleWidth)
{
    // Measures a throwaway row. The staging tag keeps the badge visible, whereas a local one would
    // hide it and leave its width out.
    ConnectionConfig widest;
    widest.environmentTag = EnvironmentTag::Staging;
    // The title takes no room of its own in the row's layout: it gets what the rest leaves.
    const SidebarRowBand band(new ConnectionRowView(widest, ConnectionStateMachine::State::disconnected(), fonts),
                              fonts.ui);
    return band.sizeHint().width() + titleWidth;
}

ConnectionRunView::ConnectionRunView(ConnectionsSidebarModel *model, SectionID section, const AppFonts &fonts,
                                     QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_section(section)
    , m_fonts(fonts)
    , m_rowHeight(kit::rowHeight(kit::RowKind::Sidebar, fonts.ui))
{
    setFont(fonts.ui);
    setObjectName(section == SectionID::Pinned ? QStringLiteral("pinnedRun") : QStringLiteral("ungroupedRun"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_chunkTimer.setSingleShot(true);
    // A zero interval fires once the event loop is free again; each chunk starts the timer anew
    // while rows remain.
    m_chunkTimer.setInterval(0);
    connect(&m_chunkTimer, &QTimer::timeout, this, &ConnectionRunView::makePendingRows);
    connect(model, &ConnectionsSidebarModel::rowsChanged, this, &ConnectionRunView::rebuild);
    connect(model, &ConnectionsSidebarModel::bandsChanged, this, &ConnectionRunView::updateBands);
    connect(model, &ConnectionsSidebarModel::rowStateChanged, this, [this](const QUuid &id) {
        // A row still pending is skipped without losing the change, because makeBand() reads the
        // state from the model when it is made.
        if (ConnectionRowView *row = this->row(id))
            row->setState(m_model->state(id));
    });
    connect(model, &ConnectionsSidebarModel::dragChanged, this, [this](SectionID changed, bool slotsMoved) {
        // The signal names the section that changed; other sections' drags are ignored here.
        if (changed == m_section)
            place(slotsMoved);
    });
    rebuild();
}

// Null for an unknown ID and for a row still pending. The cast holds because makeBand() puts
// nothing but a ConnectionRowView into a band.
ConnectionRowView *ConnectionRunView::row(const QUuid &id) const
{
    SidebarRowBand *band = m_bands.value(id);
    return band ? static_cast<ConnectionRowView *>(band->content()) : nullptr;
}

QList<QUuid> ConnectionRunView::drawnOrder() const
{
    QList<QUuid> order;
    for (const ConnectionConfig &config : m_model->displayedRun(m_section))
        order.append(config.id);
    return order;
}

// Reuses bands by taking them out of m_bands, so what is left there afterwards has gone from the
// run. With bands A, B, C and a run of B, D, band B is kept, D is made or queued, and A and C are
// deleted.
void ConnectionRunView::rebuild()
{
    const QList<ConnectionConfig> run = m_model->run(m_section);
    QHash<QUuid, SidebarRowBand *> bands;
    // The queue is filled again from the new run, so connections removed meanwhile are never made.
    m_pending.clear();
    // An empty run has no row whose height the drag could measure by.
    m_slotHeight = run.isEmpty() ? 0 : m_rowHeight;
    // Rows that can be on screen are made now, the others a chunk per turn of the event loop:
    // a long list then shows at once and the program keeps answering while the rest are made.
    const qsizetype budget = rowsOnScreen();
    qsizetype made = 0;
    for (const ConnectionConfig &config : run) {
        // Rows keep their identity across changes, and with it an open failure popover.
        SidebarRowBand *band = m_bands.take(config.id);
        if (band) {
            static_cast<ConnectionRowView *>(band->content())->setConfig(config);
        } else if (made < budget) {
            // Only new bands count against the budget; reused ones cost little.
            band = makeBand(config);
            ++made;
        } else {
            m_pending.append(config);
            continue;
        }
        bands.insert(config.id, band);
    }
    for (auto gone = m_bands.cbegin(); gone != m_bands.cend(); ++gone) {
        // The model is told before the band goes, so that it does not keep a hover on a row that
        // no longer exists.
        m_model->hoverLeft(gone.key());
        delete gone.value();
        m_animations.remove(gone.key());
    }
    // Has to precede setFixedHeight(), whose resize can call place(), which reads m_bands.
    m_bands = std::move(bands);
    m_model->setRowHeight(m_slotHeight);
    // Pending rows are counted too, so 100 rows of 28 pixels take 2800 from the start and the
    // height does not grow as chunks arrive.
    setFixedHeight(m_slotHeight * int(run.size()));
    updateBands();
    place(false);
    if (!m_pending.isEmpty())
        m_chunkTimer.start();
}

SidebarRowBand *ConnectionRunView::makeBand(const ConnectionConfig &config)
{
    auto *row = new ConnectionRowView(config, m_model->state(config.id), m_fonts);
    auto *band = new SidebarRowBand(row, m_fonts.ui, this);
    // The handlers outlive the config reference, so they capture a copy of the ID.
    const QUuid id = config.id;
    connect(band, &SidebarRowBand::entered, this, [this, id] { m_model->hoverEntered(id); });
    connect(band, &SidebarRowBand::left, this, [this, id] { m_model->hoverLeft(id); });
    // A child added to a parent already on screen stays hidden until shown. Its position is still
    // unset; the caller must follow with place().
    band->show();
    return band;
}

qsizetype ConnectionRunView::rowsOnScreen() const
{
    return kit::itemsOnScreen(this, Qt::Vertical, m_slotHeight);
}

void ConnectionRunView::makePendingRows()
{
    // The configurations are the run's as rebuild() read it: any change to the run rebuilds.
    QSet<QUuid> made;
    // Works from the front, so rows fill in from the top. If itemsPerTurn were 20, 45 pending rows
    // would take turns of 20, 20 and 5.
    while (!m_pending.isEmpty() && made.size() < kit::itemsPerTurn) {
        const ConnectionConfig config = m_pending.takeFirst();
        m_bands.insert(config.id, makeBand(config));
        made.insert(config.id);
    }
    // New bands have no fill yet, though one of them may be the selected row.
    updateBands();
    place(false, made);
    if (!m_pending.isEmpty())
        m_chunkTimer.start();
}

void ConnectionRunView::updateBands()
{
    for (auto band = m_bands.cbegin(); band != m_bands.cend(); ++band) {
        QColor fill = Qt::transparent;
        switch (m_model->band(band.key())) {
        case ConnectionsSidebarModel::Band::Selected:
            fill = SidebarStyle::selectedRowFill(palette());
            break;
        case ConnectionsSidebarModel::Band::Hovered:
            fill = SidebarStyle::hoveredRowFill(palette());
            break;
        case ConnectionsSidebarModel::Band::None:
            break;
        }
        band.value()->setFill(fill);
    }
}

// Puts each band at its slot plus the model's drag offset. An empty `only` means all bands;
// otherwise the rest are left alone, along with any animation they are running.
void ConnectionRunView::place(bool animated, const QSet<QUuid> &only)
{
    const std::optional<ReorderSession> &session = m_model->session(m_section);
    const QList<QUuid> order = drawnOrder();
    for (int slot = 0; slot < order.size(); ++slot) {
        SidebarRowBand *band = m_bands.value(order[slot]);
        if (!band || (!only.isEmpty() && !only.contains(order[slot])))
            continue;
        const bool dragged = session && session->draggingID == order[slot];
        // For example slot 3 with rows of 28 and an offset of -10.4 gives 84 - 10 = 74.
        const int y = slot * m_slotHeight + int(std::lround(m_model->offset(m_section, order[slot])));
        const QRect target(0, y, width(), m_slotHeight);
        QPointer<QPropertyAnimation> &animation = m_animations[order[slot]];
        // A running animation would overwrite the position set below.
        if (animation)
            animation->stop();
        band->resize(target.size());
        if (dragged) {
            // The dragged row follows the pointer at once, above its neighbours.
            band->move(target.topLeft());
            band->raise();
        } else if (animated && band->pos() != target.topLeft()) {
            if (!animation) {
                // Owned by the band and deleted with it; the QPointer in m_animations then reads
                // null. It is kept after it stops and is reused for the next move.
                animation = new QPropertyAnimation(band, "pos", band);
                animation->setDuration(int(SidebarStyle::rowAnimationDuration.count()));
                animation->setEasingCurve(SidebarStyle::rowAnimationCurve);
            }
            // Starts from where the band is now, so an interrupted slide carries on without a
            // jump.
            animation->setStartValue(band->pos());
            animation->setEndValue(target.topLeft());
            animation->start();
        } else {
            band->move(target.topLeft());
        }
    }
}

std::optional<QUuid> ConnectionRunView::rowAt(const QPoint &pos) const
{
    for (auto band = m_bands.cbegin(); band != m_bands.cend(); ++band)
        if (band.value()->geometry().contains(pos))
            return band.key();
    return std::nullopt;
}

void ConnectionRunView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Stores the ID and not the band, since a rebuild before the release may delete the widget. It
    // is empty when the press hit no row.
    m_pressedID = rowAt(event->position().toPoint());
    m_pressPos = event->position().toPoint();
    m_dragging = false;
    event->accept();
}

void ConnectionRunView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedID || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint travel = event->position().toPoint() - m_pressPos;
    // Distance counts in both directions, so a travel of (3, 4) is 5, but only the vertical part
    // moves the row. Once begun, the drag lasts until release, even if the pointer returns.
    if (!m_dragging && std::hypot(travel.x(), travel.y()) >= ReorderGesture::minimumDistance)
        m_dragging = true;
    if (m_dragging)
        m_model->dragMoved(m_section, *m_pressedID, travel.y());
    event->accept();
}

void ConnectionRunView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressedID) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Both press fields are reset before the model is called, so the gesture is already over if
    // that call changes the rows.
    const QUuid pressed = *std::exchange(m_pressedID, std::nullopt);
    if (std::exchange(m_dragging, false))
        m_model->dragReleased(m_section);
    else if (rowAt(event->position().toPoint()) == pressed)
        m_model->select(pressed);
    event->accept();
}

QMenu *ConnectionRunView::makeMenu(const QUuid &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("connectionMenu"));
    for (const ConnectionsSidebarModel::MenuItem &item : m_model->menuItems(id)) {
        if (item.separatorBefore)
            menu->addSeparator();
        // The action's handler copies the ID and the item's action, because `item` is gone by the
        // time the user picks it.
        QAction *action = menu->addAction(item.title);
        // The model re-reads the connection when the item runs.
        connect(action, &QAction::triggered, this,
                [this, id, what = item.action] { m_model->trigger(id, what, window()); });
    }
    return menu;
}

void ConnectionRunView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::optional<QUuid> id = rowAt(event->pos());
    if (!id)
        return;
    QMenu *menu = makeMenu(*id, this);
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ConnectionRunView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Bands have no layout to stretch them, so each takes the new width here, at once and without
    // sliding.
    place(false);
}

void ConnectionRunView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The bands store finished colours, which have to be worked out again from the new palette.
    if (event->type() == QEvent::PaletteChange)
        updateBands();
}

} // namespace pelidor
