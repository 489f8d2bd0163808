#include "core/util/LongText.h"

#include "core/util/CountFormat.h"
#include "core/util/Graphemes.h"
#include "core/util/LineBreaks.h"

#include <algorithm>
#include <optional>

namespace pelidor {

namespace {

// The text's first `cap` characters, or nothing when it has no more. Only a prefix of at most
// four code units a character is segmented, so a huge text is not walked; a character longer
// than that (a letter under thousands of marks) is cut through between code points.
std::optional<QString> firstCharacters(const QString &text, int cap)
{
    qsizetype ceiling = qsizetype(cap) * 4;
    if (text.size() <= ceiling)
        return truncatedToGraphemes(text, cap);
    if (text.at(ceiling - 1).isHighSurrogate())
        --ceiling;
    const QString head = text.left(ceiling);
    return truncatedToGraphemes(head, cap).value_or(head);
}

qsizetype codePointCount(const QString &text)
{
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            --count;
    }
    return count;
}

} // namespace

QString quotedValue(const QString &value)
{
    std::optional<QString> head = firstCharacters(value, quotedValueLength);
    if (!head)
        return QLatin1Char('"') + value + QLatin1Char('"');
    const auto lineEnd = std::find_if(head->cbegin(), head->cend(), isLineBreak);
    if (lineEnd != head->cbegin())
        head->truncate(lineEnd - head->cbegin());
    return QLatin1Char('"') + *head + QStringLiteral("\u2026\" (") + CountFormat::exact(codePointCount(value))
           + QStringLiteral(" characters)");
}

QString shownText(const QString &text)
{
    const std::optional<QString> head = firstCharacters(text, shownTextLength);
    qsizetype end = head ? head->size() : text.size();
    bool cut = bool(head);
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (!isLineBreak(text.at(i)))
            continue;
        if (++lines > shownTextLines) {
            end = i;
            cut = true;
            break;
        }
        if (text.at(i) == QLatin1Char('\r') && i + 1 < end && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
    if (!cut)
        return text;
    return text.left(end) + QStringLiteral("\u2026 (") + CountFormat::exact(codePointCount(text))
           + QStringLiteral(" characters in all)");
}

QString shownLine(const QString &text)
{
    const std::optional<QString> head = firstCharacters(text, shownLineLength);
    if (!head)
        return text;
    return firstCharacters(*head, shownLineLength - 1).value_or(*head) + QChar(0x2026);
}

} // namespace pelidor
