#include "core/sql/CommentToggle.h"

#include <algorithm>

namespace pelidor::CommentToggle {

namespace {

bool isLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r';
}

bool isIndentation(char16_t unit)
{
    return unit == u'\t' || unit == u' ' || isLineBreak(unit);
}

class Lines
{
public:
    explicit Lines(const QString &text) : m_units(reinterpret_cast<const char16_t *>(text.utf16())), m_size(text.size())
    {}

    // The start of the line that holds the unit at `position` (the end of the text belongs to
    // the last line, which is empty after a final line break).
    qsizetype lineStart(qsizetype position) const
    {
        // The line feed of a CR LF pair belongs to the line the carriage return ends.
        if (position > 0 && position < m_size && m_units[position] == u'\n' && m_units[position - 1] == u'\r') {
            --position;
        }
        while (position > 0 && !isLineBreak(m_units[position - 1]))
            --position;
        return position;
    }

    // Past the terminator of the line that holds the unit at `position`.
    qsizetype lineEnd(qsizetype position) const
    {
        while (position < m_size && !isLineBreak(m_units[position]))
            ++position;
        if (position == m_size)
            return position;
        if (m_units[position] == u'\r' && position + 1 < m_size && m_units[position + 1] == u'\n')
            return position + 2;
        return position + 1;
    }

    char16_t at(qsizetype position) const { return m_units[position]; }

private:
    const char16_t *m_units;
    qsizetype m_size;
};

} // namespace

QList<Edit> edits(const QString &text, UTF16Range selection)
{
    if (text.isEmpty())
        return {};
    const qsizetype size = text.size();
    const qsizetype start = std::clamp<qsizetype>(selection.lowerBound, 0, size);
    const qsizetype length = std::clamp<qsizetype>(selection.length(), 0, size - start);
    const Lines lines(text);

    // The lines from the selection's start to its last unit (the caret's line when empty).
    const qsizetype first = lines.lineStart(start);
    const qsizetype last = length > 0 ? start + length - 1 : start;
    const qsizetype end = last < size ? lines.lineEnd(last) : size;

    // The first non-blank position of every line that is not blank.
    QList<qsizetype> positions;
    bool allCommented = true;
    for (qsizetype line = first; line < end;) {
        const qsizetype next = lines.lineEnd(line);
        qsizetype position = line;
        while (position < next && isIndentation(lines.at(position)))
            ++position;
        if (position < next) {
            positions.append(position);
            allCommented = allCommented && lines.at(position) == u'-' && position + 1 < next
                           && lines.at(position + 1) == u'-';
        }
        line = next;
    }

    QList<Edit> result;
    result.reserve(positions.size());
    for (const qsizetype position : positions) {
        if (allCommented) {
            const bool space = position + 2 < size && lines.at(position + 2) == u' ';
            result.append(Edit{{position, position + (space ? 3 : 2)}, {}});
        } else {
            result.append(Edit{{position, position}, QStringLiteral("-- ")});
        }
    }
    return result;
}

} // namespace pelidor::CommentToggle
