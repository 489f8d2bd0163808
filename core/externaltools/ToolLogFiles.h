#pragma once

#include <QDateTime>
#include <QString>

namespace pelidor {

// The log files of tool runs: one per run, named by its start time in UTC, so that name order
// is age order. Blocking file work: call it off the GUI thread.
namespace ToolLogFiles {

inline constexpr int keepCount = 20;

// directory + "/" + "yyyyMMdd-HHmmss-SSS" (UTC) + "-" + tool + ".log"
QString newLogURL(const QString &directory, const QString &tool, const QDateTime &now);

// Deletes every ".log" file of the directory but the `keepingNewest` with the greatest names;
// nothing else there is touched. Errors are ignored (an unreadable directory holds nothing).
void prune(const QString &directory, int keepingNewest);

} // namespace ToolLogFiles

} // namespace pelidor
