#pragma once

#include "app/base/AlertQuestion.h"
#include "core/workspace/UnsavedWork.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// The one question asked before the program ends at the user's request while open tabs hold
// work that ending it would drop (UnsavedWork::droppedByQuitting): staged edits, open
// transactions, text that could not be written to its buffer file; or while the list of open
// tabs could not be written to the session file.
namespace QuitGuard {

// "Discard unsaved work in N tab(s)?", a line per tab (UnsavedWorkQuestion::lines), a
// line for the session file when its last save failed (`sessionSaveFailure`, the reason), and
// "Discard and Quit" (default) and "Cancel". With no tab to name the title speaks of the open
// tabs. `dropped` and `sessionSaveFailure` must not both be empty.
AlertQuestion question(const QList<UnsavedWork> &dropped, const std::optional<QString> &sessionSaveFailure = {});

} // namespace QuitGuard

} // namespace pelidor
