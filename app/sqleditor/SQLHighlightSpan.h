#pragma once

#include "core/sql/UTF16Range.h"

#include <QString>

namespace pelidor {

// One capture of the highlights query: a range of the text in UTF-16 units and the capture's
// name ("keyword", "punctuation.bracket").
struct SQLHighlightSpan {
    UTF16Range range{};
    QString name{};

    friend bool operator==(const SQLHighlightSpan &, const SQLHighlightSpan &) = default;
};

} // namespace pelidor
