#pragma once

class QDialog;

namespace pelidor {

// Deleting a dialog that has finished. A dialog can finish while something of its own still
// runs: a file dialog's warning about a missing file runs a nested event loop inside the
// dialog's accept(), and an assistive tool can press the dialog's Cancel meanwhile (the warning
// blocks only the mouse and the keys). A deleteLater() from inside that loop deletes the
// dialog, and the warning with it, before the loop returns into them.
//
// So a finished dialog is deleted only once no window of its own shows (a warning, a menu, a
// dialog it opened) and, when it finished inside a loop started after it opened, once that loop
// has returned. Until then it stays, hidden.

// From now on, the dialog is deleted once it has finished (accepted, rejected or closed) and
// nothing of its own runs. Call before it is shown.
void deleteWhenFinished(QDialog *dialog);

// The dialog is deleted as soon as nothing of its own runs: now, when nothing does.
void deleteWhenIdle(QDialog *dialog);

} // namespace pelidor
