/*
 * Turns a keyword case into its raw text and back. The reverse lookup compares against rawValue,
 * so each spelling is written only once.
 */
#include "core/models/FormatterOptions.h"

namespace pelidor {

QString FormatterOptions::rawValue(KeywordCase keywordCase)
{
    switch (keywordCase) {
    case KeywordCase::Upper:
        return QStringLiteral("upper");
    case KeywordCase::Lower:
        return QStringLiteral("lower");
    case KeywordCase::Preserve:
        return QStringLiteral("preserve");
    }
    Q_UNREACHABLE();
}

std::optional<FormatterOptions::KeywordCase> FormatterOptions::keywordCaseFromRawValue(const QString &raw)
{
    // A case left out of allKeywordCases would never be found here.
    for (const KeywordCase keywordCase : allKeywordCases) {
        if (rawValue(keywordCase) == raw)
            return keywordCase;
    }
    return std::nullopt;
}

} // namespace pelidor
