/*
 * Converts a table tab's browsing state to JSON and back, and puts a set of hidden columns into a
 * repeatable order for storage. Nested sorts and filters convert themselves; this code only places
 * them under their keys. Neither direction sorts the hidden columns, so whoever fills the state
 * must pass them through orderedHiddenColumns first.
 */
#include "core/persistence/TableTabSessionState.h"

#include "core/util/CanonicalOrder.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace pelidor {

namespace {

const QString kSort = QStringLiteral("sort");
const QString kPredicates = QStringLiteral("predicates");
const QString kRawWhere = QStringLiteral("rawWhere");
const QString kHiddenColumns = QStringLiteral("hiddenColumns");
const QString kPageIndex = QStringLiteral("pageIndex");

} // namespace

QStringList TableTabSessionState::orderedHiddenColumns(const QSet<QString> &columns)
{
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(size_t(columns.size()));
    // The key is worked out once per column instead of in each comparison. Pairs compare by key
    // first and by the text itself only when the keys are equal.
    for (const QString &column : columns)
        keyed.emplace_back(canonicalOrderKey(column), column);
    // The set's iteration order varies from run to run; the raw text breaks ties between
    // equivalent spellings so the written list does not.
    std::sort(keyed.begin(), keyed.end());
    QStringList ordered;
    ordered.reserve(qsizetype(keyed.size()));
    for (auto &entry : keyed)
        ordered.append(std::move(entry.second));
    return ordered;
}

QJsonObject TableTabSessionState::toJson() const
{
    QJsonArray predicateList;
    for (const FilterPredicate &predicate : predicates)
        predicateList.append(predicate.toJson());
    // These three are written even when empty or zero, because fromJson reads them as required
    // keys.
    QJsonObject object{{kPredicates, predicateList},
                       {kHiddenColumns, QJsonArray::fromStringList(hiddenColumns)},
                       {kPageIndex, pageIndex}};
    if (sort)
        object.insert(kSort, sort->toJson());
    if (rawWhere)
        object.insert(kRawWhere, *rawWhere);
    return object;
}

TableTabSessionState TableTabSessionState::fromJson(const JsonReader &reader)
{
    TableTabSessionState state;
    if (const auto sortReader = reader.optionalNested(kSort))
        state.sort = SortDescriptor::fromJson(*sortReader);
    const QJsonArray predicateList = reader.array(kPredicates);
    for (qsizetype i = 0; i < predicateList.size(); ++i)
        state.predicates.append(FilterPredicate::fromJson(reader.element(predicateList, i, kPredicates)));
    state.rawWhere = reader.optionalString(kRawWhere);
    const QJsonArray hidden = reader.array(kHiddenColumns);
    for (qsizetype i = 0; i < hidden.size(); ++i) {
        // QJsonValue::toString() gives an empty string for a value of another type, so without
        // this test a list such as ["id", 5] would yield a nameless column instead of an error for
        // index 1.
        if (!hidden.at(i).isString())
            reader.fail(DecodingError::Kind::TypeMismatch, kHiddenColumns,
                        QStringLiteral("Expected to decode String but found another type of value "
                                       "instead (index %1).")
                            .arg(i));
        state.hiddenColumns.append(hidden.at(i).toString());
    }
    state.pageIndex = reader.integer(kPageIndex);
    return state;
}

} // namespace pelidor
