#pragma once

#include "app/shell/PelidorApp.h"

#include <memory>
#include <optional>

class QApplication;

namespace pelidor {

// The program on `application` as the desktop starts it: the application named for settings,
// the session and the desktop entry; SIGTERM (a session logout, `kill`), SIGHUP and Ctrl+C
// quitting through the event loop (PelidorApp::quitNow: nobody could answer a question), so the
// session is written instead of the process dying mid-write; and the program terminated when the
// application is about to quit.
// `dataFolderUnguarded`: why this run does not hold the data folder's lock; none when it does.
// The caller opens its window and starts it, and destroys it before the application object:
// its root's manager finishes the history writes.
std::unique_ptr<PelidorApp> makeProgram(QApplication &application, std::optional<QString> dataFolderUnguarded);

} // namespace pelidor
