#pragma once

#include "app/base/SymbolName.h"

#include <QColor>
#include <QIcon>
#include <QStringView>

namespace pelidor {

// The icon of a symbol the interface uses ("exclamationmark.triangle", "cylinder.split.1x2"):
// its glyph from the bundled icon set, drawn in the palette's text colour (see SymbolIconEngine).
QIcon systemSymbol(SymbolName name);
// The same glyph in a colour of its own while enabled ("folder" in blue, a failure in red).
QIcon systemSymbol(SymbolName name, const QColor &color);
// For names that come from data (a model's symbol role). A name missing from the table gives a
// null icon and a warning; tests check that every name a model hands out is known.
QIcon systemSymbol(QStringView name);
QIcon systemSymbol(QStringView name, const QColor &color);

} // namespace pelidor
