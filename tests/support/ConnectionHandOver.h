#pragma once

#include "core/workspace/ConnectionProvider.h"
#include "core/workspace/ConnectionSupplier.h"
#include "core/util/SharedOutcome.h"

#include <QCoroTask>

#include <memory>

namespace pelidor::test {

// The connection, handed over at once as a provider or supplier hands one over.
inline QCoro::Task<std::shared_ptr<DatabaseConnection>> handOver(std::shared_ptr<DatabaseConnection> connection)
{
    co_return connection;
}

// The connection, handed over once the gate is settled: work that asks for it stays at its
// start until the test lets it go, so a state it passes through can be looked at for sure.
inline QCoro::Task<std::shared_ptr<DatabaseConnection>> handOverAfter(SharedOutcome<void> gate,
                                                                      std::shared_ptr<DatabaseConnection> connection)
{
    co_await gate.wait();
    co_return connection;
}

// A provider that always hands out this connection, whatever database is asked for.
inline ConnectionProvider providerOf(std::shared_ptr<DatabaseConnection> connection)
{
    return [connection](QString) { return handOver(connection); };
}

// A supplier that always hands out this connection.
inline ConnectionSupplier supplierOf(std::shared_ptr<DatabaseConnection> connection)
{
    return [connection] { return handOver(connection); };
}

} // namespace pelidor::test
