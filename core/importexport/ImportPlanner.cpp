/*
 * Turns a CSV file's name, headers and inferred types into what an import proposes. For an
 * existing table, suggestedTargetColumns() picks the columns and suggestMappings() pairs them with
 * the headers by their normalized() keys. For a new one, newTableColumns() makes a column list and
 * tableDraft() turns such a list into a draft. The functions share no state and read neither the
 * file nor the server.
 */
#include "core/importexport/ImportPlanner.h"

#include "core/util/Graphemes.h"

#include <QHash>
#include <QSet>

namespace pelidor::ImportPlanner {

namespace {

bool isLetterOrNumber(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Marks count in a key, so accents and vowel signs written as code points of their own still tell
// two names apart.
bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return isLetterOrNumber(c);
    }
}

// Empty text gives 0 and an unpaired surrogate gives itself; neither is a letter, mark or number,
// so callers drop both.
char32_t firstCodePoint(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text.isEmpty() ? 0 : text[0].unicode();
}

QString withoutExtension(const QString &fileName)
{
    // A leading full stop starts a hidden name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

QString normalized(const QString &name)
{
    const QString lower = name.toLower();
    QString key;
    key.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size();) {
        const char32_t c = firstCodePoint(QStringView(lower).sliced(i));
        // A code point past 0xFFFF fills two UTF-16 units, and both must be copied and stepped
        // over together.
        const qsizetype length = c > 0xFFFF ? 2 : 1;
        if (isAlphanumeric(c))
            key.append(QStringView(lower).sliced(i, length));
        i += length;
    }
    return key;
}

QList<ImportColumnMapping> suggestMappings(const QStringList &headers, const QStringList &targetColumns)
{
    QHash<QString, QString> columnByKey;
    for (const QString &column : targetColumns) {
        const QString key = normalized(column);
        // The first of several columns with one key wins: of “id_1” and “ID1”, both “id1”, only
        // the earlier is ever suggested.
        if (!columnByKey.contains(key))
            columnByKey.insert(key, column);
    }

    QSet<QString> used;
    QList<ImportColumnMapping> mappings;
    mappings.reserve(headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const auto found = columnByKey.constFind(normalized(headers[i]));
        // A column is given out once, so with the headers “qty” and “Qty” the second stays
        // unmapped instead of loading the same column twice.
        if (found != columnByKey.cend() && !used.contains(*found)) {
            used.insert(*found);
            mappings.append({i, headers[i], *found});
        } else {
            mappings.append({i, headers[i], std::nullopt});
        }
    }
    return mappings;
}

QStringList suggestedTargetColumns(const TableInfo &info)
{
    QStringList columns;
    for (const ColumnInfo &column : info.columns) {
        if (!column.isGenerated())
            columns.append(column.name);
    }
    return columns;
}

QStringList placeholderHeaders(qsizetype count)
{
    QStringList headers;
    for (qsizetype i = 1; i <= count; ++i)
        headers.append(QStringLiteral("column %1").arg(i));
    return headers;
}

// “2024 Sales (final).csv” becomes “2024 sales (final)”, then “2024_sales_final_” as “ (” adds a
// single “_”, and loses the last “_” at the end.
QString defaultTableName(const QString &fileName)
{
    const QString lower = withoutExtension(fileName).toLower();
    QString name;
    bool lastWasSeparator = false;
    // Whole clusters are judged by their first code point, so a letter keeps the marks that follow
    // it.
    for (const QStringView character : graphemeClusters(lower)) {
        if (isLetterOrNumber(firstCodePoint(character))) {
            name.append(character);
            lastWasSeparator = false;
        } else if (!name.isEmpty() && !lastWasSeparator) {
            name.append(QLatin1Char('_'));
            lastWasSeparator = true;
        }
    }
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("imported_table") : name;
}

QList<NewTableColumn> newTableColumns(const QStringList &headers, const QStringList &inferredTypes)
{
    QList<NewTableColumn> columns;
    columns.reserve(headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i)
        columns.append({i, headers[i], i < inferredTypes.size() ? inferredTypes[i] : QStringLiteral("text"), false});
    return columns;
}

TableDraft tableDraft(const QString &schema, const QString &name, const QList<NewTableColumn> &columns)
{
    TableDraft draft = TableDraft::createInSchema(schema, name, QStringLiteral("text"));
    // The columns and key a fresh draft comes with are dropped, leaving only those of the import.
    draft.columns.clear();
    draft.primaryKeyColumnIDs.clear();
    for (const NewTableColumn &column : columns) {
        ColumnDraft draftColumn{
            .id = QUuid::createUuid(),
            .original = std::nullopt,
            .name = column.name,
            .typeName = column.typeName,
            .isNullable = !column.isPrimaryKey,
            .defaultExpression = std::nullopt,
            .usingExpression = {},
            .isDropped = false,
        };
        // The key names its columns by ID, not by name, so it must use the ID just made for this
        // column.
        if (column.isPrimaryKey)
            draft.primaryKeyColumnIDs.append(draftColumn.id);
        draft.columns.append(std::move(draftColumn));
    }
    return draft;
}

} // namespace pelidor::ImportPlanner
