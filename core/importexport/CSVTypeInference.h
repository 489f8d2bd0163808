#pragma once

#include "core/importexport/CSVStreamParser.h"

#include <QString>
#include <QStringList>

namespace pelidor::CSVTypeInference {

// Only this many leading data rows are looked at.
inline constexpr int sampleRowLimit = 100;

// One PostgreSQL type name per column (none for a count of 0 or less), from the present
// fields of the leading data rows; NULLs (absent fields) are ignored.
QStringList inferredTypes(const QList<CSVRow> &rows, qsizetype columnCount);

// The narrowest of "bigint", "double precision", "numeric", "boolean", "uuid", "date",
// "timestamp" and "timestamp with time zone" that every value fits; "text" otherwise and for no
// values. A number type is proposed only where it writes every value back as written, as
// ImportValueCheck judges it for a proposed type (Keep::Text): codes with blanks around them, a
// plus sign, leading zeros ("0011", "00.5"), a hexadecimal or other form, or a negative zero
// in an integer, keep the column text; "0", "0.5", "-0.25" and "1.5e-3" stay numbers. Numbers
// that a double would not hold as written (more than 15 significant digits, or rounded or
// beyond its range) make the column "numeric" instead of "double precision". So uuid is
// proposed only for the form it writes (in either case), without blanks. The other types are
// judged on blank-trimmed values; timestamps that the proposed timestamp type would not keep
// as ImportValueCheck judges them (more than six digits of a second, a second of 60) make the
// column "text".
QString inferredType(const QStringList &values);

} // namespace pelidor::CSVTypeInference
