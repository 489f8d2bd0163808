#pragma once

#include "core/driver/ConnectionStateMachine.h"

#include <QColor>
#include <QString>

namespace pelidor {

// How a connection's state is shown: a dot's colour and a text, the failure's own message in
// red for a failed connection.
struct ConnectionStateDisplay {
    QString text;
    QColor dotColor;
    bool isFailure = false;

    static ConnectionStateDisplay of(const ConnectionStateMachine::State &state);
};

} // namespace pelidor
