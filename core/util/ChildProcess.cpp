#include "core/util/ChildProcess.h"

#include <sys/wait.h>

namespace pelidor {

bool childRuns(qint64 processID)
{
    if (processID <= 0)
        return false;
    // WNOWAIT leaves an ended child to be reaped by its owner; __WALL finds it however it was
    // made (clone's exit signal).
    siginfo_t info{};
    return ::waitid(P_PID, id_t(processID), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0 && info.si_pid == 0;
}

} // namespace pelidor
