#pragma once

class QLineEdit;

namespace pelidor {

// Lets a line edit hold text of any length. Its default limit of 32,767 characters cuts longer
// text without a word, both when the user types or pastes it and when the view fills the field
// from its store; what a field holds goes into SQL or a stored file, and a shortened value would
// act on something the user did not give. (A field searched as the user types is a
// kit::SearchField, which keeps a far shorter text and says so.) Returns the field.
QLineEdit *liftLengthLimit(QLineEdit *field);

} // namespace pelidor
