/*
 * Builds the context menus of object and schema rows as plain lists of titles and actions, without
 * widgets. The view turns each list into a menu and sends the chosen action on together with the
 * row's object or schema. An action therefore need not say which kind of object it is for, and
 * several titles may share one.
 */
#include "app/sidebar/ObjectMenus.h"

namespace pelidor::ObjectMenus {

QList<ContextMenuItem<ObjectMenuAction>> objectRowItems(DatabaseObjectKind kind)
{
    using Item = ContextMenuItem<ObjectMenuAction>;
    using A = ObjectMenuAction;
    const Item separator = Item::separator();
    // Has no action of its own; the view takes a missing action as a request to open the object.
    QList<Item> items{{QStringLiteral("Open"), std::nullopt}};
    switch (kind) {
    case DatabaseObjectKind::Table:
        // The first two titles send the same action, so the receiver cannot tell them apart.
        items += {{QStringLiteral("Open Structure"), A::OpenStructure},
                  {QStringLiteral("Rename…"), A::OpenStructure},
                  separator,
                  {QStringLiteral("New Table"), A::NewTable},
                  separator,
                  {QStringLiteral("Truncate…"), A::Truncate},
                  {QStringLiteral("Drop Table…"), A::Drop},
                  separator,
                  {QStringLiteral("Import…"), A::ImportTable},
                  {QStringLiteral("Export…"), A::ExportTable}};
        break;
    case DatabaseObjectKind::View:
    case DatabaseObjectKind::MaterializedView:
        // Both kinds of view share this menu and its actions; only the title of the drop item
        // differs.
        items += {{QStringLiteral("Edit Definition"), A::EditDefinition},
                  separator,
                  {QStringLiteral("New View…"), A::NewView},
                  separator,
                  {kind == DatabaseObjectKind::View ? QStringLiteral("Drop View…")
                                                    : QStringLiteral("Drop Materialized View…"),
                   A::Drop}};
        break;
    case DatabaseObjectKind::Sequence:
        break;
    case DatabaseObjectKind::Function:
        items += {{QStringLiteral("Edit Definition"), A::EditDefinition},
                  separator,
                  {QStringLiteral("New Function…"), A::NewFunction},
                  separator,
                  {QStringLiteral("Drop Function…"), A::Drop}};
        break;
    }
    return items;
}

QList<ContextMenuItem<SchemaMenuAction>> schemaRowItems()
{
    using Item = ContextMenuItem<SchemaMenuAction>;
    using A = SchemaMenuAction;
    // The view reads the action of each item here but the separators without checking for one, so
    // a title must not be added without an action.
    return {{QStringLiteral("New SQL Script Here"), A::NewSQLScript},
            Item::separator(),
            {QStringLiteral("New Table"), A::NewTable},
            {QStringLiteral("New View…"), A::NewView},
            {QStringLiteral("New Function…"), A::NewFunction},
            Item::separator(),
            {QStringLiteral("Export Tables…"), A::ExportTables}};
}

} // namespace pelidor::ObjectMenus
