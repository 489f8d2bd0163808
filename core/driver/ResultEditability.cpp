/*
 * Judges whether a result's cells can be edited, and turns verdicts into text and hashes. evaluate
 * is a chain of refusals in a fixed order: the first test that fails gives the reason, so moving a
 * test changes which reason a result gets. The source columns are tested first, then the table's
 * description, and only a result that passes both has its EditableResult filled in. The two
 * reasons about rows and repeated reads have texts here, but evaluate does not return them.
 */
#include "core/driver/ResultEditability.h"

namespace pelidor {

// The texts also serve as keys: readOnlyReasonFromRawValue compares against them, so no two
// reasons may share one, and rewording a text stops the old wording from being read back.
QString rawValue(ResultEditability::ReadOnlyReason reason)
{
    using R = ResultEditability::ReadOnlyReason;
    switch (reason) {
    case R::NoSourceMetadata:
        return QStringLiteral("no source-table metadata");
    case R::MultipleTables:
        return QStringLiteral("columns come from more than one table");
    case R::ComputedColumns:
        return QStringLiteral("some columns are computed expressions");
    case R::TableNotResolved:
        return QStringLiteral("the source table could not be resolved");
    case R::NoPrimaryKey:
        return QStringLiteral("the source table has no primary key");
    case R::PrimaryKeyNotSelected:
        return QStringLiteral("the table's full primary key is not in the result");
    case R::TableReadMoreThanOnce:
        return QStringLiteral("the query reads the source table more than once");
    case R::RowsNotTraced:
        return QStringLiteral("the query's rows could not be traced to single rows of the source table");
    }
    // Reaching this is undefined behaviour, so a new reason needs a case above.
    Q_UNREACHABLE();
}

std::optional<ResultEditability::ReadOnlyReason> readOnlyReasonFromRawValue(const QString &raw)
{
    // An exact, case-sensitive search. A reason left out of allReadOnlyReasons would still have a
    // text but could not be found by it.
    for (const auto reason : allReadOnlyReasons) {
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

ResultEditability ResultEditability::evaluate(const QList<QueryColumn> &columns, const std::optional<TableInfo> &info)
{
    if (columns.isEmpty())
        return readOnly(ReadOnlyReason::NoSourceMetadata);

    bool anyComputed = false;
    QSet<quint32> tables;
    for (const QueryColumn &column : columns) {
        if (column.sourceTableID)
            tables.insert(*column.sourceTableID);
        else
            anyComputed = true;
    }
    // A result made only of expressions, such as SELECT 1 + 1, ends here as NoSourceMetadata and
    // does not reach the test for computed columns.
    if (tables.isEmpty())
        return readOnly(ReadOnlyReason::NoSourceMetadata);
    // Before the test for several tables: a join with an expression column is "computed".
    if (anyComputed)
        return readOnly(ReadOnlyReason::ComputedColumns);
    if (tables.size() > 1)
        return readOnly(ReadOnlyReason::MultipleTables);
    if (!info)
        return readOnly(ReadOnlyReason::TableNotResolved);
    if (info->primaryKeyColumns.isEmpty())
        return readOnly(ReadOnlyReason::NoPrimaryKey);

    // Source columns are matched by their number in the table, not by the name the result shows.
    QHash<qint64, QString> nameByOrdinal;
    for (const ColumnInfo &column : info->columns)
        nameByOrdinal.insert(column.ordinal, column.name); // a later duplicate wins

    EditableResult result;
    for (int i = 0; i < int(columns.size()); ++i) {
        // A column without a source number gets the end iterator too, so it is refused just like
        // an unknown number.
        const auto &ordinal = columns.at(i).sourceColumnID;
        // A number the description lacks: a column added after the description was loaded.
        const auto name = ordinal ? nameByOrdinal.constFind(*ordinal) : nameByOrdinal.cend();
        if (name == nameByOrdinal.cend())
            return readOnly(ReadOnlyReason::ComputedColumns);
        result.columnNames.insert(i, *name);
    }

    // The hash yields its entries in no fixed order, so the lowest index has to be tracked. For
    // SELECT name, id, id with key id, columnNames is 0 name, 1 id, 2 id, and the index kept is 1.
    for (const QString &pkColumn : info->primaryKeyColumns) {
        std::optional<int> lowest;
        for (auto it = result.columnNames.cbegin(); it != result.columnNames.cend(); ++it) {
            if (it.value() == pkColumn && (!lowest || it.key() < *lowest))
                lowest = it.key();
        }
        if (!lowest)
            return readOnly(ReadOnlyReason::PrimaryKeyNotSelected);
        result.pkColumnIndices.append(*lowest);
    }

    // Apart from columnTypes, a column gets an entry only where there is something to record, so a
    // missing entry is itself an answer: not nullable, not refused, plain.
    for (const ColumnInfo &column : info->columns) {
        result.columnTypes.insert(column.name, column.typeName);
        if (column.isNullable)
            result.nullableColumns.insert(column.name);
        if (const std::optional<QString> reason = column.readOnlyReason())
            result.readOnlyColumns.insert(column.name, *reason);
        if (column.generation != ColumnInfo::Generation::None)
            result.generations.insert(column.name, column.generation);
        if (column.comparesByForm())
            result.formComparedColumns.insert(column.name);
    }
    result.table = info->table;
    result.pkColumnNames = info->primaryKeyColumns;
    return editable(std::move(result));
}

std::optional<QString> ResultEditability::readOnlyDescription() const
{
    // Must come first: readOnlyReason() throws std::bad_variant_access on an editable result.
    if (isEditable())
        return std::nullopt;
    return QStringLiteral("read-only: ") + rawValue(readOnlyReason());
}

// Has to agree with the defaulted operator==: a field hashed here must also be one that is
// compared. The key lists are hashed in order, because keys (a, b) and (b, a) are different
// results. The seed enters once, in the final combination.
size_t qHash(const ResultEditability::EditableResult &result, size_t seed) noexcept
{
    // The maps have no order of their own, so their entries are combined commutatively.
    size_t names = 0;
    for (auto it = result.columnNames.cbegin(); it != result.columnNames.cend(); ++it)
        names += qHashMulti(0, it.key(), it.value());
    size_t types = 0;
    for (auto it = result.columnTypes.cbegin(); it != result.columnTypes.cend(); ++it)
        types += qHashMulti(0, it.key(), it.value());
    size_t readOnly = 0;
    for (auto it = result.readOnlyColumns.cbegin(); it != result.readOnlyColumns.cend(); ++it)
        readOnly += qHashMulti(0, it.key(), it.value());
    size_t generations = 0;
    for (auto it = result.generations.cbegin(); it != result.generations.cend(); ++it)
        generations += qHashMulti(0, it.key(), int(it.value()));
    return qHashMulti(seed, result.table, names, result.pkColumnIndices, result.pkColumnNames, types,
                      result.nullableColumns, readOnly, generations, result.formComparedColumns);
}

size_t qHash(const ResultEditability &editability, size_t seed) noexcept
{
    // The kind goes into the seed first, then only the alternative the variant holds is hashed.
    seed = qHashMulti(seed, int(editability.kind()));
    return editability.isEditable() ? qHash(editability.editableResult(), seed)
                                    : qHash(editability.readOnlyReason(), seed);
}

} // namespace pelidor
