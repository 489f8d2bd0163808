#include "core/driver/MutationSQLBuilder.h"

#include "core/models/ColumnValueForm.h"
#include "core/models/DBError.h"
#include "core/util/CanonicalOrder.h"
#include "core/util/LongText.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace pelidor::MutationSQLBuilder {

namespace {

// A key's values, or its columns, as SQL writes a row of them: one alone, several in parentheses.
QString keyTuple(const QStringList &items)
{
    return items.size() == 1 ? items.first() : QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Builds one statement's SQL and preview side by side, numbering the parameters as they are
// bound.
class StatementWriter
{
public:
    StatementWriter(const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
        : m_columnTypes(columnTypes)
        , m_dialect(dialect)
    {}

    struct Value {
        QString sql;
        QString preview;
    };

    Value bind(const QString &column, const DBValue &value)
    {
        m_parameters.append(value);
        QString placeholder = m_dialect.parameterPlaceholder(int(m_parameters.size()));
        if (const auto type = m_columnTypes.constFind(column); type != m_columnTypes.cend())
            placeholder = m_dialect.castExpression(placeholder, *type);
        return {placeholder, m_dialect.literal(value)};
    }

    // `column = value`, for assignments and key conditions alike.
    Value comparison(const QString &column, const DBValue &value)
    {
        const QString name = m_dialect.quoteIdentifier(column) + QStringLiteral(" = ");
        const Value bound = bind(column, value);
        return {name + bound.sql, name + bound.preview};
    }

    void keyCondition(const QStringList &pkColumns, const PrimaryKeyValue &pk, QStringList &sql, QStringList &preview)
    {
        const qsizetype count = std::min(pkColumns.size(), pk.values.size());
        for (qsizetype i = 0; i < count; ++i) {
            const Value c = comparison(pkColumns.at(i), pk.values.at(i));
            sql.append(c.sql);
            preview.append(c.preview);
        }
    }

    // `key NOT IN (taken…)`: the row must not hold a key that an earlier statement of the same
    // persist gave a row. The server compares with the key columns' own equality (type and
    // collation), which the program cannot always tell ("2.0" typed for a numeric key is 2).
    void notTakenCondition(const QStringList &pkColumns, const QList<PrimaryKeyValue> &taken, QStringList &sql,
                           QStringList &preview)
    {
        if (taken.isEmpty() || pkColumns.isEmpty())
            return;
        const qsizetype count = std::min(pkColumns.size(), taken.first().values.size());
        QStringList names, keys, keyPreviews;
        for (qsizetype i = 0; i < count; ++i)
            names.append(m_dialect.quoteIdentifier(pkColumns.at(i)));
        for (const PrimaryKeyValue &key : taken) {
            QStringList values, literals;
            for (qsizetype i = 0; i < count; ++i) {
                const Value v = bind(pkColumns.at(i), key.values.at(i));
                values.append(v.sql);
                literals.append(v.preview);
            }
            keys.append(keyTuple(values));
            keyPreviews.append(keyTuple(literals));
        }
        const QString head = keyTuple(names) + QStringLiteral(" NOT IN (");
        sql.append(head + keys.join(QStringLiteral(", ")) + QLatin1Char(')'));
        preview.append(head + keyPreviews.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }

    MutationStatement finish(MutationStatement::Kind kind, QString sql, QString preview)
    {
        return MutationStatement{kind, std::move(sql), std::move(m_parameters), std::move(preview)};
    }

private:
    const QHash<QString, QString> &m_columnTypes;
    const SQLDialect &m_dialect;
    QList<DBValue> m_parameters;
};

// Rows in statement order. The sort key is built once per row, not per comparison. Keys whose
// display texts coincide (1 and '1', or timestamps within one second) are further ordered by
// their literals, so the order never depends on hashing.
template <typename Row>
void sortByKey(std::vector<Row> &rows, const SQLDialect &dialect)
{
    struct Entry {
        QByteArray sortKey;
        QByteArray tieBreak;
        Row row;
    };
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (const Row &row : rows)
        entries.push_back({canonicalOrderKey(row.pk->sortKey()), {}, row});
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.sortKey < b.sortKey; });
    for (auto run = entries.begin(); run != entries.end();) {
        const auto end = std::find_if(run, entries.end(), [&](const Entry &e) { return e.sortKey != run->sortKey; });
        if (end - run > 1) {
            for (auto it = run; it != end; ++it) {
                QStringList literals;
                for (const DBValue &value : it->row.pk->values)
                    literals.append(QString::number(int(value.kind())) + dialect.literal(value));
                const QString joined = literals.join(QChar(0x0001));
                // Canonically equivalent texts are two keys: their own code units order them last.
                it->tieBreak = canonicalOrderKey(joined) + '\0' + joined.toUtf8();
            }
            std::sort(run, end, [](const Entry &a, const Entry &b) { return a.tieBreak < b.tieBreak; });
        }
        run = end;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        rows[i] = entries[i].row;
}

QStringList orderedColumns(const QHash<QString, DBValue> &values)
{
    std::vector<std::pair<QByteArray, QString>> columns;
    columns.reserve(size_t(values.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        columns.emplace_back(canonicalOrderKey(it.key()), it.key());
    std::sort(columns.begin(), columns.end());
    QStringList names;
    names.reserve(qsizetype(columns.size()));
    for (auto &column : columns)
        names.append(std::move(column.second));
    return names;
}

struct UpdatedRow {
    const PrimaryKeyValue *pk;
    const QHash<QString, DBValue> *changes;
};

// The row's key once the update has run: the staged value of each key column it writes, the
// loaded value of the others.
PrimaryKeyValue keyAfter(const UpdatedRow &row, const QStringList &pkColumns)
{
    PrimaryKeyValue key = *row.pk;
    const qsizetype count = std::min(pkColumns.size(), key.values.size());
    for (qsizetype i = 0; i < count; ++i)
        key.values[i] = row.changes->value(pkColumns.at(i), key.values.at(i));
    return key;
}

// The key as the key columns' equality compares it, where the program can tell
// (ColumnValueForm::compared): 2.0 typed for a numeric key is the key 2, an enum's label typed is
// the label read.
PrimaryKeyValue comparedKey(PrimaryKeyValue key, const QStringList &pkColumns,
                            const QHash<QString, QString> &columnTypes)
{
    const qsizetype count = std::min(pkColumns.size(), key.values.size());
    for (qsizetype i = 0; i < count; ++i)
        key.values[i] = ColumnValueForm::compared(key.values.at(i), columnTypes.value(pkColumns.at(i)));
    return key;
}

// For each key change, the one whose row holds the key it takes (it must leave that key first),
// or -1.
std::vector<int> holders(const std::vector<UpdatedRow> &changes, const QStringList &pkColumns,
                         const QHash<QString, QString> &columnTypes)
{
    QHash<PrimaryKeyValue, int> byKey;
    for (size_t i = 0; i < changes.size(); ++i)
        byKey.insert(comparedKey(*changes[i].pk, pkColumns, columnTypes), int(i));
    std::vector<int> holder(changes.size(), -1);
    for (size_t i = 0; i < changes.size(); ++i) {
        const int found = byKey.value(comparedKey(keyAfter(changes[i], pkColumns), pkColumns, columnTypes), -1);
        if (found != int(i))
            holder[i] = found;
    }
    return holder;
}

// Key changes, given in key order, in the order they can run: one that takes the key another
// leaves runs after it, so a chain (1 to 2, 2 to 3) runs from its free end. Changes caught in a
// cycle (a swap), which refuseKeyCycles refuses, and those waiting on one come last.
std::vector<UpdatedRow> keyChangesInOrder(const std::vector<UpdatedRow> &changes, const QStringList &pkColumns,
                                          const QHash<QString, QString> &columnTypes)
{
    const std::vector<int> holder = holders(changes, pkColumns, columnTypes);
    std::vector<QList<int>> after(changes.size()); // the changes waiting for each to leave its key
    std::set<int> ready;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (holder[i] >= 0)
            after[size_t(holder[i])].append(int(i));
        else
            ready.insert(int(i));
    }
    std::vector<UpdatedRow> ordered;
    std::vector<bool> placed(changes.size(), false);
    ordered.reserve(changes.size());
    while (!ready.empty()) {
        const int next = *ready.begin();
        ready.erase(ready.begin());
        ordered.push_back(changes[size_t(next)]);
        placed[size_t(next)] = true;
        for (const int waiting : after[size_t(next)])
            ready.insert(waiting);
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!placed[i])
            ordered.push_back(changes[i]);
    }
    return ordered;
}

// Whether the server may hold the two keys as one. Only values whose kinds the program compares
// as the server does (integers, booleans, UUIDs, bytes) tell two keys apart for certain: a text's
// collation, a numeric's or a timestamp's rounding to the column's precision may join others.
bool maybeSameKey(const PrimaryKeyValue &a, const PrimaryKeyValue &b)
{
    const qsizetype count = std::min(a.values.size(), b.values.size());
    for (qsizetype i = 0; i < count; ++i) {
        const DBValue &x = a.values.at(i), &y = b.values.at(i);
        if (x.kind() != y.kind())
            continue;
        switch (x.kind()) {
        case DBValue::Kind::Bool:
        case DBValue::Kind::Int:
        case DBValue::Kind::Uuid:
        case DBValue::Kind::Bytes:
            if (x != y)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// The persist's updates: those that keep their row's key first, then the key changes, each
// kind in key order.
struct Updates {
    std::vector<UpdatedRow> keepingKey;
    std::vector<UpdatedRow> changingKey;
};

Updates updatesOf(const StagedEditSet &edits, const QStringList &pkColumns, const SQLDialect &dialect)
{
    std::vector<UpdatedRow> updated;
    updated.reserve(size_t(edits.updates().size()));
    for (auto it = edits.updates().cbegin(); it != edits.updates().cend(); ++it) {
        if (!it.value().isEmpty())
            updated.push_back({&it.key(), &it.value()});
    }
    sortByKey(updated, dialect);
    const auto firstKeyChange = std::stable_partition(updated.begin(), updated.end(), [&](const UpdatedRow &row) {
        return std::none_of(pkColumns.cbegin(), pkColumns.cend(),
                            [&](const QString &column) { return row.changes->contains(column); });
    });
    return {std::vector<UpdatedRow>(updated.begin(), firstKeyChange),
            std::vector<UpdatedRow>(firstKeyChange, updated.end())};
}

const QString returningOne = QStringLiteral(" RETURNING 1");

MutationStatement deleteStatement(const QString &table, const QStringList &pkColumns, const PrimaryKeyValue &pk,
                                  const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
{
    StatementWriter writer(columnTypes, dialect);
    QStringList where, wherePreview;
    writer.keyCondition(pkColumns, pk, where, wherePreview);
    const QString head = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ");
    const QString and_ = QStringLiteral(" AND ");
    return writer.finish(MutationStatement::Kind::Delete, head + where.join(and_) + returningOne,
                         head + wherePreview.join(and_) + returningOne);
}

// `taken`: the keys that earlier statements of the persist gave rows (see notTakenCondition).
MutationStatement updateStatement(const QString &table, const QStringList &pkColumns, const PrimaryKeyValue &pk,
                                  const QHash<QString, DBValue> &changes, const QList<PrimaryKeyValue> &taken,
                                  const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
{
    StatementWriter writer(columnTypes, dialect);
    // New values first, so they take the low parameter numbers and the key follows them.
    QStringList set, setPreview;
    for (const QString &column : orderedColumns(changes)) {
        const auto c = writer.comparison(column, changes.value(column));
        set.append(c.sql);
        setPreview.append(c.preview);
    }
    QStringList where, wherePreview;
    writer.keyCondition(pkColumns, pk, where, wherePreview);
    writer.notTakenCondition(pkColumns, taken, where, wherePreview);
    const QString head = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
    const QString comma = QStringLiteral(", "), and_ = QStringLiteral(" AND "), whereWord = QStringLiteral(" WHERE ");
    return writer.finish(MutationStatement::Kind::Update,
                         head + set.join(comma) + whereWord + where.join(and_) + returningOne,
                         head + setPreview.join(comma) + whereWord + wherePreview.join(and_) + returningOne);
}

MutationStatement insertStatement(const QString &table, const QHash<QString, DBValue> &values,
                                  const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
{
    StatementWriter writer(columnTypes, dialect);
    const QString head = QStringLiteral("INSERT INTO ") + table;
    if (values.isEmpty()) {
        const QString sql = head + QStringLiteral(" DEFAULT VALUES") + returningOne;
        return writer.finish(MutationStatement::Kind::Insert, sql, sql);
    }
    // Columns without a value are left out, so the server fills in their defaults.
    QStringList names, placeholders, literals;
    for (const QString &column : orderedColumns(values)) {
        names.append(dialect.quoteIdentifier(column));
        const auto v = writer.bind(column, values.value(column));
        placeholders.append(v.sql);
        literals.append(v.preview);
    }
    const QString comma = QStringLiteral(", ");
    const QString columns = head + QStringLiteral(" (") + names.join(comma) + QStringLiteral(") VALUES (");
    const QString tail = QLatin1Char(')') + returningOne;
    return writer.finish(MutationStatement::Kind::Insert, columns + placeholders.join(comma) + tail,
                         columns + literals.join(comma) + tail);
}

} // namespace

QList<MutationStatement> statements(const StagedEditSet &edits, const TableIdentifier &table,
                                    const QStringList &pkColumns, const QHash<QString, QString> &columnTypes,
                                    const SQLDialect &dialect)
{
    const QString name = dialect.qualifiedName(table);
    QList<MutationStatement> result;
    result.reserve(edits.changeCount());

    struct DeletedRow {
        const PrimaryKeyValue *pk;
    };
    std::vector<DeletedRow> deleted;
    deleted.reserve(size_t(edits.deletes().size()));
    for (const PrimaryKeyValue &pk : edits.deletes())
        deleted.push_back({&pk});
    sortByKey(deleted, dialect);
    for (const DeletedRow &row : deleted)
        result.append(deleteStatement(name, pkColumns, *row.pk, columnTypes, dialect));

    // Updates that keep their row's key first: they move no row onto a key that a later
    // statement names. Key changes after them, each guarded against the keys the ones before it
    // gave rows that the server may hold as its own, so that no statement finds a row this
    // persist moved there.
    const Updates updates = updatesOf(edits, pkColumns, dialect);
    for (const UpdatedRow &row : updates.keepingKey)
        result.append(updateStatement(name, pkColumns, *row.pk, *row.changes, {}, columnTypes, dialect));
    QList<PrimaryKeyValue> taken;
    for (const UpdatedRow &row : keyChangesInOrder(updates.changingKey, pkColumns, columnTypes)) {
        QList<PrimaryKeyValue> guard;
        std::copy_if(taken.cbegin(), taken.cend(), std::back_inserter(guard),
                     [&](const PrimaryKeyValue &key) { return maybeSameKey(key, *row.pk); });
        result.append(updateStatement(name, pkColumns, *row.pk, *row.changes, guard, columnTypes, dialect));
        taken.append(keyAfter(row, pkColumns));
    }

    for (const StagedInsert &row : edits.inserts())
        result.append(insertStatement(name, row.values, columnTypes, dialect));
    return result;
}

void refuseKeyCycles(const StagedEditSet &edits, const QStringList &pkColumns,
                     const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
{
    const std::vector<UpdatedRow> changes = updatesOf(edits, pkColumns, dialect).changingKey;
    const std::vector<int> holder = holders(changes, pkColumns, columnTypes);
    // Each change waits on at most one other; a change whose waits never reach a free key is in
    // a cycle or waits on one. The first in key order leads into the cycle named.
    std::vector<int> seen(changes.size(), -1);
    for (size_t start = 0; start < changes.size(); ++start) {
        int at = int(start);
        while (at >= 0 && seen[size_t(at)] < 0) {
            seen[size_t(at)] = int(start);
            at = holder[size_t(at)];
        }
        if (at < 0 || seen[size_t(at)] != int(start))
            continue;
        QStringList keys;
        const int first = at;
        do {
            QStringList values;
            for (const DBValue &value : changes[size_t(at)].pk->values)
                values.append(quotedValue(value.displayString()));
            keys.append(keyTuple(values));
            at = holder[size_t(at)];
        } while (at != first);
        keys.append(keys.first());
        throw DBError(DBError::Stage::Sql, QStringLiteral("the staged key changes go round in a circle (%1): each "
                                                          "row would take a key another row still holds — save one "
                                                          "of them under a free key first; nothing was persisted")
                                               .arg(keys.join(QStringLiteral(" → "))));
    }
}

QString previewScript(const QList<MutationStatement> &statements)
{
    QStringList lines{QStringLiteral("BEGIN;")};
    for (const MutationStatement &statement : statements)
        lines.append(statement.preview + QLatin1Char(';'));
    lines.append(QStringLiteral("COMMIT;"));
    return lines.join(QLatin1Char('\n'));
}

void refuseNulCharacters(const QList<MutationStatement> &statements)
{
    for (const MutationStatement &statement : statements) {
        for (qsizetype i = 0; i < statement.parameters.size(); ++i) {
            const DBValue &value = statement.parameters[i];
            std::optional<QString> text;
            switch (value.kind()) {
            case DBValue::Kind::Decimal:
            case DBValue::Kind::String:
            case DBValue::Kind::Date:
            case DBValue::Kind::Json:
                text = value.text();
                break;
            case DBValue::Kind::Unsupported:
                text = value.unsupportedText();
                break;
            default:
                break;
            }
            if (text && text->contains(QChar(0))) {
                throw DBError(DBError::Stage::Sql,
                              QStringLiteral("parameter $%1 contains the character U+0000, which a PostgreSQL "
                                             "text value cannot hold")
                                  .arg(i + 1));
            }
        }
    }
}

} // namespace pelidor::MutationSQLBuilder
