// TableTabStore: staging edits over the page, pasting and duplicating rows.

#include "core/workspace/TableTabStore.h"

#include "core/importexport/RowPasteParser.h"
#include "core/models/ColumnValueForm.h"
#include "core/models/DBValueInput.h"

#include <algorithm>

namespace pelidor {

namespace {

QString limitReached(int maxChanges)
{
    return QStringLiteral("staged-change limit reached (%1)").arg(maxChanges);
}

} // namespace

QList<int> TableTabStore::distinctAscending(QList<int> indices)
{
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

void TableTabStore::setPersistError(std::optional<QString> error)
{
    update(m_persistError, std::move(error), &TableTabStore::persistErrorChanged);
}

std::optional<QString> TableTabStore::editableGuard() const
{
    if (isEditable())
        return std::nullopt;
    return readOnlyReason().value_or(QStringLiteral("table is loading"));
}

const ColumnInfo *TableTabStore::tableColumn(const QString &name) const
{
    if (!m_info)
        return nullptr;
    const auto found = std::find_if(m_info->columns.begin(), m_info->columns.end(),
                                    [&](const ColumnInfo &column) { return column.name == name; });
    return found == m_info->columns.end() ? nullptr : &*found;
}

std::optional<QString> TableTabStore::stageEdit(const QList<int> &rowIndices, const QString &column, const QString &text)
{
    if (auto refusal = editableGuard())
        return refusal;
    const ColumnInfo *target = tableColumn(column);
    if (!target)
        return QStringLiteral("unknown column “") + column + QStringLiteral("”");
    if (auto refusal = target->readOnlyReason())
        return refusal;
    const auto parsed = DBValueInput::parse(text, target->typeName);
    if (parsed.isFailure())
        return parsed.error().message;
    return stageValue(parsed.value(), rowIndices, column);
}

std::optional<QString> TableTabStore::stageNull(const QList<int> &rowIndices, const QString &column)
{
    if (auto refusal = editableGuard())
        return refusal;
    const ColumnInfo *target = tableColumn(column);
    if (!target)
        return QStringLiteral("unknown column “") + column + QStringLiteral("”");
    if (auto refusal = target->readOnlyReason())
        return refusal;
    if (!target->isNullable)
        return QStringLiteral("“") + column + QStringLiteral("” is NOT NULL");
    return stageValue(DBValue::null(), rowIndices, column);
}

// Every row is checked before any is changed, and the change lands as one replacement of the
// staged edits: a refusal on one row stages nothing on the others.
std::optional<QString> TableTabStore::stageValue(const DBValue &value, const QList<int> &rowIndices,
                                                 const QString &column)
{
    const QList<int> indices = distinctAscending(rowIndices);
    if (indices.isEmpty())
        return QStringLiteral("no row selected");

    struct Target {
        std::optional<QUuid> insert;    // a staged insert, or
        PrimaryKeyValue key;            // a server row
        std::optional<GridCell> loaded; // its loaded cell, when the column is on the page
    };
    QList<Target> targets;
    targets.reserve(indices.size());
    const qsizetype pageRows = m_rows.size();
    for (const int index : indices) {
        const qsizetype k = index - pageRows;
        if (k >= 0 && k < m_edits.inserts().size()) {
            targets.append({m_edits.inserts()[k].id, {}, std::nullopt});
            continue;
        }
        if (index < 0 || index >= pageRows)
            return QStringLiteral("row no longer exists");
        std::optional<PrimaryKeyValue> key = primaryKey(index);
        if (!key)
            return QStringLiteral("row cannot be edited (primary-key value missing or truncated)");
        if (m_edits.deletes().contains(*key))
            return QStringLiteral("row is staged for delete — unstage it first");
        std::optional<GridCell> loaded = cell(index, column);
        if (loaded && loaded->isTruncated)
            return QStringLiteral("value is truncated in the grid — editing would overwrite it with the "
                                  "preview; use the inspector");
        targets.append({std::nullopt, std::move(*key), std::move(loaded)});
    }

    const ColumnInfo *info = tableColumn(column);
    const QString typeName = info ? info->typeName : QString();
    const DBValue stored = ColumnValueForm::stored(value, typeName);
    StagedEditSet edits = m_edits;
    for (const Target &target : targets) {
        if (target.insert) {
            edits.setInsertValue(*target.insert, column, value);
        } else if (target.loaded && ColumnValueForm::stored(target.loaded->value, typeName) == stored) {
            // The loaded value typed back: nothing to write for this cell any more.
            edits.revertUpdate(target.key, column);
        } else if (!edits.stageUpdate(target.key, column, value)) {
            return limitReached(edits.maxChanges());
        }
    }
    replaceEdits(std::move(edits));
    return std::nullopt;
}

void TableTabStore::toggleDelete(const QList<int> &rowIndices)
{
    if (!isEditable())
        return;
    // Staged inserts are named by their positions before any of them is removed.
    const QList<StagedInsert> &inserts = m_edits.inserts();
    const qsizetype pageRows = m_rows.size();
    StagedEditSet edits = m_edits;
    for (const int index : distinctAscending(rowIndices)) {
        const qsizetype k = index - pageRows;
        if (k >= 0 && k < inserts.size()) {
            edits.removeInsert(inserts[k].id);
            continue;
        }
        const std::optional<PrimaryKeyValue> key = primaryKey(index);
        if (!key)
            continue;
        if (edits.deletes().contains(*key))
            edits.unstageDelete(*key);
        else
            edits.stageDelete(*key); // refused silently at the change limit
    }
    replaceEdits(std::move(edits));
}

bool TableTabStore::addInsertRow()
{
    if (!isEditable())
        return false;
    StagedEditSet edits = m_edits;
    if (!edits.stageInsert(StagedInsert{QUuid::createUuid(), {}}))
        return false;
    replaceEdits(std::move(edits));
    return true;
}

void TableTabStore::discardEdits()
{
    if (m_edits.isEmpty() && !m_persistError)
        return;
    setPersistError(std::nullopt);
    if (!replaceEdits(StagedEditSet(m_edits.maxChanges())))
        rebuildDisplay();
}

std::optional<QString> TableTabStore::pasteRows(const QString &text)
{
    if (auto refusal = editableGuard())
        return refusal;
    const int maxChanges = m_edits.maxChanges();
    const int room = maxChanges - m_edits.changeCount();
    if (room < 1)
        return limitReached(maxChanges);
    // One row more than fits tells that the paste is too long without reading all of it.
    const QList<QList<RowPasteParser::Field>> rows = RowPasteParser::rows(text, qint64(room) + 1);
    if (rows.isEmpty())
        return QStringLiteral("clipboard has no rows");
    if (rows.size() > room)
        return QStringLiteral("pasting %1+ rows would exceed the staged-change limit (%2)")
            .arg(rows.size())
            .arg(maxChanges);

    QList<StagedInsert> inserts;
    inserts.reserve(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QList<RowPasteParser::Field> &fields = rows[r];
        StagedInsert insert{QUuid::createUuid(), {}};
        // Fields map onto the shown columns in order; the rest of a longer row is ignored and
        // the columns after a shorter one are left out.
        const qsizetype width = std::min(fields.size(), m_displayedColumns.size());
        for (qsizetype k = 0; k < width; ++k) {
            const ColumnInfo &column = m_displayedColumns[k];
            // The server fills a generated column: a copied value of it is not written back.
            if (column.isGenerated())
                continue;
            if (fields[k]) {
                const auto parsed = DBValueInput::parse(*fields[k], column.typeName);
                if (parsed.isFailure())
                    return QStringLiteral("row %1, column “").arg(r + 1) + column.name + QStringLiteral("”: ")
                           + parsed.error().message;
                insert.values.insert(column.name, parsed.value());
            } else if (!column.defaultExpression) {
                insert.values.insert(column.name, DBValue::null());
            }
        }
        inserts.append(std::move(insert));
    }
    StagedEditSet edits = m_edits;
    for (const StagedInsert &insert : inserts)
        edits.stageInsert(insert); // all fit: checked above
    replaceEdits(std::move(edits));
    return std::nullopt;
}

std::optional<QString> TableTabStore::duplicateRows(const QList<int> &rowIndices)
{
    if (auto refusal = editableGuard())
        return refusal;
    QList<StagedInsert> copies;
    for (const int index : distinctAscending(rowIndices)) {
        if (index < 0 || index >= m_displayRows.size())
            continue;
        const Row &row = m_displayRows[index];
        StagedInsert copy{QUuid::createUuid(), {}};
        // A defaulted or generated column (a serial key, an identity) gets a fresh server
        // value; a cut cell is not the value.
        for (qsizetype c = 0; c < m_displayedColumns.size() && c < row.size(); ++c) {
            const ColumnInfo &column = m_displayedColumns[c];
            if (column.defaultExpression || column.isGenerated() || row[c].isTruncated)
                continue;
            copy.values.insert(column.name, row[c].value);
        }
        copies.append(std::move(copy));
    }
    if (copies.isEmpty())
        return QStringLiteral("no row selected");
    StagedEditSet edits = m_edits;
    for (const StagedInsert &copy : copies) {
        if (!edits.stageInsert(copy)) {
            // The copies made before the limit stay staged.
            replaceEdits(std::move(edits));
            return limitReached(m_edits.maxChanges());
        }
    }
    replaceEdits(std::move(edits));
    return std::nullopt;
}

} // namespace pelidor
