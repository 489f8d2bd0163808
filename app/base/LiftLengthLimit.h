#pragma once

class QLineEdit;

namespace pelidor {

// Lets a line edit hold text of any length. Its default limit of 32,767 characters cuts longer
// text without a word, both when the user types or pastes it and when the view fills the field
// from its store; what a field holds goes into SQL, a stored file or a search, and a shortened
// value would act on something the user did not give. Returns the field.
QLineEdit *liftLengthLimit(QLineEdit *field);

} // namespace pelidor
