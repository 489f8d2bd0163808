/*
 * Shows the object list and turns mouse input into calls on the rows and the actions. A move is
 * resolved to a row key, and a change of key is reported as a leave and an enter. A click counts
 * when press and release fall in the same row's click area, and then toggles the schema or opens
 * the object. Context menus are built from item lists and call the actions later, when an item is
 * chosen. Row numbers and row pointers hold only until the model is reset, so whatever must last
 * longer is copied or cleared.
 */
#include "app/sidebar/ObjectTreeView.h"

#include "app/sidebar/ObjectBrowserActions.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectMenus.h"
#include "app/sidebar/ObjectTreeDelegate.h"
#include "app/sidebar/ObjectTreeModel.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace pelidor {

ObjectTreeView::ObjectTreeView(ObjectListRows *rows, ObjectBrowserActions *actions, const AppFonts &fonts,
                               QWidget *parent)
    : QListView(parent)
    , m_rows(rows)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("objectList"));
    setModel(rows->treeModel());
    setItemDelegate(new ObjectTreeDelegate(fonts, this));
    // The active tab's row is marked by the model's key, not by a selection in the view.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, moves arrive only while a button is down and hover would not work.
    setMouseTracking(true);
    setViewportMargins(0, 4, 0, 0);
    QPalette colors = palette();
    // The 4 pixels above the viewport are filled with the view's own Window colour, which must
    // match the Base colour behind the rows.
    colors.setColor(QPalette::Window, colors.color(QPalette::Base));
    setPalette(colors);
    setAutoFillBackground(true);
    // Rows come and go as a whole; the pointer's row is found again at the next move.
    connect(rows->treeModel(), &QAbstractItemModel::modelReset, this, [this] { m_pressedRow = -1; });
}

const ObjectBrowserRow *ObjectTreeView::rowAt(int row) const
{
    return m_rows->treeModel()->rowAt(row);
}

QRect ObjectTreeView::clickArea(int row) const
{
    const ObjectBrowserRow *target = rowAt(row);
    if (!target)
        return {};
    const QRect rect = visualRect(m_rows->treeModel()->index(row));
    // An object row takes clicks on its content only, a schema row on its whole band; hover uses
    // the band for both.
    switch (target->kind) {
    case ObjectBrowserRow::Kind::Schema:
        return ObjectTreeDelegate::bandRect(rect, target->hasGapAbove);
    case ObjectBrowserRow::Kind::Object:
        return ObjectTreeDelegate::contentRect(ObjectTreeDelegate::bandRect(rect, false));
    case ObjectBrowserRow::Kind::GroupHeading:
        return {};
    }
    return {};
}

std::pair<QString, bool> ObjectTreeView::pointerTarget(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    // Off the rows the index is invalid and its row is -1, so rowAt() gives null and the key stays
    // empty.
    const ObjectBrowserRow *row = rowAt(index.row());
    if (!row || row->kind == ObjectBrowserRow::Kind::GroupHeading)
        return {};
    const bool isSchema = row->kind == ObjectBrowserRow::Kind::Schema;
    if (!ObjectTreeDelegate::bandRect(visualRect(index), isSchema && row->hasGapAbove).contains(position))
        return {};
    return {row->key(), isSchema};
}

void ObjectTreeView::movePointer(const QPoint &position)
{
    const auto [key, isSchema] = pointerTarget(position);
    if (key == m_pointerKey)
        return;
    // The leave comes before the enter, because leaving a schema row clears any hover, even one
    // just set.
    leaveRow();
    if (key.isEmpty())
        return;
    m_pointerKey = key;
    m_pointerOnSchema = isSchema;
    m_rows->pointerEntered(key);
}

void ObjectTreeView::leaveRow()
{
    if (m_pointerKey.isEmpty())
        return;
    m_rows->pointerLeft(std::exchange(m_pointerKey, QString()), m_pointerOnSchema);
}

void ObjectTreeView::mouseMoveEvent(QMouseEvent *event)
{
    movePointer(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void ObjectTreeView::leaveEvent(QEvent *event)
{
    leaveRow();
    QListView::leaveEvent(event);
}

void ObjectTreeView::mousePressEvent(QMouseEvent *event)
{
    m_pressedRow = -1;
    if (event->button() == Qt::LeftButton) {
        const int row = indexAt(event->position().toPoint()).row();
        if (clickArea(row).contains(event->position().toPoint()))
            m_pressedRow = row;
    }
    QListView::mousePressEvent(event);
}

void ObjectTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared whatever happens next, so a press serves one release at most.
    const int pressed = std::exchange(m_pressedRow, -1);
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QPoint position = event->position().toPoint();
    // Pressing row 3 and letting go over row 4 does nothing. An area that contains the point also
    // proves that the row exists.
    if (indexAt(position).row() != pressed || !clickArea(pressed).contains(position))
        return;
    // A copy, because toggling a schema replaces the rows and would leave a pointer dangling.
    const ObjectBrowserRow row = *rowAt(pressed);
    if (row.kind == ObjectBrowserRow::Kind::Schema)
        m_rows->toggleSchema(row.schema);
    else if (row.kind == ObjectBrowserRow::Kind::Object)
        m_actions->open(row.object);
}

// Qt sends this event in place of the second press; unless it counts as one, the second release
// would find no pressed row.
void ObjectTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is one more single click: it toggles or opens again.
    mousePressEvent(event);
}

// Gives null for a heading or outside the rows, otherwise a new menu with the given parent.
QMenu *ObjectTreeView::makeContextMenu(int rowNumber, QWidget *parent)
{
    const ObjectBrowserRow *target = rowAt(rowNumber);
    if (!target || target->kind == ObjectBrowserRow::Kind::GroupHeading)
        return nullptr;
    auto *menu = new QMenu(parent);
    // The menu can stay open after this returns, so its items check whether the actions still
    // exist and hold copies of the schema or object, as the rows may be replaced meanwhile.
    const QPointer<ObjectBrowserActions> actions = m_actions;
    if (target->kind == ObjectBrowserRow::Kind::Schema) {
        const QString schema = target->schema;
        for (const ContextMenuItem<SchemaMenuAction> &item : ObjectMenus::schemaRowItems()) {
            if (item.isSeparator()) {
                menu->addSeparator();
                continue;
            }
            menu->addAction(item.title, menu, [actions, schema, action = *item.action] {
                if (actions)
                    actions->handleSchemaMenuAction(action, schema);
            });
        }
        return menu;
    }
    const DatabaseObject object = target->object;
    for (const ContextMenuItem<ObjectMenuAction> &item : ObjectMenus::objectRowItems(object.kind)) {
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(item.title, menu, [actions, object, action = item.action] {
            if (!actions)
                return;
            if (action)
                actions->handleMenuAction(*action, object);
            else
                actions->open(object);
        });
    }
    return menu;
}

void ObjectTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(indexAt(event->pos()).row(), this);
    if (!menu)
        return;
    // The view is the parent, so closed menus would pile up until it goes if they were not deleted
    // here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace pelidor
