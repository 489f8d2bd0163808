#pragma once

#include "core/models/DatabaseObject.h"
#include "core/sql/UTF16Range.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelidor {
class SQLCompletionCatalog;
}

// Proposes words for the identifier being typed in the SQL editor: catalog objects whose names
// start with what was typed, and a fixed list of SQL keywords. No parsing: the only context is
// the word before the one being typed; after FROM, JOIN, INTO or UPDATE objects come first,
// otherwise keywords do. Pure functions; any thread may call them.
namespace pelidor::SQLCompletionEngine {

struct Candidate {
    enum class Kind {
        Keyword,
        Table,
        View, // views and materialized views
        Function,
        Sequence,
    };

    QString text{};   // what choosing it inserts: the keyword or the object's name
    QString detail{}; // shown beside it: "keyword", or the object's schema
    Kind kind = Kind::Keyword;

    friend bool operator==(const Candidate &, const Candidate &) = default;
};

inline size_t qHash(const Candidate &candidate, size_t seed = 0) noexcept
{
    return qHashMulti(seed, candidate.text, candidate.detail, int(candidate.kind));
}

// The 64 keywords offered, in the order they are offered; multi-word entries ("GROUP BY",
// "LEFT JOIN") are one candidate each and match only on their first word.
const QStringList &keywords();

// The part of the word before the caret that a chosen candidate replaces: from the first
// word unit (ASCII letter or digit, "_", any non-ASCII unit) of the run that ends at the caret,
// up to the caret. Empty when the unit before the caret is no word unit. The caret is clamped
// to the text.
UTF16Range partialWordRange(const QString &text, qsizetype caretUTF16);

// At most `limit` candidates for the word being typed at the caret, none when nothing has been
// typed yet. Matching is a case-insensitive prefix test. Objects come in the catalog's
// completion order (localized, case-insensitive by name), keywords in list order.
QList<Candidate> completions(const QString &text, qsizetype caretUTF16, const SQLCompletionCatalog &catalog,
                             qsizetype limit);

// The same over a plain list of objects, ordered for completion on every call; for repeated
// calls over one catalog, build an SQLCompletionCatalog once.
QList<Candidate> completions(const QString &text, qsizetype caretUTF16, const QList<DatabaseObject> &objects,
                             qsizetype limit);

} // namespace pelidor::SQLCompletionEngine
