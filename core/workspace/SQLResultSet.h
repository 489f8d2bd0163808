#pragma once

#include "core/driver/ResultEditability.h"
#include "core/models/GridCell.h"
#include "core/models/QueryColumn.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelidor {

// One result grid of a SQL tab's run.
struct SQLResultSet {
    using Row = QList<GridCell>;

    // Number of the set within its run, from 1; a new run starts again at 1.
    qint64 id = 0;
    // Result columns, duplicate names made unique.
    QList<QueryColumn> columns{};
    // The rows kept, at most the row cap of a run; loading more appends.
    QList<Row> rows{};
    // The server had at least one row more than was kept.
    bool hasMore = false;
    // The statement that produced the set, as sent.
    QString sourceSQL{};
    // The statement may stand as a subquery, to fetch further rows or one full cell.
    bool isWrappable = false;
    // Absent until resolved, after the rows are in.
    std::optional<ResultEditability> editability{};

    // The label of the set's tab in the results panel: "Result 3".
    QString title() const { return QStringLiteral("Result %1").arg(id); }

    friend bool operator==(const SQLResultSet &, const SQLResultSet &) = default;
};

} // namespace pelidor
