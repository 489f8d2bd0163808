#pragma once

#include <QString>

namespace pelidor {

// What a CSV sample suggests about its file: the field delimiter (one character) and whether
// the first row holds column names.
struct CSVFormatGuess {
    QString delimiter;
    bool hasHeaderRow = false;

    friend bool operator==(const CSVFormatGuess &, const CSVFormatGuess &) = default;
};

} // namespace pelidor
