#pragma once

class QKeyEvent;

namespace pelidor {

// A control that answers some of the window's command keys itself while it has the focus, before
// the commands see them: a grid persists its own staged edits on Ctrl+S, the SQL editor selects
// the next occurrence on Ctrl+D. The window's commands ask the focused control first; a key it
// does not handle goes on to them, and nowhere while its command is disabled.
class CommandKeyResponder
{
public:
    virtual ~CommandKeyResponder() = default;

    // True when the control handled the key; the key press itself then goes to the control.
    virtual bool handleCommandKey(const QKeyEvent &key) = 0;
};

} // namespace pelidor
