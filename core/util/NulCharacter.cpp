/*
 * Detects U+0000 in a text and, for callers that want it, turns the find into an exception.
 */
#include "core/util/NulCharacter.h"

#include "core/util/FileSystemError.h"

#include <QDir>

namespace pelidor {

bool holdsNulCharacter(QStringView text)
{
    return text.contains(QChar(u'\0'));
}

void requireNoNulCharacter(QStringView pathOrName)
{
    if (!holdsNulCharacter(pathOrName))
        return;
    QString shown = QDir::toNativeSeparators(pathOrName.toString());
    // Written out as backslash and zero, the NUL cannot end the message early where it is read as
    // a C string.
    shown.replace(QChar(u'\0'), QStringLiteral("\\0"));
    throw FileSystemError(QStringLiteral("Could not use \"") + shown
                          + QStringLiteral("\": the name holds a NUL character"));
}

} // namespace pelidor
