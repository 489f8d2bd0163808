#pragma once

#include <QObject>

#include <utility>

namespace pelidor {

// Base of the observable stores: QObjects that live on the GUI thread and announce every change
// of their observable state through `changed()` (views refresh, the session autosaver schedules
// a save). Stores may add finer signals of their own beside it.
class ObservableStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();

protected:
    // Assigns and announces the change; returns whether the value differed.
    template <typename T, typename U>
    bool assign(T &field, U &&value)
    {
        if (field == value)
            return false;
        field = std::forward<U>(value);
        Q_EMIT changed();
        return true;
    }
};

} // namespace pelidor
