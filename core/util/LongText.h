#pragma once

#include <QString>

namespace pelidor {

// Texts of any length that a message quotes or a view lays out. Laying out a megabyte in an
// alert or a label takes the GUI thread many seconds, and nobody reads that much in one: such a
// text is cut to a readable length, and the cut is marked with how long the whole was.
// Characters are counted as the user sees them (a letter with its accents is one); the whole's
// length in the mark counts code points.

// The characters a quoted value keeps, those a shown text keeps, and its lines, and the
// characters of a shown line, its mark included.
inline constexpr int quotedValueLength = 200;
inline constexpr int shownTextLength = 2000;
inline constexpr int shownTextLines = 40;
inline constexpr int shownLineLength = 200;

// A user's or the server's value quoted into a refusal or an error: between straight double
// quotes, whole while it has at most quotedValueLength characters (line breaks and all).
// A longer one keeps that many, or its first line when that is shorter, and is marked:
// "SELECT 1;…" (1,048,576 characters).
QString quotedValue(const QString &value);

// A text as an alert, a label, a message line or a tooltip shows it (a server's message may
// echo a whole statement or value): whole while it has at most shownTextLength characters and
// shownTextLines lines, otherwise cut there and ended with "… (N characters in all)".
QString shownText(const QString &text);

// A text as a list row, a tab, a title or an accessible name shows it on one line (a statement
// in the history, a name): whole while it has at most shownLineLength characters, otherwise
// its first shownLineLength - 1 and "…", so a shown line is shown alike again. Only that
// prefix is read, so a row's text is made in a moment however long the whole is. Line breaks
// are kept: each row turns them as its own rule says.
QString shownLine(const QString &text);

} // namespace pelidor
