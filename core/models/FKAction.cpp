/*
 * Translates referential actions to and from their SQL words, and from the catalog's one-letter
 * codes.
 */
#include "core/models/FKAction.h"

namespace pelidor {

QString rawValue(FKAction action)
{
    switch (action) {
    case FKAction::NoAction:
        return QStringLiteral("NO ACTION");
    case FKAction::Restrict:
        return QStringLiteral("RESTRICT");
    case FKAction::Cascade:
        return QStringLiteral("CASCADE");
    case FKAction::SetNull:
        return QStringLiteral("SET NULL");
    case FKAction::SetDefault:
        return QStringLiteral("SET DEFAULT");
    }
    Q_UNREACHABLE();
}

// Unlike the lookup by code below, this one reports unknown text, as nullopt.
std::optional<FKAction> fkActionFromRawValue(const QString &raw)
{
    for (const FKAction action : allFKActions) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

FKAction fkActionFromPostgresCode(const QString &code)
{
    if (code == QLatin1String("r"))
        return FKAction::Restrict;
    if (code == QLatin1String("c"))
        return FKAction::Cascade;
    if (code == QLatin1String("n"))
        return FKAction::SetNull;
    if (code == QLatin1String("d"))
        return FKAction::SetDefault;
    // An empty code ends here too, so the caller cannot tell an unknown code from a real NO
    // ACTION.
    return FKAction::NoAction;
}

} // namespace pelidor
