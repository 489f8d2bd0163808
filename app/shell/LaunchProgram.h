#pragma once

class QApplication;

namespace pelidor {

// Runs the program on `application` as the desktop starts it, under the data folder's
// one-writer rule (DataFolderClaim): a start that finds a program of the folder answering asks
// it for a window and ends; one that finds nobody answering takes the folder's lock (or runs
// without it when the lock cannot be taken), runs the program (makeProgram), takes the starts
// handed over to it (HandOverServer) and keeps the lock while it runs (DataFolderGuard); a
// start that finds the lock held by a program that never answers tells the user in a message
// window that it is already running and ends. Returns the exit code once the program, if any,
// has been destroyed and the folder released.
int launchProgram(QApplication &application);

} // namespace pelidor
