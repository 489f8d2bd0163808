/*
 * Builds the table of user-chosen tool paths by looking up one defaults key for each known tool.
 */
#include "core/persistence/ToolPathOverrides.h"

#include "core/persistence/UserDefaults.h"

namespace pelidor {

QString ToolPathOverrides::defaultsKey(ExternalTool tool)
{
    return QStringLiteral("externalTools.") + binaryName(tool) + QStringLiteral(".path");
}

ToolPathOverrides ToolPathOverrides::load(const UserDefaults &defaults)
{
    ToolPathOverrides overrides;
    for (const ExternalTool tool : allExternalTools) {
        const std::optional<QString> path = defaults.string(defaultsKey(tool));
        // An empty text counts as no choice, so that tool gets no entry.
        if (path && !path->isEmpty())
            overrides.paths.insert(tool, *path);
    }
    return overrides;
}

} // namespace pelidor
