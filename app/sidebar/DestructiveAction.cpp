/*
 * Turns the target of a DestructiveAction into the texts of its confirmation. Each method asks
 * isDrop() before it reads the target, because object() and table() throw std::bad_variant_access
 * when the variant holds the other type.
 */
#include "app/sidebar/DestructiveAction.h"

#include "core/util/NameForDisplay.h"

namespace pelidor {

namespace {

QString kindWord(DatabaseObjectKind kind)
{
    // There is no default case, so compilers that warn of unhandled enumerators point here when a
    // kind is added. The empty string after the switch serves values outside the listed ones.
    switch (kind) {
    case DatabaseObjectKind::Table:
        return QStringLiteral("table");
    case DatabaseObjectKind::View:
        return QStringLiteral("view");
    case DatabaseObjectKind::MaterializedView:
        return QStringLiteral("materialized view");
    case DatabaseObjectKind::Sequence:
        return QStringLiteral("sequence");
    case DatabaseObjectKind::Function:
        return QStringLiteral("function");
    }
    return {};
}

} // namespace

QString DestructiveAction::schema() const
{
    return isDrop() ? object().schema : table().schema;
}

QString DestructiveAction::objectName() const
{
    return isDrop() ? object().name : table().name;
}

QString DestructiveAction::id() const
{
    return (isDrop() ? QStringLiteral("drop-") : QStringLiteral("truncate-")) + schema() + QLatin1Char('.')
           + objectName();
}

QString DestructiveAction::sheetTitle() const
{
    // Schema and name are joined first and made displayable as one text; the question mark is
    // added afterwards and stays outside that step.
    const QString qualified = nameForDisplay(schema() + QLatin1Char('.') + objectName()) + QLatin1Char('?');
    if (isDrop())
        return QStringLiteral("Drop ") + kindWord(object().kind) + QLatin1Char(' ') + qualified;
    return QStringLiteral("Truncate table ") + qualified;
}

QString DestructiveAction::confirmTitle() const
{
    return isDrop() ? QStringLiteral("Drop") : QStringLiteral("Truncate");
}

} // namespace pelidor
