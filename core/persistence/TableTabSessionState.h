#pragma once

#include "core/models/FilterPredicate.h"
#include "core/models/SortDescriptor.h"
#include "core/util/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// What a table tab was showing when the session was saved: its sort, filters, hidden columns
// and page. A restored tab loads its page afresh from these.
struct TableTabSessionState {
    std::optional<SortDescriptor> sort{}; // none: unsorted
    QList<FilterPredicate> predicates{};  // in filter-bar order
    std::optional<QString> rawWhere{};
    QStringList hiddenColumns{}; // ascending, see orderedHiddenColumns
    qint64 pageIndex = 0;        // zero-based

    // The hidden columns in their stored order: by code point after canonical normalisation,
    // not by locale, so "B" comes before "a". Equivalent spellings keep a fixed order.
    static QStringList orderedHiddenColumns(const QSet<QString> &columns);

    // "predicates", "hiddenColumns" and "pageIndex" are required; "sort" and "rawWhere" are
    // left out when none, and absent or null read as none.
    QJsonObject toJson() const;
    static TableTabSessionState fromJson(const JsonReader &reader);

    friend bool operator==(const TableTabSessionState &, const TableTabSessionState &) = default;
};

} // namespace pelidor
