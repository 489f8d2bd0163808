#pragma once

#include "core/models/QueryHistoryEntry.h"

#include <functional>

namespace pelidor {

// Where the SQL, table and structure stores report each statement they ran for the user; called
// on the GUI thread. The workspace passes it on to its history.
using HistoryRecorder = std::function<void(QueryHistoryEntry)>;

} // namespace pelidor
