#pragma once

#include "app/base/SymbolName.h"
#include "core/ddl/DraftItemState.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace pelidor {

// One row of the structure editor standing for a draft item (a column, an index, a foreign
// key): its controls in a row 8 points apart, the background tinted by the item's state, and
// the drop button at the trailing end.
//
// A row makes its controls only when it is first drawn or asked for one, so that a table of
// a thousand columns lays out its sections without making every row's fields; until then it
// keeps the height of a row of fields and follows only its item's state.
class StructureRow : public QWidget
{
    Q_OBJECT
public:
    const QUuid &id() const { return m_id; }
    DraftItemState state() const { return m_state; }
    bool isBuilt() const { return m_layout != nullptr; }
    // Makes the controls now, showing the item as the store holds it.
    void ensureBuilt();
    QToolButton *dropButton();

protected:
    StructureRow(const QUuid &id, DraftItemState state, QWidget *parent);

    // Makes the controls (with addControl) and connects them; the drop button exists already.
    virtual void build() = 0;

    // Controls go in before the trailing spacer and the drop button.
    void addControl(QWidget *control, int stretch = 0);
    void setState(DraftItemState state);
    void setDropButton(SymbolName symbol, const QString &help);
    // The small lock in front of an item that can only be dropped.
    QWidget *makeLockImage();

    void paintEvent(QPaintEvent *event) override;

private:
    // The controls Tab reaches, in the order they stand in the row.
    QList<QWidget *> focusOrder() const;
    // Puts the controls in the focus chain after those of the nearest made row above, or before
    // those of the nearest made row below: rows make their controls in the order they come on
    // screen, and Tab goes by construction order otherwise.
    void takeTurnInFocusChain();

    const QUuid m_id;
    DraftItemState m_state;
    QHBoxLayout *m_layout = nullptr;
    QToolButton *m_dropButton = nullptr;
    int m_controlCount = 0;
};

} // namespace pelidor
