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
// ".../pelidor/pelidor.socket": where that program takes the starts handed over to it;
// creates the application directory only, never the socket.
QString handOverSocket();

} // namespace AppSupportPaths

} // namespace pelidor
