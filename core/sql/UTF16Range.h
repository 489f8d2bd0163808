#pragma once

#include <QHashFunctions>
#include <QtGlobal>

namespace pelidor {

// A half-open range of UTF-16 offsets into a text (QString indexes): `lowerBound` is the first
// unit inside, `upperBound` one past the last. The editor and the core exchange text positions
// in this form.
struct UTF16Range {
    qsizetype lowerBound = 0;
    qsizetype upperBound = 0;

    qsizetype length() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound == lowerBound; }

    friend bool operator==(const UTF16Range &, const UTF16Range &) = default;
};

inline size_t qHash(const UTF16Range &range, size_t seed = 0) noexcept
{
    return qHashMulti(seed, range.lowerBound, range.upperBound);
}

} // namespace pelidor
