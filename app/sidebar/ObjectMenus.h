#pragma once

#include "app/sidebar/ContextMenuItem.h"
#include "app/sidebar/ObjectMenuAction.h"
#include "app/sidebar/SchemaMenuAction.h"
#include "core/models/DatabaseObjectKind.h"

#include <QList>

namespace pelidor {

// The context menus of the object tree's rows. No item has a shortcut or is ever disabled.
namespace ObjectMenus {

// "Open", then the items of the object's kind: a sequence has "Open" alone.
QList<ContextMenuItem<ObjectMenuAction>> objectRowItems(DatabaseObjectKind kind);
// The menu of a schema row.
QList<ContextMenuItem<SchemaMenuAction>> schemaRowItems();

} // namespace ObjectMenus

} // namespace pelidor
