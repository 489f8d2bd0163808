#pragma once

#include "app/base/EditActions.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace pelidor {

// The control of a window that the Edit menu acts on: the window's focus widget when it is a
// text field, a text area, the SQL editor or a data grid (which only copies). It follows the
// focus and tells when what the control can do may have changed (its text, its selection, the
// clipboard).
class EditTarget : public QObject
{
    Q_OBJECT
public:
    EditTarget(QWidget *window, QObject *parent);

    // What the window's focused control can do now; none for a control that does not edit.
    std::optional<EditActions> actions() const;
    // What a control can do now; none for a control that does not edit.
    static std::optional<EditActions> actionsOf(QWidget *control);

Q_SIGNALS:
    void changed();

private:
    void follow();

    QWidget *const m_window;
    QPointer<QWidget> m_followed;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace pelidor
