/*
 * Turns an environment tag into its stored text and finds the tag again by comparing that text.
 */
#include "core/models/EnvironmentTag.h"

namespace pelidor {

QString rawValue(EnvironmentTag tag)
{
    switch (tag) {
    case EnvironmentTag::Local:
        return QStringLiteral("local");
    case EnvironmentTag::Dev:
        return QStringLiteral("dev");
    case EnvironmentTag::Staging:
        return QStringLiteral("staging");
    case EnvironmentTag::Production:
        return QStringLiteral("production");
    }
    Q_UNREACHABLE();
}

// "staging" matches on the third pass; "Staging" matches none and gives nullopt, which the caller
// must handle.
std::optional<EnvironmentTag> environmentTagFromRawValue(const QString &raw)
{
    for (const EnvironmentTag tag : allEnvironmentTags) {
        if (rawValue(tag) == raw)
            return tag;
    }
    return std::nullopt;
}

} // namespace pelidor
