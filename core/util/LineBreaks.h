#pragma once

#include <QString>

namespace pelidor {

// Line breaks are CR LF as one, CR, LF, VT, FF, NEL and the Unicode line and paragraph separators.

// Whether the unit is one of those breaks (or the first half of CR LF).
bool isLineBreak(QChar c);

// The text on one line: every line break becomes one space. For names and messages written into
// a "--" comment line of SQL, so nothing in them can end the comment, and for grid cells.
QString lineBreaksAsSpaces(const QString &text);

// The text on one line with each run of line breaks as one space: split at the breaks, the
// empty pieces dropped, the rest joined with single spaces. What a grid measures to size a column.
QString lineBreaksCollapsed(const QString &text);

} // namespace pelidor
