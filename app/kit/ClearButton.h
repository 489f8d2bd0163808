#pragma once

class QLineEdit;

namespace pelidor {

// Gives a search field a trailing clear button that shows while the field holds text and
// empties it when clicked, drawn with the design's symbol. It stands in for the line edit's own
// clear button, whose style icon has Qt search the desktop's icon themes (several milliseconds
// on the GUI thread the first time a window shows one). Returns the field.
QLineEdit *addClearButton(QLineEdit *field);

} // namespace pelidor
