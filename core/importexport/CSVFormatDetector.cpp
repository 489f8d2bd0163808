/*
 * Guesses a sample's delimiter by parsing its leading rows once per candidate and scoring how
 * evenly they split, then judges the first row under the winner as a possible header.
 */
#include "core/importexport/CSVFormatDetector.h"

#include "core/util/CLocaleDouble.h"
#include "core/util/Trim.h"

namespace pelidor::CSVFormatDetector {

namespace {

QList<CSVRow> parse(QStringView sample, const QString &delimiter)
{
    return CSVStreamParser::leadingRows(sample, delimiter, sampleRowLimit);
}

} // namespace

CSVFormatGuess detect(QStringView sample)
{
    QString chosen;
    int bestScore = -1;
    qsizetype bestFieldCount = 0;
    for (const QString &candidate : candidateDelimiters) {
        const QList<CSVRow> rows = parse(sample, candidate);
        if (rows.isEmpty())
            continue;
        const qsizetype fieldCount = rows.first().size();
        // 0 means a single column, 1 uneven rows, 2 equal field counts throughout. The rows `a;b`
        // and `c;d` score 0 for the comma and 2 for the semicolon.
        int score = 0;
        if (fieldCount >= 2) {
            score = 2;
            for (const CSVRow &row : rows) {
                if (row.size() != fieldCount) {
                    score = 1;
                    break;
                }
            }
        }
        // Both comparisons are strict, so on a full tie the earlier candidate stays.
        if (chosen.isNull() || score > bestScore || (score == bestScore && fieldCount > bestFieldCount)) {
            chosen = candidate;
            bestScore = score;
            bestFieldCount = fieldCount;
        }
    }
    if (chosen.isNull())
        chosen = candidateDelimiters.first();
    const QList<CSVRow> rows = parse(sample, chosen);
    return {chosen, looksLikeHeader(rows.isEmpty() ? std::nullopt : std::optional(rows.first()))};
}

bool looksLikeHeader(const std::optional<CSVRow> &row)
{
    if (!row)
        return false;
    for (const std::optional<QString> &field : *row) {
        // One such field is enough to rule a header out, as in `id,2024`.
        if (!field || field->isEmpty() || parseCLocaleDouble(trimmedHorizontally(*field)))
            return false;
    }
    return true;
}

} // namespace pelidor::CSVFormatDetector
