/*
 * Finds the word that ends at the caret, then proposes catalog objects and keywords that start
 * with it. completions() takes the typed range from partialWordRange(), reads the word before that
 * range with lastKeyword(), and uses it only to decide which of two lists comes first. Each list
 * is filled by a linear scan that keeps its source's order, and the joined result is cut to the
 * limit. The keyword tables are built on first use and shared by later calls.
 */
#include "core/sql/SQLCompletionEngine.h"

#include "core/sql/SQLCompletionCatalog.h"

#include <QSet>

#include <algorithm>

namespace pelidor::SQLCompletionEngine {

namespace {

// Tests one UTF-16 unit, so both halves of a surrogate pair count as word units and the backward
// scans do not stop between them.
bool isWordUnit(char16_t unit)
{
    return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
           || unit == u'_' || unit >= 128;
}

bool isSkippedBlank(char16_t unit)
{
    return unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u' ';
}

// Runs parallel to keywords(): index i here is the lower-cased form of index i there, which
// completions() relies on to return the original spelling.
const QStringList &lowercasedKeywords()
{
    static const QStringList lowercased = [] {
        QStringList result;
        for (const QString &keyword : keywords())
            result.append(keyword.toLower());
        return result;
    }();
    return lowercased;
}

// The words after which the word being typed names an object.
const QSet<QString> &objectContextKeywords()
{
    static const QSet<QString> words{QStringLiteral("FROM"), QStringLiteral("JOIN"), QStringLiteral("INTO"),
                                     QStringLiteral("UPDATE")};
    return words;
}

// The word that ends before `offset`, over blanks and line breaks, upper-cased; none when
// something else (a comma, a full stop, a parenthesis) or the start of the text comes first.
std::optional<QString> lastKeyword(const QString &text, qsizetype offset)
{
    const auto units = reinterpret_cast<const char16_t *>(text.utf16());
    qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
    while (end > 0 && isSkippedBlank(units[end - 1]))
        --end;
    // Here end sits just past the last unit that is not blank. In "FROM a, b" the scan back from b
    // stops at the comma, so there is no keyword.
    if (end == 0 || !isWordUnit(units[end - 1]))
        return std::nullopt;
    qsizetype start = end - 1;
    while (start > 0 && isWordUnit(units[start - 1]))
        --start;
    return text.sliced(start, end - start).toUpper();
}

} // namespace

const QStringList &keywords()
{
    static const QStringList list{
        QStringLiteral("SELECT"),     QStringLiteral("FROM"),        QStringLiteral("WHERE"),
        QStringLiteral("GROUP BY"),   QStringLiteral("ORDER BY"),    QStringLiteral("HAVING"),
        QStringLiteral("LIMIT"),      QStringLiteral("OFFSET"),      QStringLiteral("JOIN"),
        QStringLiteral("INNER JOIN"), QStringLiteral("LEFT JOIN"),   QStringLiteral("RIGHT JOIN"),
        QStringLiteral("FULL JOIN"),  QStringLiteral("ON"),          QStringLiteral("AS"),
        QStringLiteral("AND"),        QStringLiteral("OR"),          QStringLiteral("NOT"),
        QStringLiteral("NULL"),       QStringLiteral("IS"),          QStringLiteral("IN"),
        QStringLiteral("LIKE"),       QStringLiteral("ILIKE"),       QStringLiteral("BETWEEN"),
        QStringLiteral("DISTINCT"),   QStringLiteral("INSERT INTO"), QStringLiteral("VALUES"),
        QStringLiteral("UPDATE"),     QStringLiteral("SET"),         QStringLiteral("DELETE FROM"),
        QStringLiteral("RETURNING"),  QStringLiteral("WITH"),        QStringLiteral("UNION"),
        QStringLiteral("UNION ALL"),  QStringLiteral("EXCEPT"),      QStringLiteral("INTERSECT"),
        QStringLiteral("CASE"),       QStringLiteral("WHEN"),        QStringLiteral("THEN"),
        QStringLiteral("ELSE"),       QStringLiteral("END"),         QStringLiteral("CREATE"),
        QStringLiteral("TABLE"),      QStringLiteral("VIEW"),        QStringLiteral("INDEX"),
        QStringLiteral("ALTER"),      QStringLiteral("DROP"),        QStringLiteral("TRUNCATE"),
        QStringLiteral("BEGIN"),      QStringLiteral("COMMIT"),      QStringLiteral("ROLLBACK"),
        QStringLiteral("COUNT"),      QStringLiteral("SUM"),         QStringLiteral("AVG"),
        QStringLiteral("MIN"),        QStringLiteral("MAX"),         QStringLiteral("COALESCE"),
        QStringLiteral("CAST"),       QStringLiteral("ASC"),         QStringLiteral("DESC"),
        QStringLiteral("USING"),      QStringLiteral("PRIMARY KEY"), QStringLiteral("FOREIGN KEY"),
        QStringLiteral("REFERENCES"),
    };
    return list;
}

UTF16Range partialWordRange(const QString &text, qsizetype caretUTF16)
{
    const auto units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype caret = std::clamp<qsizetype>(caretUTF16, 0, text.size());
    // For "SELECT na" with the caret at 9, start walks back to 7 and stops at the blank at index
    // 6, giving the range 7 to 9.
    qsizetype start = caret;
    while (start > 0 && isWordUnit(units[start - 1]))
        --start;
    return {start, caret};
}

QList<Candidate> completions(const QString &text, qsizetype caretUTF16, const SQLCompletionCatalog &catalog,
                             qsizetype limit)
{
    const UTF16Range range = partialWordRange(text, caretUTF16);
    // A limit of zero or below must leave here: the object scan stops on equality with the limit,
    // which a negative value never meets, and resize() would receive that value too.
    if (range.isEmpty() || limit <= 0)
        return {};
    const QString prefix = text.sliced(range.lowerBound, range.length()).toLower();
    const std::optional<QString> keyword = lastKeyword(text, range.lowerBound);
    // lastKeyword() returns a single word, so longer clauses are recognised by their last word:
    // "insert into us" yields INTO and "LEFT JOIN us" yields JOIN.
    const bool objectContext = keyword && objectContextKeywords().contains(*keyword);

    // Never more than `limit` of either kind can be shown, so each scan stops there.
    QList<Candidate> objects;
    for (const SQLCompletionCatalog::Entry &entry : catalog.entries()) {
        if (objects.size() == limit)
            break;
        if (entry.lowercasedName.startsWith(prefix))
            objects.append(entry.candidate);
    }
    QList<Candidate> keywordCandidates;
    const QStringList &lowercased = lowercasedKeywords();
    for (qsizetype i = 0; i < lowercased.size() && keywordCandidates.size() < limit; ++i) {
        if (lowercased[i].startsWith(prefix))
            keywordCandidates.append({keywords()[i], QStringLiteral("keyword"), Candidate::Kind::Keyword});
    }

    QList<Candidate> result;
    if (objectContext)
        result = objects + keywordCandidates;
    else
        result = keywordCandidates + objects;
    // Together the lists may hold twice the limit, and the cut falls on the second one. With limit
    // 5, 4 matching keywords and 5 matching objects, an ordinary context gives 4 keywords and 1
    // object.
    result.resize(std::min(result.size(), limit));
    return result;
}

QList<Candidate> completions(const QString &text, qsizetype caretUTF16, const QList<DatabaseObject> &objects,
                             qsizetype limit)
{
    // Nothing to sort when nothing will be proposed.
    if (partialWordRange(text, caretUTF16).isEmpty() || limit <= 0)
        return {};
    // The temporary catalog lives until the call returns, and the result holds copies of its
    // candidates, so nothing refers back to it.
    return completions(text, caretUTF16, SQLCompletionCatalog(objects), limit);
}

} // namespace pelidor::SQLCompletionEngine
