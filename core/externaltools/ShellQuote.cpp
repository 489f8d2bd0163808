/*
 * Writes one word so that a shell reads it back as one, and cuts free text into words by similar
 * quoting rules. The two directions share no state or helper. Quoting decides by code point
 * whether a word can stand bare; splitting walks grapheme clusters through three states, gathering
 * one word at a time, and yields either the complete list or nothing.
 */
#include "core/externaltools/ShellQuote.h"

#include "core/util/Graphemes.h"

#include <algorithm>

namespace pelidor::ShellQuote {

namespace {

bool isSafe(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        // The range check must come before the cast, which keeps only the low byte: U+2025 would
        // otherwise pass as "%" (0x25).
        return scalar < 0x80 && QByteArrayView("-_./=@:%+,").contains(char(scalar));
    }
}

} // namespace

QString quote(const QString &word)
{
    if (word.isEmpty())
        return QStringLiteral("''");
    const QList<uint> scalars = word.toUcs4();
    if (std::all_of(scalars.cbegin(), scalars.cend(), [](uint scalar) { return isSafe(scalar); }))
        return word;
    QString quoted = word;
    // Nothing can be escaped within single quotes, so each one closes the quoting, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

std::optional<QStringList> split(const QString &text)
{
    enum class State { Normal, Single, Double };
    State state = State::Normal;
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all: '' gives one empty word, a run of blanks
    // none.
    bool started = false;

    const QList<QStringView> characters = graphemeClusters(text);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView c = characters[i];
        switch (state) {
        case State::Normal:
            if (c == u" " || c == u"\t" || c == u"\n") {
                if (started) {
                    words.append(word);
                    word.clear();
                    started = false;
                }
            } else if (c == u"'") {
                // Quotes change the state without ending the word, so a'b c'd is the single word
                // "ab cd".
                state = State::Single;
                started = true;
            } else if (c == u"\"") {
                state = State::Double;
                started = true;
            } else if (c == u"\\") {
                if (++i == characters.size())
                    return std::nullopt;
                word += characters[i];
                started = true;
            } else {
                word += c;
                started = true;
            }
            break;
        case State::Single:
            if (c == u"'")
                state = State::Normal;
            else
                word += c;
            break;
        case State::Double:
            if (c == u"\"") {
                state = State::Normal;
            } else if (c == u"\\") {
                // Stepping over the escaped character here keeps an escaped quote from closing the
                // string.
                if (++i == characters.size())
                    return std::nullopt;
                const QStringView next = characters[i];
                if (next != u"\"" && next != u"\\")
                    word += c;
                word += next;
            } else {
                word += c;
            }
            break;
        }
    }
    if (state != State::Normal)
        return std::nullopt;
    // The last word has no blank after it to append it in the loop.
    if (started)
        words.append(word);
    return words;
}

} // namespace pelidor::ShellQuote
