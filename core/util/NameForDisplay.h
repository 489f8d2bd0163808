#pragma once

#include <QString>

namespace pelidor {

// How a name from the server (a database, schema, table, column, type, role, function…) or a
// tab's title is shown: on one line, each line break as a space, a long one cut as `shownLine`
// cuts it, and each bidirectional control (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F,
// U+061C) written out as a visible mark such as "⟨U+202E⟩".
//
// Obeyed, such a control reorders the text after it: a table named U+202E "gnp.exe" reads
// "exe.png", so one object can pose as another. Isolating the name (FSI … PDI) would only keep
// the reordering from spilling into the text around it; the pose is inside the name, so the
// controls are shown instead, and two names that differ only by a control look different.
//
// For showing only: what is sent to the server or stored keeps the name as it is.
QString nameForDisplay(const QString &name);

// The same marks in a text that may hold such names and keeps its lines (a question, a message).
QString bidiControlsMarked(const QString &text);

} // namespace pelidor
