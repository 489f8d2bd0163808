#pragma once

#include "app/base/AppFonts.h"

#include <QListView>
#include <QPoint>

class QMenu;

namespace pelidor {

class ObjectBrowserActions;
class ObjectListRows;
struct ObjectBrowserRow;

// The object list: a list view over the browser's rows, painted by ObjectTreeDelegate. A click
// on a schema's band turns it open or closed; a click on an object row's content opens the
// object. The pointer's moves become the rows' hover enter and leave; each row has its context
// menu, whose items the browser's actions carry out.
class ObjectTreeView final : public QListView
{
    Q_OBJECT
public:
    ObjectTreeView(ObjectListRows *rows, ObjectBrowserActions *actions, const AppFonts &fonts,
                   QWidget *parent = nullptr);

    // The context menu of the row, or null for a heading or no row; the caller owns it.
    QMenu *makeContextMenu(int row, QWidget *parent = nullptr);
    // Where a click on the row takes effect, in viewport coordinates: a schema's whole band, an
    // object row's content; empty for a heading.
    QRect clickArea(int row) const;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const ObjectBrowserRow *rowAt(int row) const;
    // The key of the row band under the point, with whether it is a schema row.
    std::pair<QString, bool> pointerTarget(const QPoint &position) const;
    void movePointer(const QPoint &position);
    void leaveRow();

    ObjectListRows *m_rows;
    ObjectBrowserActions *m_actions;
    QString m_pointerKey;
    bool m_pointerOnSchema = false;
    int m_pressedRow = -1;
};

} // namespace pelidor
