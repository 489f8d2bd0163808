#pragma once

#include <QString>

namespace pelidor {

// The text on one line: every line break (CR LF as one, CR, LF, VT, FF, NEL and the Unicode line
// and paragraph separators) becomes one space. For names and messages written into a "--"
// comment line of SQL, so nothing in them can end the comment.
QString lineBreaksAsSpaces(const QString &text);

} // namespace pelidor
