#pragma once

#include <QtGlobal>

namespace pelidor {

// Whether this process's child with the id still runs: false once it has ended, also while it
// waits to be reaped (a zombie), which kill(pid, 0) still finds and a QProcess still reports
// running until its thread takes the end in; false for an id that is no child of this process
// (or one already reaped). Reaps nothing.
bool childRuns(qint64 processID);

} // namespace pelidor
