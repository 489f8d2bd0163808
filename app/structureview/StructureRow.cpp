/*
 * Gives the editor's rows their frame: late building, the state tint, the drop button and a
 * sensible Tab order. The first paint, or a request for a control, leads to ensureBuilt, which
 * makes the layout, lets the subclass fill it through build, and then links the controls into the
 * focus chain. A non-null layout is the mark of a built row, and the drop button exists only from
 * then on.
 */
#include "app/structureview/StructureRow.h"

#include "app/base/AppFonts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/RowHeight.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "app/structureview/StructureRowRules.h"
#include "app/structureview/StructureRowStack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace pelidor {

using namespace kit;

StructureRow::StructureRow(const QUuid &id, DraftItemState state, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_state(state)
{
    // The height of a row of fields, which a row keeps before it makes them.
    setMinimumHeight(rowHeight(RowKind::Structure, AppFonts::defaultFonts().mono));
}

void StructureRow::ensureBuilt()
{
    if (isBuilt())
        return;
    // The controls go in before the spacer that keeps the drop button at the trailing end.
    m_dropButton = symbolButton(StructureRowRules::dropSymbol(false), QString(), this);
    m_dropButton->setFixedWidth(pixels(24, font()));
    // Setting the layout marks the row as built before build runs, so a call to dropButton() from
    // there returns at once instead of starting over.
    m_layout = Row{Stretch{0}, align(Qt::AlignVCenter, m_dropButton)}.margins(Space::pt8, 3).attachTo(this);
    build();
    // Must follow build, as the focus order is read from the filled layout.
    takeTurnInFocusChain();
    // Gives up the height reserved for the unbuilt row, so that the controls now decide it.
    setMinimumHeight(0);
    // Controls made for a row on screen show now, not with the next turn of the event loop.
    if (isVisible()) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // A control that build hid on purpose, such as a caption that does not apply, carries
            // this attribute and stays hidden.
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                child->show();
        }
    }
}

QList<QWidget *> StructureRow::focusOrder() const
{
    QList<QWidget *> order;
    if (!m_layout)
        return order;
    // Follows the layout, so the drop button comes last. Descendants are added too, because a
    // compound control may take the focus in an inner widget.
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget *control = m_layout->itemAt(i)->widget()) {
            order.append(control);
            order.append(control->findChildren<QWidget *>());
        }
    }
    // Tests the Tab bit: StrongFocus contains it and stays, ClickFocus does not and goes.
    order.removeIf([](const QWidget *control) { return !(control->focusPolicy() & Qt::TabFocus); });
    return order;
}

// Finds the widget to follow, then links this row's controls behind it one by one. With rows 0 and
// 4 built and row 2 being built, the search passes row 1, which has no controls, and stops at the
// last control of row 0; row 4 is not looked at.
void StructureRow::takeTurnInFocusChain()
{
    const QList<QWidget *> own = focusOrder();
    if (own.isEmpty())
        return;
    QWidget *after = nullptr;
    if (const auto *stack = qobject_cast<const StructureRowStack *>(parentWidget())) {
        const QList<QWidget *> &rows = stack->rows();
        const qsizetype at = rows.indexOf(this);
        const auto controlsOf = [&](qsizetype index) {
            const auto *row = qobject_cast<const StructureRow *>(rows[index]);
            return row ? row->focusOrder() : QList<QWidget *>();
        };
        for (qsizetype i = at - 1; at >= 0 && i >= 0 && !after; --i) {
            if (const QList<QWidget *> above = controlsOf(i); !above.isEmpty())
                after = above.last();
        }
        for (qsizetype i = at + 1; at >= 0 && i < rows.size() && !after; ++i) {
            // Standing before the row below means following whatever now precedes its first
            // control.
            if (const QList<QWidget *> below = controlsOf(i); !below.isEmpty())
                after = below.first()->previousInFocusChain();
        }
    }
    if (!after)
        after = own.first()->previousInFocusChain();
    for (QWidget *control : own) {
        // The predecessor found above can be one of this row's own controls, which cannot be
        // placed after itself.
        if (control != after)
            QWidget::setTabOrder(after, control);
        after = control;
    }
}

QToolButton *StructureRow::dropButton()
{
    ensureBuilt();
    return m_dropButton;
}

// The count is also the insert position: the first control goes to 0, the second to 1, each ahead
// of the spacer and the drop button.
void StructureRow::addControl(QWidget *control, int stretch)
{
    m_layout->insertWidget(m_controlCount++, control, stretch, Qt::AlignVCenter);
}

void StructureRow::setState(DraftItemState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

// Call only once the row is built, since the button is null before.
void StructureRow::setDropButton(SymbolName symbol, const QString &help)
{
    setButtonSymbol(m_dropButton, symbol);
    m_dropButton->setToolTip(help);
    m_dropButton->setAccessibleName(help);
}

QWidget *StructureRow::makeLockImage()
{
    return symbolLabel("lock", 12, toneColor(QApplication::palette(this), Tone::Secondary), this);
}

// The build is queued because making child widgets in the middle of painting would disturb it.
// Several paints may queue several calls; all but the first find the row built and return. The
// tint lies beneath the controls, as a parent paints before its children.
void StructureRow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Drawn means on screen: the controls come with the next turn of the event loop.
    if (!isBuilt())
        QMetaObject::invokeMethod(this, &StructureRow::ensureBuilt, Qt::QueuedConnection);
    if (const auto color = StructureRowRules::tint(m_state))
        QPainter(this).fillRect(rect(), *color);
}

} // namespace pelidor
