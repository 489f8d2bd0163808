/*
 * Each visual change of the tab passes through updateState, which sets the close button's
 * visibility and asks for a repaint; paintEvent then derives the fill afresh from the stored tab,
 * active flag and hover flag. A left press is remembered in m_pressPosition and becomes either a
 * drag, once the pointer has moved far enough, or a click on release, but not both. Clicks, menu
 * choices and drags go to the strip or its model, and their outcome comes back through setTab.
 * During a drag the item under the pointer reports the entry, and that alone reorders the tabs.
 */
#include "app/tabs/TabItemView.h"

#include "app/base/AppFonts.h"
#include "app/base/CommandDefinition.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/SymbolLabel.h"
#include "app/tabs/TabStripView.h"
#include "core/util/NameForDisplay.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QtMath>

namespace pelidor {

namespace {

// A one-line plain-text label that cuts its text at the end to the width it gets, and asks for
// the width of the whole text.
class EndElidedLabel : public QLabel
{
public:
    explicit EndElidedLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Keeps the whole text apart from what QLabel holds, so that eliding can start from it again
    // at every width.
    void setFullText(const QString &text)
    {
        m_fullText = text;
        setToolTip(QString());
        elide();
        // The cut text may come out the same while the whole text's width differs, so the layout
        // is told outright that the hint has changed.
        updateGeometry();
    }

    // The whole text's width rounded up: a width rounded down would cut the text it measures.
    QSize sizeHint() const override
    {
        return {qCeil(QFontMetricsF(font()).horizontalAdvance(m_fullText)), fontMetrics().height()};
    }
    // A zero minimum width lets the layout squeeze the title as far as the item's own minimum
    // width demands.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Always cuts m_fullText, never the text already shown, so a label that was narrowed gets its
    // letters back when it widens.
    void elide() { QLabel::setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, width())); }

    QString m_fullText;
};

} // namespace

TabItemView::TabItemView(TabStripView *strip, const WorkspaceTab &tab, bool isActive, QWidget *parent)
    : QWidget(parent)
    , m_strip(strip)
    , m_icon(kit::symbolLabel(TabStripModel::kindSymbol(tab.kind), 10))
    , m_title(new EndElidedLabel(this))
    // It closes this tab (the command closes the active one), under the command's name and key.
    , m_close(kit::symbolButton("xmark", CommandDefinition::of(AppCommands::Command::CloseTab).toolTip()))
{
    setAcceptDrops(true);
    setFixedHeight(itemHeight);
    setMinimumWidth(minimumItemWidth);
    setMaximumWidth(maximumItemWidth);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);

    m_title->setFont(AppFonts::defaultFonts().ui);
    m_close->setIconSize(QSize(8, 8));
    // The hidden button keeps its room; otherwise the title would be cut anew each time the
    // pointer enters or leaves.
    QSizePolicy keepRoom = m_close->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_close->setSizePolicy(keepRoom);
    // The id is read at the click, so it is the one given by the latest setTab.
    connect(m_close, &QToolButton::clicked, this, [this] { m_strip->closeTab(m_tab.id); });

    kit::Row{m_icon, kit::grow(m_title), m_close}.margins(10, 0).spacing(kit::Space::pt4).attachTo(this);

    setTab(tab, isActive);
}

// Takes a copy of the tab as it stands now. The strip calls this on the items it keeps, and the
// hover flag survives the call.
void TabItemView::setTab(const WorkspaceTab &tab, bool isActive)
{
    m_tab = tab;
    m_isActive = isActive;
    m_icon->setSymbol(TabStripModel::kindSymbol(tab.kind));
    // A table's title is its name as the server gives it.
    const QString title = nameForDisplay(tab.title);
    // The cast holds because the constructor puts nothing but an EndElidedLabel into m_title; the
    // header knows it only as a QLabel.
    static_cast<EndElidedLabel *>(m_title)->setFullText(title);
    setAccessibleName(title);
    updateState();
}

QString TabItemView::shownTitle() const
{
    return m_title->text();
}

void TabItemView::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    updateState();
}

void TabItemView::updateState()
{
    m_close->setVisible(TabStripModel::showsCloseButton(m_isActive, m_hovering));
    update();
}

// The actions capture the id and a guarded strip pointer rather than this item, since the item may
// be on its way out when its tab closes. The menu is the context of each connection, so they end
// with it.
QMenu *TabItemView::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QUuid id = m_tab.id;
    QPointer<TabStripView> strip = m_strip;
    menu->addAction(QStringLiteral("Close Tab"), menu, [strip, id] {
        if (strip)
            strip->closeTab(id);
    });
    menu->addAction(QStringLiteral("Close Other Tabs"), menu, [strip, id] {
        if (strip)
            strip->closeOtherTabs(id);
    });
    menu->addSeparator();
    QMenu *colors = menu->addMenu(QStringLiteral("Color"));
    const QList<TabStripModel::ColorMenuEntry> entries = TabStripModel::colorMenu(m_tab.color);
    for (const TabStripModel::ColorMenuEntry &entry : entries) {
        // Only the "None" entry has no colour, and it comes last, so the separator falls between
        // the colours and it.
        if (!entry.color)
            colors->addSeparator();
        QAction *action = colors->addAction(entry.title, menu, [strip, id, color = entry.color] {
            if (strip)
                strip->model()->setColor(color, id);
        });
        action->setCheckable(true);
        // The check mark reflects the tab's colour when the menu was made, which is why a menu is
        // made for each opening.
        action->setChecked(entry.isChecked);
    }
    return menu;
}

void TabItemView::paintEvent(QPaintEvent *)
{
    const QColor color = TabStripModel::fillColor(fill(), palette());
    // A tab that is inactive, uncoloured and not hovered has opacity 0: nothing is drawn and the
    // strip's background shows through.
    if (color.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, color);
}

void TabItemView::enterEvent(QEnterEvent *)
{
    setHovering(true);
}

void TabItemView::leaveEvent(QEvent *)
{
    setHovering(false);
}

void TabItemView::mousePressEvent(QMouseEvent *event)
{
    // A set m_pressPosition also serves as the flag that a left press began on this item.
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void TabItemView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPosition || !(event->buttons() & Qt::LeftButton))
        return;
    // With a drag distance of 10, a move by (6, 3) sums to 9 and can still end as a click, while
    // (6, 4) sums to 10 and starts the drag.
    if ((event->position().toPoint() - *m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before startDrag, which blocks until the drag ends, so that no later move or release
    // is taken for part of this press.
    m_pressPosition.reset();
    m_strip->startDrag(this);
}

void TabItemView::mouseReleaseEvent(QMouseEvent *event)
{
    // Evaluated before the reset below, which would erase the press it reads. A release outside
    // the item counts as no click.
    const bool clicked = m_pressPosition && event->button() == Qt::LeftButton
                         && rect().contains(event->position().toPoint());
    m_pressPosition.reset();
    if (clicked)
        m_strip->model()->activate(m_tab.id);
}

void TabItemView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    // popup() returns at once, so the menu must outlive this call; it deletes itself on closing,
    // or goes with the item, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TabItemView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_strip->model()->acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The reordering happens on entry, not on the drop, so the tabs shift while the pointer
    // travels along the strip.
    m_strip->model()->dragEntered(m_tab.id, event->mimeData());
}

void TabItemView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_strip->model()->acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // Only the answer is repeated here; the move was made on entry, so resting over a tab does not
    // move it again.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TabItemView::dropEvent(QDropEvent *event)
{
    // The order changed while the drag moved; the drop only ends it.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // startDrag ends the drag once more when exec() returns; the second reset changes nothing.
    m_strip->model()->dragEnded();
}

} // namespace pelidor
