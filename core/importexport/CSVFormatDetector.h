#pragma once

#include "core/importexport/CSVFormatGuess.h"
#include "core/importexport/CSVStreamParser.h"

#include <QStringList>
#include <QStringView>

#include <optional>

namespace pelidor::CSVFormatDetector {

// The delimiters tried, in order of preference when two fit equally well.
inline const QStringList candidateDelimiters{QStringLiteral(","), QStringLiteral(";"), QStringLiteral("\t"),
                                             QStringLiteral("|")};
// Only this many leading rows of the sample are looked at.
inline constexpr int sampleRowLimit = 20;

// The delimiter that splits the sample's leading rows most consistently into the most fields
// (the comma for an empty sample), and whether the first row then looks like a header.
CSVFormatGuess detect(QStringView sample);

// A header row has every field present and non-empty, and none of them reads as a number once
// blank-trimmed. False without a row.
bool looksLikeHeader(const std::optional<CSVRow> &row);

} // namespace pelidor::CSVFormatDetector
