#pragma once

#include "core/driver/QueryStream.h"
#include "core/util/CancellationError.h"
#include "core/util/Promise.h"

namespace pelidor {

// What a caller that stopped waiting on a statement is thrown (DatabaseConnection::query and the
// like, through their stop token): a cancellation, with how the statement ended. `ended` settles
// as a QueryStream's does, once the statement has ended on the server (a cancel it may have
// answered with SQLSTATE 57014, or its own end when the cancel came too late), with the
// session's loss when it went first, and with a CancellationError when it was taken back before
// it was sent. Awaited at most once.
class StatementLeftError : public CancellationError
{
public:
    explicit StatementLeftError(Promise<StatementEnd> ended) : ended(std::move(ended)) {}

    Promise<StatementEnd> ended;
};

} // namespace pelidor
