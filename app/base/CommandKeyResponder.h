#pragma once

class QKeyEvent;

namespace pelidor {

// A control that answers some of the window's command keys itself while it, or a widget inside it,
// has the focus, before the commands see them: a grid persists its own staged edits on Ctrl+S
// (from its open cell editor too, whose text it stages first), the SQL editor selects the next
// occurrence on Ctrl+D. The window's commands ask the nearest such control around the focus
// first; a key it does not handle goes on to them, and nowhere while its command is disabled.
class CommandKeyResponder
{
public:
    virtual ~CommandKeyResponder() = default;

    // True when the control handled the key; the key press itself then goes to the focused widget.
    virtual bool handleCommandKey(const QKeyEvent &key) = 0;
};

} // namespace pelidor
