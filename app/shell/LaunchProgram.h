#pragma once

class QApplication;

namespace pelidor {

// Runs the program on `application` as the desktop starts it, under the data folder's
// one-writer rule (DataFolderClaim): a start that finds the folder free, or left behind by a
// program that ended without releasing it, takes it, runs the program (makeProgram) and takes
// the starts handed over to it (HandOverServer); a start that finds a program running asks it
// for a window and ends, or tells the user in a message window that it is already running and
// ends. Returns the exit code once the program, if any, has been destroyed and the folder
// released.
int launchProgram(QApplication &application);

} // namespace pelidor
