#include "core/driver/MutationSQLBuilder.h"

#include "core/models/ColumnValueForm.h"
#include "core/models/DBError.h"
#include "core/util/CanonicalOrder.h"
#include "core/util/LongText.h"

#include <algorithm>
#include <vector>

namespace pelidor::MutationSQLBuilder {

namespace {

// A key's values, or its columns, as SQL writes a row of them: one alone, several in parentheses.
QString keyTuple(const QStringList &items)
{
    return items.size() == 1 ? items.first() : QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// A key that an earlier statement of the persist gave a row, with its literals written once for
// every guard that lists it.
struct TakenKey {
    PrimaryKeyValue key;
    PrimaryKeyValue compared; // comparedKey of `key`
    QString preview;
    qsizetype statement = 0; // the index of the statement that gave it
};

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
        return {placeholder(column, value), m_dialect.literal(value)};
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
    void notTakenCondition(const QStringList &pkColumns, const std::vector<const TakenKey *> &taken, QStringList &sql,
                           QStringList &preview)
    {
        if (taken.empty() || pkColumns.isEmpty())
            return;
        const qsizetype count = std::min(pkColumns.size(), taken.front()->key.values.size());
        QStringList names;
        for (qsizetype i = 0; i < count; ++i)
            names.append(m_dialect.quoteIdentifier(pkColumns.at(i)));
        const QString head = keyTuple(names) + QStringLiteral(" NOT IN (");
        // A guard may list hundreds of keys, in each of hundreds of statements: written in place.
        m_parameters.reserve(m_parameters.size() + qsizetype(taken.size()) * count);
        QString keys = head, keyPreviews = head;
        const QString comma = QStringLiteral(", ");
        for (const TakenKey *key : taken) {
            if (key != taken.front()) {
                keys += comma;
                keyPreviews += comma;
            }
            if (count > 1)
                keys += QLatin1Char('(');
            for (qsizetype i = 0; i < count; ++i) {
                if (i > 0)
                    keys += comma;
                keys += placeholder(pkColumns.at(i), key->key.values.at(i));
            }
            if (count > 1)
                keys += QLatin1Char(')');
            keyPreviews += key->preview;
        }
        sql.append(keys + QLatin1Char(')'));
        preview.append(keyPreviews + QLatin1Char(')'));
    }

    QList<DBValue> takeParameters() { return std::move(m_parameters); }
    qsizetype bound() const { return m_parameters.size(); }

    MutationStatement finish(MutationStatement::Kind kind, QString sql, QString preview)
    {
        return MutationStatement{kind, std::move(sql), std::move(m_parameters), std::move(preview)};
    }

private:
    // Binds the value and gives its placeholder, cast to the column's type when it is known.
    QString placeholder(const QString &column, const DBValue &value)
    {
        m_parameters.append(value);
        QString text = m_dialect.parameterPlaceholder(int(m_parameters.size()));
        if (const auto type = m_columnTypes.constFind(column); type != m_columnTypes.cend())
            text = m_dialect.castExpression(text, *type);
        return text;
    }

    const QHash<QString, QString> &m_columnTypes;
    const SQLDialect &m_dialect;
    QList<DBValue> m_parameters;
};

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

bool changesKey(const QHash<QString, DBValue> &changes, const QStringList &pkColumns)
{
    return std::any_of(pkColumns.cbegin(), pkColumns.cend(),
                       [&](const QString &column) { return changes.contains(column); });
}

// The row's key once the update has run: the staged value of each key column it writes, the
// loaded value of the others.
PrimaryKeyValue keyAfter(const PrimaryKeyValue &loaded, const QHash<QString, DBValue> &changes,
                         const QStringList &pkColumns)
{
    PrimaryKeyValue key = loaded;
    const qsizetype count = std::min(pkColumns.size(), key.values.size());
    for (qsizetype i = 0; i < count; ++i)
        key.values[i] = changes.value(pkColumns.at(i), key.values.at(i));
    return key;
}

// A new row's key, when it names a value for every key column; else the server fills one in.
std::optional<PrimaryKeyValue> insertedKey(const StagedInsert &insert, const QStringList &pkColumns)
{
    if (pkColumns.isEmpty())
        return std::nullopt;
    PrimaryKeyValue key;
    for (const QString &column : pkColumns) {
        const auto value = insert.values.constFind(column);
        if (value == insert.values.cend())
            return std::nullopt;
        key.values.append(*value);
    }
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

// Whether the server may hold the two keys as one, given their compared forms (comparedKey).
// Only values the program compares as the server does tell two keys apart for certain: those of
// integers, booleans, UUIDs and bytes, and those of `byForm` columns (ColumnInfo::comparesByForm).
// Elsewhere a collation, a citext's folding or a timestamp's zone may join two forms.
bool maybeSameKey(const PrimaryKeyValue &a, const PrimaryKeyValue &b, const std::vector<bool> &byForm)
{
    const qsizetype count = std::min(a.values.size(), b.values.size());
    for (qsizetype i = 0; i < count; ++i) {
        const DBValue &x = a.values.at(i), &y = b.values.at(i);
        if (size_t(i) < byForm.size() && byForm[size_t(i)]) {
            if (x != y)
                return false;
            continue;
        }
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

// One staged row as the persist writes it.
struct PlannedRow {
    StagedEditSet::Row row;
    // The key it gives a row: a key change's new key, a new row's key when it names one.
    std::optional<PrimaryKeyValue> takes;
    // The row that holds the key it takes and frees it (a deletion, or a key change that moves
    // the row away): staged after it, it runs right before this one. -1 when none.
    int waitsFor = -1;
    int newRowNumber = 0; // a new row's place among the new rows, from 1
};

// The rows of a persist in the order their statements run: the order they were first staged,
// except that a row which frees a key that a row staged before it takes runs right before that
// one (a chain runs from its free end, a deletion before the move or new row into its key): as
// staged, the key would be taken while the other row still holds it, which fails for certain.
// The freeing row moves up rather than the taking row down, so rows staged after the taking
// row still find it there: a new row referencing a new row in the key of a deleted row is
// never inserted under the deleted row, and a deletion's ON DELETE CASCADE never takes it
// along. Rows whose waits go round in a circle (a swap), which refuseKeyCycles refuses, and
// rows waiting on them come last.
struct Plan {
    std::vector<PlannedRow> rows; // in staging order
    std::vector<int> order;       // indices into rows, in the order the statements run
};

Plan planOf(const StagedEditSet &edits, const QStringList &pkColumns, const QHash<QString, QString> &columnTypes)
{
    Plan plan;
    int newRows = 0;
    for (const StagedEditSet::Row &row : edits.inStagingOrder()) {
        if (row.changes && row.changes->isEmpty())
            continue;
        PlannedRow planned{row, std::nullopt, -1, 0};
        if (row.insert) {
            planned.newRowNumber = ++newRows;
            planned.takes = insertedKey(*row.insert, pkColumns);
        } else if (row.changes && changesKey(*row.changes, pkColumns)) {
            planned.takes = keyAfter(*row.key, *row.changes, pkColumns);
        }
        plan.rows.push_back(std::move(planned));
    }

    // The rows that free a key: deletions and key changes that move their row off it.
    QHash<PrimaryKeyValue, int> freeing;
    std::vector<std::optional<PrimaryKeyValue>> taking(plan.rows.size());
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const PlannedRow &row = plan.rows[i];
        if (row.takes)
            taking[i] = comparedKey(*row.takes, pkColumns, columnTypes);
        if (!row.row.key)
            continue;
        const PrimaryKeyValue held = comparedKey(*row.row.key, pkColumns, columnTypes);
        if (row.row.state == RowEditState::Deleted || (taking[i] && *taking[i] != held))
            freeing.insert(held, int(i));
    }
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        if (!taking[i])
            continue;
        const int freer = freeing.value(*taking[i], -1);
        if (freer != int(i))
            plan.rows[i].waitsFor = freer;
    }

    enum class Placing { No, OnChain, Yes, Last };
    std::vector<Placing> placing(plan.rows.size(), Placing::No);
    std::vector<int> last; // rows in a circle of waits, or waiting on one
    plan.order.reserve(plan.rows.size());
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        if (placing[i] != Placing::No)
            continue;
        // The row, the row it waits for, the one that one waits for…: they run from the end.
        std::vector<int> chain;
        int at = int(i);
        while (at >= 0 && placing[size_t(at)] == Placing::No) {
            placing[size_t(at)] = Placing::OnChain;
            chain.push_back(at);
            at = plan.rows[size_t(at)].waitsFor;
        }
        const bool circle = at >= 0 && placing[size_t(at)] != Placing::Yes;
        for (auto row = chain.crbegin(); row != chain.crend(); ++row) {
            placing[size_t(*row)] = circle ? Placing::Last : Placing::Yes;
            (circle ? last : plan.order).push_back(*row);
        }
    }
    std::sort(last.begin(), last.end());
    plan.order.insert(plan.order.end(), last.cbegin(), last.cend());
    return plan;
}

bool holdsNull(const PrimaryKeyValue &key)
{
    return std::any_of(key.values.cbegin(), key.values.cend(), [](const DBValue &value) { return value.isNull(); });
}

// "a", "a and b", "a, b and c".
QString inWords(const QStringList &items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// "id "1"", "region "EU" and n "4"": a key as the user reads it, each value quoted.
QString keyWords(const QStringList &pkColumns, const PrimaryKeyValue &key)
{
    QStringList parts;
    const qsizetype count = std::min(pkColumns.size(), key.values.size());
    for (qsizetype i = 0; i < count; ++i)
        parts.append(pkColumns.at(i) + QLatin1Char(' ') + quotedValue(key.values.at(i).displayString()));
    return inWords(parts);
}

// The staged edit a row's statement writes, in the user's words.
QString editWords(const PlannedRow &planned, const QStringList &pkColumns)
{
    const StagedEditSet::Row &row = planned.row;
    if (row.insert) {
        QString words = QStringLiteral("inserting new row %1").arg(planned.newRowNumber);
        if (planned.takes)
            words += QStringLiteral(" (") + keyWords(pkColumns, *planned.takes) + QLatin1Char(')');
        return words;
    }
    const QString theRow = QStringLiteral("the row with ") + keyWords(pkColumns, *row.key);
    if (!row.changes)
        return QStringLiteral("deleting ") + theRow;
    QStringList columns = orderedColumns(*row.changes);
    constexpr qsizetype named = 3;
    if (columns.size() > named + 1) {
        const qsizetype more = columns.size() - named;
        columns.resize(named);
        columns.append(QStringLiteral("%1 more columns").arg(more));
    }
    QString words = QStringLiteral("changing ") + inWords(columns) + QStringLiteral(" of ") + theRow;
    if (planned.takes)
        words += QStringLiteral(", which moves it to ") + keyWords(pkColumns, *planned.takes);
    return words;
}

const QString returningOne = QStringLiteral(" RETURNING 1");

// "tableoid = $n::oid AND ctid = $m::tid": a row's place, its two parameters bound after `bound`
// others.
QString placeCondition(qsizetype bound, const SQLDialect &dialect)
{
    const auto placeholder = [&](qsizetype number, const char *type) {
        return dialect.parameterPlaceholder(int(number)) + QStringLiteral("::pg_catalog.") + QLatin1String(type);
    };
    return QStringLiteral("tableoid = ") + placeholder(bound + 1, "oid") + QStringLiteral(" AND ctid = ")
           + placeholder(bound + 2, "tid");
}

// `taken`: the keys that earlier statements of the persist gave rows (see notTakenCondition).
MutationStatement deleteStatement(const QString &table, const QStringList &pkColumns, const PrimaryKeyValue &pk,
                                  const std::vector<const TakenKey *> &taken,
                                  const QHash<QString, QString> &columnTypes, const SQLDialect &dialect)
{
    StatementWriter writer(columnTypes, dialect);
    QStringList where, wherePreview;
    writer.keyCondition(pkColumns, pk, where, wherePreview);
    writer.notTakenCondition(pkColumns, taken, where, wherePreview);
    const QString head = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ");
    const QString and_ = QStringLiteral(" AND ");
    const QString pinned = head + where.join(and_) + and_ + placeCondition(writer.bound(), dialect) + returningOne;
    MutationStatement statement = writer.finish(MutationStatement::Kind::Delete, head + where.join(and_) + returningOne,
                                                head + wherePreview.join(and_) + returningOne);
    statement.pinnedSql = pinned;
    statement.atPlaceSql = head + placeCondition(0, dialect) + returningOne;
    return statement;
}

MutationStatement updateStatement(const QString &table, const QStringList &pkColumns, const PrimaryKeyValue &pk,
                                  const QHash<QString, DBValue> &changes, const std::vector<const TakenKey *> &taken,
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
    const qsizetype values = writer.bound();
    QStringList where, wherePreview;
    writer.keyCondition(pkColumns, pk, where, wherePreview);
    writer.notTakenCondition(pkColumns, taken, where, wherePreview);
    const QString comma = QStringLiteral(", "), and_ = QStringLiteral(" AND "), whereWord = QStringLiteral(" WHERE ");
    const QString verb = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
    const QString head = verb + set.join(comma) + whereWord;
    const QString pinned = head + where.join(and_) + and_ + placeCondition(writer.bound(), dialect) + returningOne;
    MutationStatement statement = writer.finish(MutationStatement::Kind::Update, head + where.join(and_) + returningOne,
                                                verb + setPreview.join(comma) + whereWord + wherePreview.join(and_)
                                                    + returningOne);
    statement.pinnedSql = pinned;
    statement.atPlaceSql = head + placeCondition(values, dialect) + returningOne;
    statement.atPlaceKept = values;
    return statement;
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
                                    const SQLDialect &dialect, const QSet<QString> &formComparedColumns)
{
    const QString name = dialect.qualifiedName(table);
    const Plan plan = planOf(edits, pkColumns, columnTypes);
    QList<MutationStatement> result;
    result.reserve(qsizetype(plan.order.size()));
    // The keys the statements so far gave rows. A statement that names a row by its key must not
    // find a row one of them moved or inserted there (its own row having gone meanwhile): it
    // also requires that its row holds none of them that the server may hold as its key.
    std::vector<bool> byForm;
    for (const QString &column : pkColumns)
        byForm.push_back(formComparedColumns.contains(column));
    std::vector<TakenKey> taken;
    taken.reserve(plan.order.size());
    for (const int index : plan.order) {
        const PlannedRow &planned = plan.rows[size_t(index)];
        const StagedEditSet::Row &row = planned.row;
        MutationStatement statement;
        if (row.insert) {
            statement = insertStatement(name, row.insert->values, columnTypes, dialect);
        } else {
            const PrimaryKeyValue own = comparedKey(*row.key, pkColumns, columnTypes);
            std::vector<const TakenKey *> guard;
            std::optional<qsizetype> takenBy;
            for (const TakenKey &key : taken) {
                if (!maybeSameKey(key.compared, own, byForm))
                    continue;
                guard.push_back(&key);
                if (!takenBy && key.compared == own)
                    takenBy = key.statement;
            }
            statement = row.changes
                            ? updateStatement(name, pkColumns, *row.key, *row.changes, guard, columnTypes, dialect)
                            : deleteStatement(name, pkColumns, *row.key, guard, columnTypes, dialect);
            statement.keyTakenBy = takenBy;
            statement.loadedKey = *row.key;
        }
        statement.edit = editWords(planned, pkColumns);
        // A key with a NULL is no row's (a key column is NOT NULL), and would make NOT IN unknown.
        if (planned.takes && !holdsNull(*planned.takes)) {
            QStringList literals;
            const qsizetype count = std::min(pkColumns.size(), planned.takes->values.size());
            for (qsizetype i = 0; i < count; ++i)
                literals.append(dialect.literal(planned.takes->values.at(i)));
            taken.push_back({*planned.takes, comparedKey(*planned.takes, pkColumns, columnTypes), keyTuple(literals),
                             result.size()});
        }
        result.append(std::move(statement));
    }
    return result;
}

MutationRowGuards rowGuards(const QList<MutationStatement> &statements, const TableIdentifier &table,
                            const QStringList &pkColumns, const QHash<QString, QString> &columnTypes,
                            const SQLDialect &dialect)
{
    MutationRowGuards guards;
    // The keys are matched through a VALUES list, whose placeholders need the columns' types.
    const bool typed = std::all_of(pkColumns.cbegin(), pkColumns.cend(),
                                   [&](const QString &column) { return columnTypes.contains(column); });
    if (pkColumns.isEmpty() || !typed)
        return guards;
    const QString name = dialect.qualifiedName(table);
    const QString comma = QStringLiteral(", "), and_ = QStringLiteral(" AND ");
    StatementWriter writer(columnTypes, dialect);
    QStringList rows;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const MutationStatement &statement = statements[i];
        if (!statement.requiresSingleRow() || !statement.loadedKey
            || statement.loadedKey->values.size() != pkColumns.size() || holdsNull(*statement.loadedKey))
            continue;
        const PrimaryKeyValue &key = *statement.loadedKey;
        QStringList values{QString::number(i)};
        for (qsizetype c = 0; c < pkColumns.size(); ++c)
            values.append(writer.bind(pkColumns.at(c), key.values.at(c)).sql);
        rows.append(QLatin1Char('(') + values.join(comma) + QLatin1Char(')'));
        guards.guarded.append(i);
    }
    if (rows.isEmpty())
        return guards;
    QStringList columns{QStringLiteral("n")}, matches;
    for (qsizetype c = 0; c < pkColumns.size(); ++c) {
        const QString value = QStringLiteral("k%1").arg(c + 1);
        columns.append(value);
        matches.append(QStringLiteral("t.") + dialect.quoteIdentifier(pkColumns.at(c)) + QStringLiteral(" = v.")
                       + value);
    }
    QList<DBValue> parameters = writer.takeParameters();
    parameters.append(DBValue::string(name));

    // The table, its children and its whole partition tree, with the rows this transaction has
    // inserted and updated in them so far: a row that left its place without a newer version
    // there was deleted only if no row was inserted meanwhile, where a row can move between
    // partitions (a delete and an insert). The table's name is parameter `at`.
    const auto counted = [&](qsizetype at) {
        const QString table = dialect.parameterPlaceholder(int(at)) + QStringLiteral("::pg_catalog.regclass");
        // The table and the partitions above it, then everything under those: the whole tree.
        return QStringLiteral(
                   "WITH RECURSIVE above (oid) AS (SELECT %1::pg_catalog.oid UNION SELECT i.inhparent FROM "
                   "pg_catalog.pg_inherits AS i JOIN above AS a ON i.inhrelid = a.oid JOIN pg_catalog.pg_class AS r "
                   "ON r.oid = a.oid WHERE r.relispartition), family (oid) AS (SELECT oid FROM above UNION SELECT "
                   "i.inhrelid FROM pg_catalog.pg_inherits AS i JOIN family AS f ON i.inhparent = f.oid), counts AS "
                   "(SELECT pg_catalog.sum(pg_catalog.pg_stat_get_xact_tuples_inserted(oid))::pg_catalog.int8 AS "
                   "inserted, pg_catalog.sum(pg_catalog.pg_stat_get_xact_tuples_updated(oid))::pg_catalog.int8 AS "
                   "updated, pg_catalog.sum(pg_catalog.pg_stat_get_xact_tuples_deleted(oid))::pg_catalog.int8 AS "
                   "deleted FROM family), "
                   // The types of the table's columns, and the types those are built on: their
                   // domains' checks run as its rows are written.
                   "types (oid) AS (SELECT a.atttypid FROM pg_catalog.pg_attribute AS a JOIN family AS f ON "
                   "a.attrelid = f.oid WHERE a.attnum > 0 AND NOT a.attisdropped UNION SELECT b.oid FROM types AS t "
                   "JOIN pg_catalog.pg_type AS y ON y.oid = t.oid CROSS JOIN LATERAL (SELECT y.typbasetype UNION ALL "
                   "SELECT y.typelem UNION ALL SELECT a.atttypid FROM pg_catalog.pg_attribute AS a WHERE a.attrelid = "
                   "y.typrelid AND a.attnum > 0 AND NOT a.attisdropped) AS b (oid) WHERE b.oid <> 0), "
                   // The foreign keys referencing the table whose actions write.
                   "actions AS (SELECT k.conrelid, k.confdeltype, k.confupdtype FROM pg_catalog.pg_constraint AS k "
                   "JOIN family AS f ON k.confrelid = f.oid WHERE k.contype = 'f' AND (k.confdeltype NOT IN ('a', "
                   "'r') OR k.confupdtype NOT IN ('a', 'r'))), "
                   // Whether the counts can be trusted: no DO INSTEAD rule turns a statement into
                   // others, and no function of the database may turn the counting off: none names
                   // track_counts, and none that runs as a superuser (its owner's, SECURITY DEFINER,
                   // else this role's) and is not an extension's sets a setting whose name it
                   // builds (set_config with other than a plain literal name, a dynamic EXECUTE, a
                   // body in another procedural language).
                   "writers AS (SELECT NOT EXISTS (SELECT 1 FROM pg_catalog.pg_rewrite AS w JOIN family AS f ON "
                   "w.ev_class = f.oid WHERE w.is_instead AND w.ev_enabled <> 'D') AND NOT EXISTS (SELECT 1 FROM "
                   "pg_catalog.pg_proc AS p JOIN pg_catalog.pg_language AS l ON l.oid = p.prolang "
                   "WHERE p.oid >= 16384 AND (p.prosrc ILIKE '%track\\_counts%' OR pg_catalog.array_to_string("
                   "p.proconfig, ' ') ILIKE '%track\\_counts%' OR ((SELECT o.rolsuper FROM pg_catalog.pg_roles AS o "
                   "WHERE CASE WHEN p.prosecdef THEN o.oid = p.proowner ELSE o.rolname = CURRENT_USER END) AND NOT "
                   "EXISTS (SELECT 1 FROM pg_catalog.pg_depend AS e WHERE e.classid = 'pg_catalog.pg_proc'::"
                   "pg_catalog.regclass AND e.objid = p.oid AND e.deptype = 'e') AND "
                   "(p.prosrc ~* 'set_config\"?\\s*\\((?!\\s*''[^'']*''\\s*,)' OR "
                   "(l.lanname = 'plpgsql' AND p.prosrc ~* '\\mexecute\\M') OR l.lanname NOT IN ('sql', 'plpgsql', "
                   "'c', 'internal'))))) AS trusted, "
                   // Whether nothing but the statements themselves can write the table: no
                   // trigger, no rule, no foreign key's action that writes (a child's triggers may
                   // write back), no function or operator of the database called by a default, a
                   // check (the columns' domains' too), an index or a policy: whatever its
                   // volatility, it may call one that writes. And whether nothing can beside them
                   // but the table's own foreign keys
                   // that delete its rows as their parents go, which insert nothing.
                   "quiet AND NOT EXISTS (SELECT 1 FROM actions AS k) AS alone, quiet AND NOT EXISTS (SELECT 1 FROM "
                   "actions AS k WHERE NOT (k.conrelid IN (SELECT oid FROM family) AND k.confdeltype = 'c' AND "
                   "k.confupdtype IN ('a', 'r'))) AS deletes_only FROM (SELECT "
                   "NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger AS g JOIN family AS f ON g.tgrelid = f.oid WHERE "
                   "NOT g.tgisinternal AND g.tgenabled <> 'D') AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_rewrite AS "
                   "w JOIN family AS f ON w.ev_class = f.oid WHERE w.ev_enabled <> 'D') AND NOT EXISTS (SELECT 1 FROM "
                   "pg_catalog.pg_depend AS d WHERE d.refclassid IN ('pg_catalog.pg_proc'::pg_catalog.regclass, "
                   "'pg_catalog.pg_operator'::pg_catalog.regclass) AND d.refobjid >= 16384 AND ((d.classid = "
                   "'pg_catalog.pg_attrdef'::pg_catalog.regclass AND d.objid IN (SELECT a.oid FROM "
                   "pg_catalog.pg_attrdef AS a JOIN family AS f ON a.adrelid = f.oid)) OR (d.classid = "
                   "'pg_catalog.pg_constraint'::pg_catalog.regclass AND d.objid IN (SELECT k.oid FROM "
                   "pg_catalog.pg_constraint AS k WHERE k.conrelid IN (SELECT oid FROM family) OR k.contypid IN "
                   "(SELECT oid FROM types))) OR (d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND "
                   "d.objid IN (SELECT i.indexrelid FROM pg_catalog.pg_index AS i JOIN family AS f ON i.indrelid = "
                   "f.oid)) OR (d.classid = "
                   "'pg_catalog.pg_policy'::pg_catalog.regclass AND d.objid IN (SELECT y.oid FROM "
                   "pg_catalog.pg_policy AS y JOIN family AS f ON y.polrelid = f.oid)))) AS quiet) AS q) ")
            .arg(table);
    };
    const qsizetype at = parameters.size();
    const QString read =
        counted(at)
        + QStringLiteral("SELECT v.n, t.tableoid::pg_catalog.int8, t.ctid::pg_catalog.text, c.inserted, c.updated, "
                         "(SELECT r.relrowsecurity FROM pg_catalog.pg_class AS r WHERE r.oid = %1::pg_catalog."
                         "regclass), c.deleted, w.trusted, w.alone, w.deletes_only FROM ")
              .arg(dialect.parameterPlaceholder(int(at)))
        + name + QStringLiteral(" AS t JOIN (VALUES ") + rows.join(comma) + QStringLiteral(") AS v (")
        + columns.join(comma) + QStringLiteral(") ON ") + matches.join(and_)
        + QStringLiteral(" CROSS JOIN counts AS c CROSS JOIN writers AS w");
    guards.read = {read, parameters};
    // FOR NO KEY UPDATE keeps other sessions from deleting the rows or changing them, and still
    // lets them insert rows that reference them.
    guards.lock = {read + QStringLiteral(" FOR NO KEY UPDATE OF t"), parameters};

    const QString tableoid = dialect.parameterPlaceholder(2) + QStringLiteral("::pg_catalog.oid");
    const QString ctid = dialect.parameterPlaceholder(3) + QStringLiteral("::pg_catalog.tid");
    // Whether a row holds the loaded key, whose values follow the place (parameters 4 and on).
    QStringList held;
    for (qsizetype c = 0; c < pkColumns.size(); ++c) {
        held.append(
            QStringLiteral("t.") + dialect.quoteIdentifier(pkColumns.at(c)) + QStringLiteral(" = ")
            + dialect.castExpression(dialect.parameterPlaceholder(int(c) + 4), columnTypes.value(pkColumns.at(c))));
    }
    guards.follow = {counted(1)
                         + QStringLiteral(
                               "SELECT EXISTS (SELECT 1 FROM %1 AS t WHERE t.tableoid = %2 AND t.ctid = %3), "
                               "pg_catalog.to_regprocedure('pg_catalog.currtid2(pg_catalog.text, pg_catalog.tid)') "
                               "IS NOT NULL AND pg_catalog.has_table_privilege(%2, 'SELECT'), (SELECT r.relkind = "
                               "'p' OR r.relispartition FROM pg_catalog.pg_class AS r WHERE r.oid = %4::pg_catalog."
                               "regclass), pg_catalog.current_setting('track_counts')::pg_catalog.bool, c.inserted, "
                               "c.updated, EXISTS (SELECT 1 FROM %1 AS t WHERE %5), c.deleted FROM counts AS c")
                               .arg(name, tableoid, ctid, dialect.parameterPlaceholder(1), held.join(and_)),
                     {DBValue::string(name)}};
    guards.counts = {counted(1)
                         + QStringLiteral("SELECT pg_catalog.current_setting('track_counts')::pg_catalog.bool, "
                                          "c.inserted + c.updated + c.deleted, w.trusted, w.alone FROM counts AS c "
                                          "CROSS JOIN writers AS w"),
                     {DBValue::string(name)}};
    // The newest version of the row, followed from one place to the next as each update of this
    // transaction left it; the place itself when there is none (a deleted row, or one moved to
    // another partition, whose trail ends there).
    guards.latest = QStringLiteral("SELECT pg_catalog.currtid2(%1::pg_catalog.regclass::pg_catalog.text, %2::"
                                   "pg_catalog.tid)::pg_catalog.text")
                        .arg(dialect.parameterPlaceholder(1) + QStringLiteral("::pg_catalog.oid"),
                             dialect.parameterPlaceholder(2));
    return guards;
}

void refuseKeyCycles(const StagedEditSet &edits, const QStringList &pkColumns,
                     const QHash<QString, QString> &columnTypes)
{
    const Plan plan = planOf(edits, pkColumns, columnTypes);
    // Each row waits on at most one other; a row whose waits never reach one that waits on none
    // is in a cycle or waits on one. The first staged leads into the cycle named.
    const size_t count = plan.rows.size();
    std::vector<int> seen(count, -1);
    for (size_t start = 0; start < count; ++start) {
        int at = int(start);
        while (at >= 0 && seen[size_t(at)] < 0) {
            seen[size_t(at)] = int(start);
            at = plan.rows[size_t(at)].waitsFor;
        }
        if (at < 0 || seen[size_t(at)] != int(start))
            continue;
        QStringList keys;
        const int first = at;
        do {
            QStringList values;
            for (const DBValue &value : plan.rows[size_t(at)].row.key->values)
                values.append(quotedValue(value.displayString()));
            keys.append(keyTuple(values));
            at = plan.rows[size_t(at)].waitsFor;
        } while (at != first);
        keys.append(keys.first());
        throw DBError(DBError::Stage::Sql, QStringLiteral("the staged key changes go round in a circle (%1): each "
                                                          "row would take a key another row still holds — save one "
                                                          "of them under a free key first; nothing was persisted")
                                               .arg(keys.join(QStringLiteral(" → "))));
    }
}

QString failureText(const QList<MutationStatement> &statements, qsizetype failed, const QString &error)
{
    QString edit = QStringLiteral("a change");
    if (failed >= 0 && failed < statements.size() && !statements[failed].edit.isEmpty())
        edit = statements[failed].edit;
    return QStringLiteral("Nothing was saved: %1 failed (change %2 of %3).\n")
               .arg(edit, QString::number(failed + 1), QString::number(statements.size()))
           + error;
}

QString commitFailureText(bool refused, const QString &error)
{
    return (refused ? QStringLiteral("Nothing was saved: the changes ran, but committing them failed.\n")
                    : QStringLiteral("Whether the changes were saved is not known: the server never answered the "
                                     "commit. Reload to see what it holds before saving again.\n"))
           + error;
}

namespace {

const QString nothingPersisted = QStringLiteral(" \u2014 nothing was persisted");

// Whether `by` names a statement before `index`.
bool namesEarlier(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    return by && *by >= 0 && *by < index && index < statements.size();
}

// "change 1 (deleting the row with id "1")", or "an earlier change of this save" when `by` names
// none.
QString earlierChange(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    if (!namesEarlier(statements, index, by))
        return QStringLiteral("an earlier change of this save");
    return QStringLiteral("change %1 (%2)").arg(QString::number(*by + 1), statements[*by].edit);
}

} // namespace

QString rowCheckFailure(const QList<MutationStatement> &statements, qsizetype index)
{
    if (index >= 0 && index < statements.size() && namesEarlier(statements, index, statements[index].keyTakenBy))
        return keyGivenFailure(statements, index, statements[index].keyTakenBy);
    return QStringLiteral("a row changed on the server since it was loaded") + nothingPersisted;
}

QString keyGivenFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    return earlierChange(statements, index, by) + QStringLiteral(" gave the key it names to another row")
           + nothingPersisted;
}

QString sharedKeyFailure()
{
    return QStringLiteral("more than one row holds the key it names") + nothingPersisted;
}

QString unverifiedFailure()
{
    return QStringLiteral("the changes also changed other rows of the table, through a trigger, a rule or a foreign "
                          "key's action, and this role, which may read only some of its columns, cannot tell "
                          "whether each change reached the row chosen")
           + nothingPersisted;
}

QString rowRemovedFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    QString how;
    if (namesEarlier(statements, index, by)) {
        how = statements[*by].kind == MutationStatement::Kind::Delete
                  ? QStringLiteral(", through a foreign key's ON DELETE CASCADE or a trigger")
                  : QStringLiteral(", through a trigger or a rule");
    }
    return earlierChange(statements, index, by) + QStringLiteral(" had already removed that row") + how
           + nothingPersisted;
}

QString rowLostFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    return earlierChange(statements, index, by)
           + QStringLiteral(" had already changed that row, moved it or removed it, through a trigger, a rule or a "
                            "foreign key's action, and the server does not let the program tell which")
           + nothingPersisted;
}

QString rowReinsertedFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    return earlierChange(statements, index, by)
           + QStringLiteral(" had already removed that row, but a trigger or a rule inserted rows into the table "
                            "meanwhile, one of which may be that row again")
           + nothingPersisted;
}

QString uncountedFailure(bool trackCountsOff)
{
    return QStringLiteral("the program cannot tell whether each change reached the row chosen, as ")
           + (trackCountsOff ? QStringLiteral("the server keeps no counts of the rows a transaction changes "
                                              "(track_counts is off)")
                             : QStringLiteral("a DO INSTEAD rule of the table, or a function that may set "
                                              "track_counts, keeps the server's counts of the rows a transaction "
                                              "changes from telling"))
           + QStringLiteral(", while a trigger, a rule, a foreign key's action or a function of the table may "
                            "change its other rows: save the changes one at a time")
           + nothingPersisted;
}

QString unlockedMoveFailure(const QList<MutationStatement> &statements, qsizetype index, std::optional<qsizetype> by)
{
    return earlierChange(statements, index, by)
           + QStringLiteral(" may have moved or removed that row, through a trigger, a rule or a foreign key's "
                            "action, and this role, which may not lock the rows it changes, cannot tell that from "
                            "another session's change")
           + nothingPersisted;
}

QString rowPassedOverFailure()
{
    return QStringLiteral("the row is there, but a trigger, a rule or a row security policy of the table kept the "
                          "statement from changing it")
           + nothingPersisted;
}

QString rowSecurityFailure()
{
    return QStringLiteral("the table's row security policies let this role read the row but not change it")
           + nothingPersisted;
}

QString lockWaitFailure(const std::optional<QString> &endedBy)
{
    return QStringLiteral("another session holds a lock on a row this save changes, and ")
           + (endedBy ? QStringLiteral("the server ended the wait for it: ") + *endedBy
                      : QStringLiteral("the wait for it timed out"))
           + nothingPersisted;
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
