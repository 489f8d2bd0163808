#pragma once

#include <QList>
#include <QStringView>

namespace pelidor {

// The user-perceived characters (extended grapheme clusters) of a text, as views into it. A
// delimiter followed by a combining mark is one character, not the delimiter.
QList<QStringView> graphemeClusters(QStringView text);

} // namespace pelidor
