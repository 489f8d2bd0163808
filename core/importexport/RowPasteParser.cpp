#include "core/importexport/RowPasteParser.h"

#include "core/util/Graphemes.h"

namespace pelidor::RowPasteParser {

namespace {

// Comma and quote are compared as whole characters: one followed by a combining mark is
// ordinary text. Tab and line breaks always stand alone as characters, so they can be
// searched for directly.
bool isCharacter(QStringView cluster, char16_t c)
{
    return cluster.size() == 1 && cluster[0] == QChar(c);
}

bool containsCharacter(const QString &text, char16_t c)
{
    if (!text.contains(QChar(c)))
        return false;
    for (const QStringView cluster : graphemeClusters(text)) {
        if (isCharacter(cluster, c))
            return true;
    }
    return false;
}

// The lines of the text, at most maxRows of them. A CR LF pair ends a line like LF; a CR
// alone does not, except that one CR left at a line's end is removed.
QList<QStringView> splitLines(const QString &normalized, qint64 maxRows)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    bool reachedEnd = false;
    while (true) {
        const qsizetype lf = normalized.indexOf(QLatin1Char('\n'), start);
        if (lf < 0) {
            lines.append(QStringView(normalized).mid(start));
            reachedEnd = true;
            break;
        }
        lines.append(QStringView(normalized).mid(start, lf - start));
        start = lf + 1;
        if (lines.size() > maxRows)
            break; // more lines follow, so none of these is the last
    }
    if (reachedEnd && lines.last().isEmpty())
        lines.removeLast(); // the text ended with a line break
    if (lines.size() > maxRows)
        lines.resize(maxRows);
    for (QStringView &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

Field unescapedTabField(QStringView field)
{
    if (field.isEmpty())
        return std::nullopt;
    if (!field.contains(QLatin1Char('\\')))
        return field.toString();

    const QList<QStringView> chars = graphemeClusters(field);
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (!isCharacter(chars[i], u'\\') || i + 1 == chars.size()) {
            out += chars[i];
            continue;
        }
        const QStringView next = chars[++i];
        if (isCharacter(next, u't'))
            out += QLatin1Char('\t');
        else if (isCharacter(next, u'n'))
            out += QLatin1Char('\n');
        else if (isCharacter(next, u'r'))
            out += QLatin1Char('\r');
        else if (isCharacter(next, u'\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + next.toString();
    }
    return out;
}

QList<Field> parseTabLine(QStringView line)
{
    QList<Field> fields;
    for (const QStringView field : line.split(QLatin1Char('\t')))
        fields.append(unescapedTabField(field));
    return fields;
}

} // namespace

QList<QList<Field>> rows(const QString &text, qint64 maxRows)
{
    if (maxRows < 1)
        return {};

    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QList<QStringView> lines = splitLines(normalized, maxRows);

    enum class Mode { Tabs, Commas, Single };
    const Mode mode = text.contains(QLatin1Char('\t')) ? Mode::Tabs
                      : containsCharacter(text, u',') ? Mode::Commas
                                                      : Mode::Single;
    QList<QList<Field>> result;
    result.reserve(lines.size());
    for (const QStringView line : lines) {
        switch (mode) {
        case Mode::Tabs:
            result.append(parseTabLine(line));
            break;
        case Mode::Commas:
            result.append(parseCSVLine(line));
            break;
        case Mode::Single:
            result.append({line.isEmpty() ? Field() : Field(line.toString())});
            break;
        }
    }
    return result;
}

QList<Field> parseCSVLine(QStringView line)
{
    QList<Field> fields;
    QString current;
    bool inQuotes = false;
    bool quoted = false;
    const auto endField = [&] {
        fields.append(current.isEmpty() && !quoted ? Field() : Field(current));
        current.clear();
        quoted = false;
    };

    const QList<QStringView> chars = graphemeClusters(line);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QStringView c = chars[i];
        if (inQuotes) {
            if (isCharacter(c, u'"')) {
                if (i + 1 < chars.size() && isCharacter(chars[i + 1], u'"')) {
                    current += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                current += c;
            }
        } else if (isCharacter(c, u'"') && current.isEmpty()) {
            inQuotes = true;
            quoted = true;
        } else if (isCharacter(c, u',')) {
            endField();
        } else {
            current += c;
        }
    }
    endField();
    return fields;
}

} // namespace pelidor::RowPasteParser
