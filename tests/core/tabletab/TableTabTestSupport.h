#pragma once

#include "core/workspace/TableTabStore.h"
#include "support/ConnectionHandOver.h"
#include "support/LoadPhasePrinter.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <ostream>

namespace pelidor {

// Stages edits the way the editing operations do, without them.
class TableTabStoreTestAccess
{
public:
    static void replaceEdits(TableTabStore &store, StagedEditSet edits) { store.replaceEdits(std::move(edits)); }
};

} // namespace pelidor

namespace pelidor::test {

inline QCoro::Task<std::shared_ptr<DatabaseConnection>> failWith(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return std::shared_ptr<DatabaseConnection>();
}

// Runs the event loop until the store's phase is no longer loading (or the limit passed).
inline bool settle(const TableTabStore &store)
{
    return waitUntil([&] { return store.phase().kind != TableTabStore::Phase::Kind::Loading; });
}

// Lets queued work run for a moment: for asserting that something did not happen.
inline void spin()
{
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
}

} // namespace pelidor::test
