#include "core/sql/SQLStatementSplitter.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <utility>

namespace pelidor::SQLStatementSplitter {

namespace {

enum class TokenKind {
    Whitespace,
    String,
    QuotedIdentifier,
    DollarQuoted,
    LineComment,
    BlockComment,
    Semicolon,
    Word, // a word, or an escape string with its leading "E"
    Other,
};

bool isWhitespace(char16_t unit)
{
    return unit == u' ' || (unit >= 9 && unit <= 13);
}

bool isAsciiLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool isDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

// Every unit of 128 or above counts, surrogate halves included, so any non-ASCII character
// starts or continues a word.
bool isWordStart(char16_t unit)
{
    return isAsciiLetter(unit) || unit == u'_' || unit >= 128;
}

// A dollar-quote tag is made of these.
bool isTagUnit(char16_t unit)
{
    return isWordStart(unit) || isDigit(unit);
}

// As in the server's own identifiers, "$" continues a word: "a$b$c" is one word, not "a"
// followed by a dollar quote.
bool isWordUnit(char16_t unit)
{
    return isTagUnit(unit) || unit == u'$';
}

class Scanner
{
public:
    Scanner(const char16_t *units, qsizetype size) : m_units(units), m_size(size) {}

    // Reports every token, in order, as its kind and range; stops when `handle` returns false.
    template <typename Handler>
    void scan(Handler &&handle) const
    {
        qsizetype position = 0;
        while (position < m_size) {
            const qsizetype start = position;
            const TokenKind kind = next(position);
            if (!handle(kind, start, position))
                return;
        }
    }

private:
    bool at(qsizetype index, char16_t unit) const { return index < m_size && m_units[index] == unit; }

    // Reads the token at `position` and moves `position` past it.
    TokenKind next(qsizetype &position) const
    {
        const char16_t unit = m_units[position];
        if (isWhitespace(unit)) {
            ++position;
            return TokenKind::Whitespace;
        }
        switch (unit) {
        case u'\'':
            position = quotedEnd(position + 1, u'\'');
            return TokenKind::String;
        case u'"':
            position = quotedEnd(position + 1, u'"');
            return TokenKind::QuotedIdentifier;
        case u'$':
            if (const qsizetype end = dollarQuotedEnd(position); end > position) {
                position = end;
                return TokenKind::DollarQuoted;
            }
            ++position;
            return TokenKind::Other;
        case u'-':
            if (at(position + 1, u'-')) {
                position += 2;
                while (position < m_size && m_units[position] != u'\n' && m_units[position] != u'\r') {
                    ++position;
                }
                return TokenKind::LineComment;
            }
            ++position;
            return TokenKind::Other;
        case u'/':
            if (at(position + 1, u'*')) {
                position = blockCommentEnd(position + 2);
                return TokenKind::BlockComment;
            }
            ++position;
            return TokenKind::Other;
        case u';':
            ++position;
            return TokenKind::Semicolon;
        default:
            break;
        }
        if (isWordStart(unit)) {
            const qsizetype start = position;
            do
                ++position;
            while (position < m_size && isWordUnit(m_units[position]));
            if (position == start + 1 && (unit == u'E' || unit == u'e') && at(position, u'\''))
                position = escapeStringEnd(position + 1);
            return TokenKind::Word;
        }
        ++position;
        return TokenKind::Other;
    }

    // Past the closing quote of a string or quoted identifier whose body starts at `from`; a
    // doubled quote is part of the body. The end of the text when it never closes.
    qsizetype quotedEnd(qsizetype from, char16_t quote) const
    {
        qsizetype position = from;
        while (position < m_size) {
            if (m_units[position] == quote) {
                if (!at(position + 1, quote))
                    return position + 1;
                position += 2;
            } else {
                ++position;
            }
        }
        return m_size;
    }

    // As quotedEnd for '', where a backslash also escapes the unit after it.
    qsizetype escapeStringEnd(qsizetype from) const
    {
        qsizetype position = from;
        while (position < m_size) {
            const char16_t unit = m_units[position];
            if (unit == u'\\') {
                position += 2;
            } else if (unit == u'\'') {
                if (!at(position + 1, u'\''))
                    return position + 1;
                position += 2;
            } else {
                ++position;
            }
        }
        return m_size;
    }

    // The end of the dollar-quoted token opened at `dollar`, or `dollar` itself when the "$"
    // opens none (a positional parameter such as $1, or a lone "$"). The opening delimiter is
    // "$$" or "$tag$", the tag starting as a word does; the body ends at the next occurrence
    // of exactly the same delimiter, or at the end of the text.
    qsizetype dollarQuotedEnd(qsizetype dollar) const
    {
        qsizetype position = dollar + 1;
        if (position < m_size && isWordStart(m_units[position])) {
            while (position < m_size && isTagUnit(m_units[position]))
                ++position;
        }
        if (!at(position, u'$'))
            return dollar;
        const qsizetype bodyStart = position + 1;
        const QStringView delimiter(m_units + dollar, bodyStart - dollar);
        const QStringView body(m_units + bodyStart, m_size - bodyStart);
        const qsizetype found = body.indexOf(delimiter);
        return found < 0 ? m_size : bodyStart + found + delimiter.size();
    }

    // Past the "*/" that closes a block comment whose body starts at `from`; "/*" inside opens
    // a nested one. The end of the text when it never closes.
    qsizetype blockCommentEnd(qsizetype from) const
    {
        int depth = 1;
        qsizetype position = from;
        while (position < m_size) {
            if (m_units[position] == u'/' && at(position + 1, u'*')) {
                ++depth;
                position += 2;
            } else if (m_units[position] == u'*' && at(position + 1, u'/')) {
                position += 2;
                if (--depth == 0)
                    return position;
            } else {
                ++position;
            }
        }
        return m_size;
    }

    const char16_t *m_units;
    qsizetype m_size;
};

Scanner scannerOf(const QString &text)
{
    return Scanner(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
}

} // namespace

namespace {

// The body of a function or procedure written as BEGIN ATOMIC … END holds ";" of its own, so a
// ";" inside such a block does not end the statement. Without parsing, the words at the head of
// a statement tell whether it is CREATE [OR REPLACE] FUNCTION or PROCEDURE (as psql tells it);
// in one, outside parentheses, BEGIN ATOMIC opens the body, a CASE inside it opens a block of its
// own, and END closes the innermost. A routine merely named "begin" opens nothing.
class AtomicBodyTracker
{
public:
    void reset() { *this = {}; }

    void word(QStringView word)
    {
        const auto is = [&](QStringView keyword) { return word.compare(keyword, Qt::CaseInsensitive) == 0; };
        if (m_words < std::ssize(m_head)) {
            const bool headWord = is(u"create") || is(u"or") || is(u"replace") || is(u"function") || is(u"procedure");
            m_head[m_words] = headWord ? word[0].toLower().unicode() : 0;
        }
        ++m_words;
        if (!createsRoutine() || m_parentheses > 0)
            return;
        const bool afterBegin = std::exchange(m_afterBegin, is(u"begin"));
        if (afterBegin && is(u"atomic"))
            ++m_blocks;
        else if (is(u"case") && m_blocks > 0)
            ++m_blocks;
        else if (is(u"end") && m_blocks > 0)
            --m_blocks;
    }

    void punctuation(char16_t unit)
    {
        if (unit == u'(')
            ++m_parentheses;
        else if (unit == u')' && m_parentheses > 0)
            --m_parentheses;
    }

    bool insideBody() const { return m_blocks > 0; }

private:
    bool createsRoutine() const
    {
        const auto routine = [](char16_t letter) { return letter == u'f' || letter == u'p'; };
        return m_head[0] == u'c'
               && (routine(m_head[1]) || (m_head[1] == u'o' && m_head[2] == u'r' && routine(m_head[3])));
    }

    std::array<char16_t, 4> m_head{}; // the first letter of each head word, 0 for other words
    qsizetype m_words = 0;
    int m_parentheses = 0;
    int m_blocks = 0;
    bool m_afterBegin = false; // the last word outside parentheses was BEGIN
};

} // namespace

QList<SQLStatement> statements(const QString &text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    QList<SQLStatement> result;
    std::optional<qsizetype> start;
    bool hasContent = false;
    AtomicBodyTracker body;

    const auto finish = [&](qsizetype terminator) {
        if (start && hasContent) {
            qsizetype end = terminator;
            while (end > *start && isWhitespace(units[end - 1]))
                --end;
            result.append(SQLStatement{text.sliced(*start, end - *start), UTF16Range{*start, end}});
        }
        start.reset();
        hasContent = false;
        body.reset();
    };

    scannerOf(text).scan([&](TokenKind kind, qsizetype tokenStart, qsizetype tokenEnd) {
        switch (kind) {
        case TokenKind::Whitespace:
            break;
        case TokenKind::LineComment:
        case TokenKind::BlockComment:
            if (!start)
                start = tokenStart;
            break;
        case TokenKind::Semicolon:
            if (!body.insideBody())
                finish(tokenStart);
            break;
        default:
            if (!start)
                start = tokenStart;
            hasContent = true;
            if (const QStringView word(units + tokenStart, tokenEnd - tokenStart);
                kind == TokenKind::Word && !(word.size() > 1 && word[1] == u'\'')) // not an E'' string
                body.word(word);
            else if (kind == TokenKind::Other)
                body.punctuation(units[tokenStart]);
            break;
        }
        return true;
    });
    finish(text.size());
    return result;
}

std::optional<qsizetype> statementIndex(qsizetype caret, const QList<SQLStatement> &statements)
{
    if (statements.isEmpty())
        return std::nullopt;
    const auto after = std::upper_bound(statements.cbegin(), statements.cend(), caret,
                                        [](qsizetype offset, const SQLStatement &statement) {
                                            return offset < statement.range.lowerBound;
                                        });
    return after == statements.cbegin() ? 0 : (after - statements.cbegin()) - 1;
}

void scanWords(const QString &text, const std::function<bool(const QString &word)> &visit)
{
    scannerOf(text).scan([&](TokenKind kind, qsizetype start, qsizetype end) {
        if (kind != TokenKind::Word)
            return true;
        return visit(text.sliced(start, end - start).toUpper());
    });
}

void scanTokens(const QString &text, const std::function<bool(const SQLToken &token)> &visit)
{
    const QStringView whole(text);
    // A "U" and a "&" right before a string or quoted identifier make it a Unicode escape string
    // or identifier: they are held until the token after them tells.
    qsizetype heldStart = -1;
    qsizetype heldEnd = -1;
    bool stopped = false;
    const auto handOnHeld = [&] {
        if (heldStart < 0)
            return true;
        const qsizetype start = std::exchange(heldStart, -1);
        if (!visit({SQLToken::Kind::Word, whole.sliced(start, 1)}))
            return false;
        return heldEnd == start + 1 || visit({SQLToken::Kind::Other, whole.sliced(start + 1, 1)});
    };
    scannerOf(text).scan([&](TokenKind kind, qsizetype start, qsizetype end) {
        const QStringView units = whole.sliced(start, end - start);
        if (heldStart >= 0 && start == heldEnd) {
            if (heldEnd == heldStart + 1 && units == u"&") {
                heldEnd = end;
                return true;
            }
            if (heldEnd == heldStart + 2 && (kind == TokenKind::String || kind == TokenKind::QuotedIdentifier)) {
                const qsizetype from = std::exchange(heldStart, -1);
                stopped = !visit({kind == TokenKind::String ? SQLToken::Kind::String : SQLToken::Kind::QuotedIdentifier,
                                  whole.sliced(from, end - from)});
                return !stopped;
            }
        }
        const auto handOn = [&](SQLToken::Kind tokenKind) {
            stopped = !handOnHeld() || !visit({tokenKind, units});
            return !stopped;
        };
        switch (kind) {
        case TokenKind::Whitespace:
        case TokenKind::LineComment:
        case TokenKind::BlockComment:
            stopped = !handOnHeld();
            return !stopped;
        case TokenKind::String:
            return handOn(SQLToken::Kind::String);
        case TokenKind::QuotedIdentifier:
            return handOn(SQLToken::Kind::QuotedIdentifier);
        case TokenKind::DollarQuoted:
            return handOn(SQLToken::Kind::DollarQuoted);
        case TokenKind::Word:
            if (units == u"U" || units == u"u") {
                stopped = !handOnHeld();
                heldStart = start;
                heldEnd = end;
                return !stopped;
            }
            // An escape string is scanned as a word with its leading "E".
            return handOn(units.size() > 1 && units[1] == u'\'' ? SQLToken::Kind::String : SQLToken::Kind::Word);
        case TokenKind::Semicolon:
        case TokenKind::Other:
            break;
        }
        return handOn(SQLToken::Kind::Other);
    });
    if (!stopped)
        handOnHeld();
}

} // namespace pelidor::SQLStatementSplitter
