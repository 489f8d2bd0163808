#pragma once

#include "core/postgres/PGQuery.h"
#include "core/postgres/PGResultPtr.h"

#include <QByteArray>

#include <exception>
#include <optional>

namespace pelidor {

// Receives what one statement produces on a PGSession, on the session's thread.
class PGStatementSink
{
public:
    virtual ~PGStatementSink() = default;

    // How a statement that was described first runs: the format of its rows, and a question for
    // the server (a statement whose one value it needs) that is asked before it runs.
    struct Plan {
        PGQuery::Format format = PGQuery::Format::Binary;
        std::optional<QByteArray> question;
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
    // Everything that had arrived has been handed over; the session is about to wait for the
    // socket. Returning false stops the reading as onResult's false does.
    virtual bool onInputDrained() { return true; }
    // The statement's end: a null error on success, else a PGError.
    virtual void onEnd(std::exception_ptr error) = 0;
};

} // namespace pelidor
