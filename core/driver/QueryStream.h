#pragma once

#include "core/models/DBValue.h"
#include "core/models/QueryColumn.h"
#include "core/util/AsyncStream.h"
#include "core/util/Promise.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

// How a statement ended on the server: its command tag ("SELECT 1000", "UPDATE 5", "COMMIT"), and
// the rows the server counted in it, where the tag counts rows (SELECT, INSERT, UPDATE, DELETE,
// MERGE, COPY, FETCH, MOVE; CREATE TABLE AS and SELECT INTO answer as SELECT).
struct StatementEnd {
    QString commandTag;
    std::optional<qint64> rowCount;
    // A statement run again under a savepoint of its own (DatabaseConnection::queryGuardingBlock)
    // that ended well but whose consumer had stopped it first: the savepoint was rolled back to,
    // so nothing it did stays.
    bool undone = false;
};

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
    // The rows the server counted in that tag (StatementEnd::rowCount); absent otherwise.
    std::optional<qint64> rowCount;
    // Settles once the statement has ended on the server, also when the consumer stopped early
    // and the rest was read away: with how it ended, or with the error that stopped it (after the
    // rows handed over, or while the rest was read away; the server's cancellation of a statement
    // cut short at the consumer's stop, too). Awaited at most once. Absent from a connection that
    // cannot tell.
    std::optional<Promise<StatementEnd>> ended;
    // Asks the server to cancel the statement while it runs, whatever the consumer does with the
    // rows, and nothing else: once the statement has ended it sends nothing, so the request never
    // reaches work sent after it. Callable from any thread. Absent from a connection that cannot,
    // and for a statement that had ended when the stream was handed over.
    std::function<void()> cancel;
};

} // namespace pelidor
