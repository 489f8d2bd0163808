#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace pelidor {

// The SQL formatter's two settings. The formatter script receives them as "keywordCase" (the
// raw text) and "tabWidth".
struct FormatterOptions {
    enum class KeywordCase {
        Upper,    // "upper"
        Lower,    // "lower"
        Preserve, // "preserve"
    };

    static constexpr std::array allKeywordCases{KeywordCase::Upper, KeywordCase::Lower, KeywordCase::Preserve};
    static QString rawValue(KeywordCase keywordCase);
    // Exact, case-sensitive match of a raw text.
    static std::optional<KeywordCase> keywordCaseFromRawValue(const QString &raw);

    KeywordCase keywordCase = KeywordCase::Upper;
    // Columns per indentation level, stored as given: the user settings keep its range.
    int indentWidth = 2;

    static constexpr FormatterOptions defaultOptions() { return {KeywordCase::Upper, 2}; }

    friend bool operator==(const FormatterOptions &, const FormatterOptions &) = default;
};

inline size_t qHash(FormatterOptions::KeywordCase keywordCase, size_t seed = 0) noexcept
{
    return ::qHash(int(keywordCase), seed);
}

} // namespace pelidor
