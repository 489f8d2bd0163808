#pragma once

#include "core/sql/SQLStatement.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// Cuts SQL text into statements and reads the words of a statement, without parsing SQL. One
// lexical scanner serves both: it knows what can hide a ";" or a keyword in PostgreSQL
// (standard strings, E'' escape strings, quoted identifiers, dollar quotes with tags, line
// comments and nested block comments) and nothing else. Positions are UTF-16 offsets into the
// whole text. Pure functions; any thread may call them.
namespace pelidor::SQLStatementSplitter {

// The statements of a text in text order, their ranges strictly increasing and disjoint. A
// stretch between two ";" that holds only whitespace and comments gives no statement; comments
// before a statement's first token belong to it. An unterminated string, quoted identifier,
// dollar quote or block comment runs to the end of the text.
QList<SQLStatement> statements(const QString &text);

// The statement a caret selects: the last one that starts at or before the caret, so a caret
// on a statement's ";" or in the blank text after it still selects it; the first one for a
// caret before every statement. None only for an empty list.
std::optional<qsizetype> statementIndex(qsizetype caret, const QList<SQLStatement> &statements);

// Hands every word of the text to `visit`, upper-cased, in text order; words inside strings,
// quoted identifiers, dollar quotes and comments are never seen, nor are numbers and
// punctuation. An escape string comes as one word with its leading "E". The scan stops as soon
// as `visit` returns false.
void scanWords(const QString &text, const std::function<bool(const QString &word)> &visit);

// One token of a text as scanTokens reads it: its kind and its units as written.
struct SQLToken {
    enum class Kind {
        Word,             // a word, not upper-cased
        QuotedIdentifier, // "…" or U&"…", quotes (and the "U&") included
        String,           // '…', E'…' or U&'…', quotes (and the "E" or "U&") included
        DollarQuoted,     // $tag$…$tag$, delimiters included
        Other,            // one unit of anything else: a digit, an operator's character, "(", ",", ";"
    };
    Kind kind = Kind::Other;
    QStringView text;
};

// Hands every token of the text but whitespace and comments to `visit`, in text order; the views
// point into `text`. The scan stops as soon as `visit` returns false.
void scanTokens(const QString &text, const std::function<bool(const SQLToken &token)> &visit);

} // namespace pelidor::SQLStatementSplitter
