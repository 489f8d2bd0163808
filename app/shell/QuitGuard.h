#pragma once

#include "app/base/AlertQuestion.h"
#include "core/workspace/UnsavedWork.h"

#include <QList>

namespace pelidor {

// The one question asked before the program ends at the user's request while open tabs hold
// work that ending it would drop (UnsavedWork::droppedByQuitting): staged edits, open
// transactions, text that could not be written to its buffer file.
namespace QuitGuard {

// The most tabs the question names one by one; the rest are counted.
constexpr qsizetype listedTabLimit = 10;

// "Discard unsaved work in N tab(s)?", a line per tab ("connection › tab: what it holds"), and
// "Discard and Quit" (default) and "Cancel". `dropped` must not be empty.
AlertQuestion question(const QList<UnsavedWork> &dropped);

} // namespace QuitGuard

} // namespace pelidor
