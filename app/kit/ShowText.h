#pragma once

class QLineEdit;
class QString;

namespace pelidor::kit {

// Shows a store's text in a field. A field that shows it already is left alone, so one the user
// is typing in keeps its caret and selection; a text put into a field the user is not in reads
// from its start (setText leaves the caret at the end, so a long value would show only its tail).
void showText(QLineEdit *field, const QString &text);

} // namespace pelidor::kit
