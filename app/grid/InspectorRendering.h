#pragma once

#include "app/grid/CellInspectorMode.h"
#include "core/models/DBValue.h"

#include <QCoroTask>

// Renders one value whole for an inspector, bounded for a value of any size: as capped text,
// pretty-printed JSON or a hex dump. Pure; `text` runs the work on a worker thread.
namespace pelidor::InspectorRendering {

inline constexpr int displayCap = 200'000;            // user-perceived characters shown
inline constexpr qsizetype jsonByteLimit = 2'000'000; // UTF-8 bytes parsed as JSON
inline constexpr qsizetype hexByteLimit = 65'536;     // bytes dumped
inline constexpr int hexBytesPerLine = 16;

// The rendering, computed on the calling thread.
QString render(const DBValue &value, CellInspectorMode mode);
// The same on a worker thread; the caller resumes on its own thread.
QCoro::Task<QString> text(DBValue value, CellInspectorMode mode);

// The first displayCap characters of a longer text, then a note with its length.
QString cap(const QString &text);
// Lines of 16 bytes: offset, hex digits, printable ASCII; at most hexByteLimit bytes.
QString hexDump(const QByteArray &bytes);

} // namespace pelidor::InspectorRendering
