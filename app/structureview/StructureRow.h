#pragma once

#include "core/ddl/DraftItemState.h"

#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace pelidor {

// One row of the structure editor standing for a draft item (a column, an index, a foreign
// key): its controls in a row 8 pixels apart, the background tinted by the item's state, and
// the drop button at the trailing end.
class StructureRow : public QWidget
{
    Q_OBJECT
public:
    const QUuid &id() const { return m_id; }
    DraftItemState state() const { return m_state; }
    QToolButton *dropButton() const { return m_dropButton; }

protected:
    StructureRow(const QUuid &id, QWidget *parent);

    // Controls go in before the trailing spacer and the drop button.
    void addControl(QWidget *control, int stretch = 0);
    void setState(DraftItemState state);
    void setDropButton(const QString &symbol, const QString &help);
    // Sets a field to the draft's text; a field that shows it already keeps its caret.
    static void setTextKeepingCaret(QLineEdit *field, const QString &text);
    // The small lock in front of an item that can only be dropped.
    QWidget *makeLockImage();

    void paintEvent(QPaintEvent *event) override;

private:
    const QUuid m_id;
    DraftItemState m_state = DraftItemState::Unchanged;
    QHBoxLayout *m_layout;
    QToolButton *m_dropButton;
    int m_controlCount = 0;
};

} // namespace pelidor
