#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TabViews.h"

namespace pelidor {

// The program's choice for the views one area makes of another: the shell wires them here and
// hands them down, the tab views to the tab area and the sheets inside the seams.
namespace StandardViews {

// The table tab, the SQL tab and the structure editor.
TabViews tabViews();
// The export and import sheets and the connection editor.
AreaSheets sheets();
// The desktop's seams with the program's sheets.
AppSeams seams();

} // namespace StandardViews

} // namespace pelidor
