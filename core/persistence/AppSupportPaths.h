#pragma once

#include <QString>

namespace pelidor {

// The application's directory in the user's data directory (XDG_DATA_HOME, by default
// ~/.local/share) and the fixed places inside it. Every look-up creates the directory it
// returns (nothing else creates them) and throws FileSystemError when it cannot. Directories
// this creates are private to the user (0700): they hold query history, SQL buffers and the
// session. Stateless; safe on any thread.
namespace AppSupportPaths {

QString appDirectory();          // ".../pelidor"
QString historyDirectory();      // ".../pelidor/History"
QString savedQueriesDirectory(); // ".../pelidor/SavedQueries"
QString toolLogsDirectory();     // ".../pelidor/ToolLogs"
QString sqlBuffersDirectory();   // ".../pelidor/Buffers"
// ".../pelidor/session.json"; creates the application directory only, never the file.
QString sessionFileURL();
// ".../pelidor/known_hosts": SSH host keys first seen by the application; creates the
// application directory only, never the file.
QString knownHostsFile();
// ".../pelidor/pelidor.lock": held by the one program that writes the directory
// (DataFolderLock); creates the application directory only, never the file.
QString lockFile();
// Where that program takes the starts handed over to it: "pelidor-<key>.socket" in the user's
// runtime folder, the key a hash of the application directory's canonical path, so every
// data folder has its own and the path is short whatever the folder's. Creates the application
// directory only, never the socket; throws FileSystemError, its text the reason in words that
// follow "cannot ask it for a window: ", when there is no runtime folder or the path would be
// too long for a local socket.
QString handOverSocket();

} // namespace AppSupportPaths

} // namespace pelidor
