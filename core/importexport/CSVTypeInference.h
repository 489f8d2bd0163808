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

// The narrowest of "bigint", "double precision", "boolean", "uuid", "date", "timestamp" and
// "timestamp with time zone" that every value fits once blank-trimmed; "text" otherwise and for
// no values. Numbers that a double would not hold as written (more than 15 significant digits,
// or rounded or beyond its range as ImportValueCheck judges them) make the column "numeric"
// instead of "double precision" when every value is a decimal numeric reads, and "text" when
// one is not (a hexadecimal form). Timestamps that the proposed timestamp type would not keep
// as ImportValueCheck judges them (more than six digits of a second, a second of 60) make the
// column "text". So do numbers whose integer digits start with a zero that is not alone
// ("0011", "-007", "00.5"): codes, whose zeros a number type would drop; "0", "0.5" and
// "-0.25" stay numbers.
QString inferredType(const QStringList &values);

} // namespace pelidor::CSVTypeInference
