#include "core/importexport/RowPasteParser.h"

namespace pelidor::RowPasteParser {

namespace {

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
    // The CR goes first, so that a text ending in LF CR also counts as ending with a break.
    for (QStringView &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (reachedEnd && lines.last().isEmpty())
        lines.removeLast(); // the text ended with a line break
    if (lines.size() > maxRows)
        lines.resize(maxRows);
    return lines;
}

Field unescapedTabField(QStringView field)
{
    if (field.isEmpty())
        return std::nullopt;
    if (!field.contains(QLatin1Char('\\')))
        return field.toString();

    // Code point by code point, the exact inverse of the TSV copy's escaping: a combining mark
    // after an escape must not hide the escape, or a copied value would not paste back whole.
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('\\') || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const QChar next = field[++i];
        switch (next.unicode()) {
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += QLatin1Char('\\');
            out += next;
        }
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
    const Mode mode = text.contains(QLatin1Char('\t'))  ? Mode::Tabs
                      : text.contains(QLatin1Char(',')) ? Mode::Commas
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

    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    current += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"') && current.isEmpty()) {
            inQuotes = true;
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else {
            current += c;
        }
    }
    endField();
    return fields;
}

} // namespace pelidor::RowPasteParser
