#pragma once

#include <QStringView>

namespace pelidor {

// Every path or file name that reaches the file system passes through here first. The system
// calls take C strings, so a U+0000 cuts the text short: checks made on the whole text (inside
// a folder, unique, with an extension) would no longer hold for what the file system is given
// (the folder instead of a file in it, a name without its extension). Such a text is refused.
//
// Throws FileSystemError, naming the text with the NUL shown as "\0", when it holds U+0000.
void requireNoNulCharacter(QStringView pathOrName);
// Whether the text holds U+0000: for callers that refuse it in their own way.
bool holdsNulCharacter(QStringView text);

} // namespace pelidor
