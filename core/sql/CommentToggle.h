#pragma once

#include "core/sql/UTF16Range.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

// Turns the lines a selection touches into SQL line comments, or back. Pure; any thread may
// call it.
namespace pelidor::CommentToggle {

// One replacement in the text as it was before any edit.
struct Edit {
    UTF16Range replacementRange{}; // empty for an insertion
    QString replacement{};         // empty for a deletion

    friend bool operator==(const Edit &, const Edit &) = default;
};

inline size_t qHash(const Edit &edit, size_t seed = 0) noexcept
{
    return qHashMulti(seed, edit.replacementRange, edit.replacement);
}

// The edits that toggle the lines touched by `selection` (an empty range for a bare caret), in
// ascending order and never overlapping: apply them from the last to the first. Lines end at a
// line feed, a carriage return or both together, as in the editor. Blank lines are left alone.
// When every other line starts (after its indentation) with "--", the markers go, each with
// one space after it; otherwise "-- " goes in front of every line's first non-blank unit,
// already commented lines included.
QList<Edit> edits(const QString &text, UTF16Range selection);

} // namespace pelidor::CommentToggle
