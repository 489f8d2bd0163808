#pragma once

#include "core/models/DBValue.h"

#include <QString>

namespace pelidor::JSONValueText {

// A JSON string literal of the text. Non-ASCII characters are written as they are.
QString quote(const QString &text);

// The JSON text of one value: numbers, booleans and null bare, a json value's document
// embedded as it is (unchecked), a timestamp as the string the export writes (ISO 8601 in UTC
// with its fraction), everything else as the string of its display text.
QString value(const DBValue &value);

} // namespace pelidor::JSONValueText
