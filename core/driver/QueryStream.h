#pragma once

#include "core/models/DBValue.h"
#include "core/models/QueryColumn.h"
#include "core/util/AsyncStream.h"

#include <QList>
#include <QString>

namespace pelidor {

// What a statement that may return rows yields: its result columns in server order (empty for a
// statement without a row description) and its rows as they arrive, each a list of values in
// column order. The rows end normally after the last one or by throwing the error that stopped
// the statement. A consumer that stops early (calls `rows.stop()` or drops the stream) ends the
// delivery; the connection then discards the rest of the result in the background.
struct QueryStream {
    QList<QueryColumn> columns;
    AsyncStream<QList<DBValue>> rows;
    // The command tag the server answered the statement with ("COMMIT", "ROLLBACK" for a COMMIT of
    // a failed transaction block, "INSERT 0 1"), when the statement had ended by the time the
    // stream was handed over (it returned no rows); empty otherwise, and from a connection that
    // cannot tell.
    QString commandTag;
};

} // namespace pelidor
