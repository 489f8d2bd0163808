#pragma once

#include "core/postgres/PGQuery.h"
#include "core/postgres/PGResultPtr.h"

#include <QByteArray>
#include <QByteArrayView>

#include <exception>
#include <optional>

namespace pelidor {

// Receives what one statement produces on a PGSession, on the session's thread.
class PGStatementSink
{
public:
    virtual ~PGStatementSink() = default;

    // How a statement that was described first runs: the format of its rows, and a question for
    // the server (a statement whose one value it needs) that is asked before it runs. With
    // `copy` (a statement without parameters, rows in the binary format, no question) it runs as
    // `COPY (statement) TO STDOUT (FORMAT binary)` and its rows come to onCopyData, one data
    // message at a time, instead of a result per row.
    struct Plan {
        PGQuery::Format format = PGQuery::Format::Binary;
        std::optional<QByteArray> question;
        bool copy = false;
    };

    // The statement has gone to the server (the ones ahead of it have ended).
    virtual void onSent() {}
    // A statement enqueued to be described first: its columns, before it runs.
    virtual Plan onDescribed(const pg_result *) { return {}; }
    // The answer to the plan's question, as text (empty when it failed).
    virtual void onAnswered(const QByteArray &) {}
    // A result with rows and the row description: in single-row mode one per row and then a
    // final one without rows; otherwise one with every row. A statement without a row
    // description (a command) gives one result without columns. Returning false stops the
    // session reading until PGSession::resumeReading.
    virtual bool onResult(PGResultPtr result) = 0;
    // One data message of a statement the plan runs as COPY (see Plan::copy); the bytes are
    // only valid during the call. Returning false stops the reading as onResult's false does.
    virtual bool onCopyData(QByteArrayView) { return true; }
    // Everything that had arrived has been handed over; the session is about to wait for the
    // socket. Returning false stops the reading as onResult's false does.
    virtual bool onInputDrained() { return true; }
    // The statement's end: a null error on success, else a PGError.
    virtual void onEnd(std::exception_ptr error) = 0;
};

} // namespace pelidor
