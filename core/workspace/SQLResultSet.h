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
    // Whether the statement changes nothing when it runs: read-only by its words, and calling no
    // VOLATILE function by the server's plan and catalog (DatabaseConnection::statementHasNoEffects).
    // Only then may the run cut it at the row cap, and the program run it again to read its rows.
    // False when its words say it may change data; none when it was not judged (or that could
    // not be told), which counts as may.
    std::optional<bool> hasNoEffects{};
    // Rows of it were written over by persisted result edits: those hold the values as typed,
    // whose stored form the server may have made otherwise.
    bool holdsWrittenValues = false;
    // Absent until resolved, after the rows are in.
    std::optional<ResultEditability> editability{};

    // Its statement may be run again, read-only, to read its rows: Load More, a cut value's
    // whole value for a copy or the inspector.
    bool canBeReadAgain() const { return isWrappable && hasNoEffects == true; }

    // The set holds every row of the statement's result as the server sent it, each value whole.
    bool isWhole() const
    {
        if (hasMore || holdsWrittenValues)
            return false;
        for (const Row &row : rows) {
            for (const GridCell &cell : row) {
                if (cell.isTruncated)
                    return false;
            }
        }
        return true;
    }

    // The label of the set's tab in the results panel: "Result 3".
    QString title() const { return QStringLiteral("Result %1").arg(id); }

    friend bool operator==(const SQLResultSet &, const SQLResultSet &) = default;
};

} // namespace pelidor
