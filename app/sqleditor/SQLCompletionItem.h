#pragma once

#include "core/sql/SQLCompletionEngine.h"

#include <QString>

namespace pelidor {

// One row of the completion popup, made from a candidate of the completion engine.
struct SQLCompletionItem {
    QString id;         // the kind's name, "-" and the text: "keyword-SELECT", "table-orders"
    QString label;      // shown
    QString detail;     // shown at the right: "keyword", or the object's schema
    QString symbolName; // the symbol drawn before the label, by kind
    QString insertText; // replaces the typed word when chosen

    static SQLCompletionItem fromCandidate(const SQLCompletionEngine::Candidate &candidate);
    // "textformat.abc", "tablecells", "rectangle.on.rectangle", "function" or "number".
    static QString symbolNameOf(SQLCompletionEngine::Candidate::Kind kind);

    friend bool operator==(const SQLCompletionItem &, const SQLCompletionItem &) = default;
};

} // namespace pelidor
