#pragma once

#include <QIcon>
#include <QString>

namespace pelidor {

// The icon standing for a symbol name the interface uses ("exclamationmark.triangle",
// "cylinder.split.1x2"): the desktop theme's icon of that meaning, else the style's own.
// An unknown name gives a null icon.
QIcon systemSymbol(const QString &name);

} // namespace pelidor
