#pragma once

#include "core/models/DBValue.h"
#include "core/models/DBValueParseError.h"
#include "core/util/Result.h"

#include <QString>

namespace pelidor::DBValueInput {

// What a column's type name means for typed text.
enum class Family {
    Int,
    Double,
    Decimal,
    Bool,
    Uuid,
    Json,
    Date,
    Timestamp,
    Bytes,
    Text,
    Other,
};

// The family of a type name as the catalog spells it ("integer", "timestamp(3) with time
// zone"). Short aliases such as int4 or varchar, every array, and a type of the user's own
// whose name only begins like a built-in one ("realm", "date_note") are Other.
Family family(const QString &typeName);

// The value of text typed or pasted for a column of the given type, or the message that says
// why it does not fit, quoting the text (a long one cut, `quotedValue`). The checks are light:
// the server may still refuse a value that passes.
// No text means NULL; "NULL" in a text column is the four-letter string.
Result<DBValue, DBValueParseError> parse(const QString &text, const QString &typeName);
// The same, for a type whose family the caller has already looked up (many values of one column).
Result<DBValue, DBValueParseError> parse(const QString &text, const QString &typeName, Family family);

} // namespace pelidor::DBValueInput
