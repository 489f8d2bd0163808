#pragma once

#include <QStringView>

#include <algorithm>

namespace pelidor {

// Texts in the order of their Unicode code points, without normalisation. QString's own
// comparison goes by UTF-16 unit, which puts supplementary-plane characters before
// U+E000…U+FFFF; at the first differing unit this moves the surrogates above the rest.
inline bool codePointLess(QStringView a, QStringView b)
{
    const auto rank = [](char16_t unit) -> char16_t {
        if (unit < 0xD800)
            return unit;
        return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

} // namespace pelidor
