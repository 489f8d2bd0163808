/*
 * Turns grid rows into pasteboard text in one of four formats. gridRows() and tableGridRows()
 * first let rowValues() pick the wanted rows and replace cut cells by their display text, then
 * formatted() hands the values to the writer of the format. For SQL INSERT, tableGridRows() also
 * narrows names and cells to the columns InsertColumns keeps. The writers hold no state and pair
 * names with values purely by position, so both lists must be cut down in the same way.
 */
#include "core/importexport/CopyFormatters.h"

#include "core/importexport/InsertColumns.h"
#include "core/importexport/JSONValueText.h"

#include <algorithm>

namespace pelidor::CopyFormatters {

namespace {

QString tsvEscaped(QString text)
{
    // Backslashes go first: done later, this would double the ones the other replacements add. A
    // tab becomes \t, while a backslash followed by the letter t becomes \\t, so the two stay
    // distinct.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

QString markdownEscaped(QString text)
{
    text.replace(QLatin1Char('|'), QLatin1String("\\|"));
    // The CR LF pair goes before the single characters, so that one line break gives one blank,
    // not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString markdownLine(const QStringList &cells)
{
    return QLatin1String("| ") + cells.join(QLatin1String(" | ")) + QLatin1String(" |");
}

} // namespace

QString tsv(const QStringList &columns, const QList<QList<DBValue>> &rows)
{
    QStringList lines;
    lines.reserve(rows.size() + 1);
    QStringList header;
    for (const QString &column : columns)
        header.append(tsvEscaped(column));
    lines.append(header.join(QLatin1Char('\t')));
    for (const auto &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const DBValue &value : row)
            fields.append(value.isNull() ? QString() : tsvEscaped(value.displayString()));
        lines.append(fields.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

QString json(const QStringList &columns, const QList<QList<DBValue>> &rows)
{
    QStringList objects;
    objects.reserve(rows.size());
    for (const auto &row : rows) {
        QStringList pairs;
        // Whichever side is longer loses its tail: three columns and a row of two values give an
        // object of two pairs.
        const qsizetype n = std::min(columns.size(), row.size());
        for (qsizetype i = 0; i < n; ++i)
            pairs.append(JSONValueText::quote(columns[i]) + QLatin1String(": ") + JSONValueText::value(row[i]));
        objects.append(QLatin1String("  {") + pairs.join(QLatin1String(", ")) + QLatin1Char('}'));
    }
    return QLatin1String("[\n") + objects.join(QLatin1String(",\n")) + QLatin1String("\n]");
}

QString sqlInsert(const TableIdentifier &table, const QStringList &columns, const QList<QList<DBValue>> &rows,
                  const SQLDialect &dialect, bool overridingSystemValue)
{
    // Tested before the columns, so no rows give empty text even when there are no columns either.
    if (rows.isEmpty())
        return {};
    if (columns.isEmpty()) {
        // "()" names no column: each row is one of the table's defaults.
        const QString statement = QLatin1String("INSERT INTO ") + dialect.qualifiedName(table)
                                  + QLatin1String(" DEFAULT VALUES;");
        // DEFAULT VALUES inserts a single row, so the statement is repeated: three rows give three
        // lines.
        return QStringList(rows.size(), statement).join(QLatin1Char('\n'));
    }
    QStringList names;
    names.reserve(columns.size());
    for (const QString &column : columns)
        names.append(dialect.quoteIdentifier(column));
    QStringList tuples;
    tuples.reserve(rows.size());
    for (const auto &row : rows) {
        QStringList literals;
        literals.reserve(row.size());
        // The literals follow the row's own length, which is not compared with the names; the
        // caller must pass one value per column.
        for (const DBValue &value : row)
            literals.append(dialect.literal(value));
        tuples.append(QLatin1String("  (") + literals.join(QLatin1String(", ")) + QLatin1Char(')'));
    }
    // The OVERRIDING clause has to stand between the column list and VALUES. Two rows of columns a
    // and b give the INSERT line, then two indented tuples parted by a comma, with one semicolon
    // at the end.
    return QLatin1String("INSERT INTO ") + dialect.qualifiedName(table) + QLatin1String(" (")
           + names.join(QLatin1String(", "))
           + (overridingSystemValue ? QLatin1String(") OVERRIDING SYSTEM VALUE VALUES\n") : QLatin1String(") VALUES\n"))
           + tuples.join(QLatin1String(",\n")) + QLatin1Char(';');
}

QString markdown(const QStringList &columns, const QList<QList<DBValue>> &rows)
{
    QStringList lines;
    lines.reserve(rows.size() + 2);
    QStringList header;
    for (const QString &column : columns)
        header.append(markdownEscaped(column));
    lines.append(markdownLine(header));
    // One "---" cell per column, as the separator must match the header's width: two columns give
    // "| --- | --- |".
    lines.append(markdownLine(QStringList(columns.size(), QStringLiteral("---"))));
    for (const auto &row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        // Unlike in tsv(), a NULL is not singled out here: its cell holds whatever displayString()
        // gives.
        for (const DBValue &value : row)
            cells.append(markdownEscaped(value.displayString()));
        lines.append(markdownLine(cells));
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// The values of the rows at `rowIndices` (sorted, each once; an index outside `rows` skipped):
// of the cells at `positions`, or of every cell without. A cut cell gives the text the grid
// shows, never a value as if it were whole.
QList<QList<DBValue>> rowValues(const QList<QList<GridCell>> &rows, QList<int> rowIndices,
                                const QList<qsizetype> *positions)
{
    // std::unique drops only neighbouring duplicates, so the sort must come first: 3, 1, 3 becomes
    // 1, 3. The list is a copy, so the caller's order is untouched.
    std::sort(rowIndices.begin(), rowIndices.end());
    rowIndices.erase(std::unique(rowIndices.begin(), rowIndices.end()), rowIndices.end());
    const auto valueOf = [](const GridCell &cell) {
        // A cut cell turns into a string value whatever its type was, so the writers treat it as
        // text.
        return cell.isTruncated ? DBValue::string(cell.displayText()) : cell.value;
    };
    QList<QList<DBValue>> values;
    for (const int index : rowIndices) {
        if (index < 0 || index >= rows.size())
            continue;
        const QList<GridCell> &cells = rows[index];
        QList<DBValue> row;
        if (positions) {
            row.reserve(positions->size());
            for (const qsizetype position : *positions) {
                // A position past the end of a short row is passed over without a placeholder, so
                // later values would move left: positions 0 and 2 on a row of two cells give one
                // value.
                if (position < cells.size())
                    row.append(valueOf(cells[position]));
            }
        } else {
            row.reserve(cells.size());
            for (const GridCell &cell : cells)
                row.append(valueOf(cell));
        }
        values.append(std::move(row));
    }
    return values;
}

QString formatted(CopyFormat format, const QStringList &columns, const QList<QList<DBValue>> &values,
                  const TableIdentifier &table, const SQLDialect &dialect, bool overridingSystemValue)
{
    switch (format) {
    case CopyFormat::Tsv:
        return tsv(columns, values);
    case CopyFormat::Json:
        return json(columns, values);
    case CopyFormat::SqlInsert:
        return sqlInsert(table, columns, values, dialect, overridingSystemValue);
    case CopyFormat::Markdown:
        return markdown(columns, values);
    }
    // Reached only by a value outside the enumerators, which gives empty text.
    return {};
}

} // namespace

QString gridRows(CopyFormat format, const QStringList &columns, const QList<QList<GridCell>> &rows,
                 QList<int> rowIndices, const TableIdentifier &table, const SQLDialect &dialect,
                 bool overridingSystemValue)
{
    return formatted(format, columns, rowValues(rows, std::move(rowIndices), nullptr), table, dialect,
                     overridingSystemValue);
}

QString tableGridRows(CopyFormat format, const QList<ColumnInfo> &columns, const QList<QList<GridCell>> &rows,
                      QList<int> rowIndices, const TableIdentifier &table, const SQLDialect &dialect)
{
    if (format != CopyFormat::SqlInsert) {
        QStringList names;
        names.reserve(columns.size());
        for (const ColumnInfo &column : columns)
            names.append(column.name);
        return gridRows(format, names, rows, std::move(rowIndices), table, dialect);
    }
    // Only the cells of the columns an INSERT names.
    const InsertColumns insert = InsertColumns::of(columns);
    // Names and positions come from the same InsertColumns, which keeps each value under its own
    // column.
    return formatted(format, insert.names, rowValues(rows, std::move(rowIndices), &insert.positions), table, dialect,
                     insert.overridingSystemValue);
}

} // namespace pelidor::CopyFormatters
