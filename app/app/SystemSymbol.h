#pragma once

#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace pelidor {

// The icon standing for a symbol name the interface uses ("exclamationmark.triangle",
// "cylinder.split.1x2"): the desktop theme's icon of that meaning, else the style's own.
// An unknown name gives a null icon.
QIcon systemSymbol(const QString &name);

// A row of the symbol, as high as the label's text, and the label beside it (which it takes).
QWidget *withSymbol(const QString &symbol, QLabel *label, QWidget *parent);

} // namespace pelidor
