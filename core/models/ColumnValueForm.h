#pragma once

#include "core/models/DBValue.h"

#include <QString>

// Two values of one column, one read from the server and one typed, in the forms that compare
// them. The reader and the input name a value apart from what it holds: an enum's label is read
// under its type's number and typed under its name, a date's "infinity" is read as a text of
// its own type and typed as a date, a numeric's NaN likewise, and a character(n) value is read
// with the blanks that pad it. `typeName` is the column's declared type as the catalog spells
// it (DBValueInput::family).
namespace pelidor::ColumnValueForm {

// The value as the column stores it: two values with the same form are one stored value, so a
// typed value whose form is the loaded one's changes nothing. Values carried as text compare by
// their text alone, a character(n) text without the blanks that pad it; the rest as DBValue.
DBValue stored(const DBValue &value, const QString &typeName);

// The value as the column's equality compares it, where the program can tell: the stored form,
// a numeric by its number (2.0 is 2) and a double's -0 as 0. Two values with the same form are
// the same key to the server; two forms that differ may still be one key (a collation that
// ignores case, a real's rounding).
DBValue compared(const DBValue &value, const QString &typeName);

} // namespace pelidor::ColumnValueForm
