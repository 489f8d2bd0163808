/*
 * Answers which commands can run now, from the root, the SQL editor and the pending changes.
 * isEnabled() and perform() both go through the command's definition, which gets this object as
 * its context.
 */
#include "app/base/AppCommands.h"

#include "app/base/AppRoot.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "app/base/CommandDefinition.h"

namespace pelidor {

ConnectionWorkspace *AppCommands::workspace() const
{
    return root ? root->activeWorkspace() : nullptr;
}

bool AppCommands::hasStagedChanges() const
{
    return structurePending() || tablePending() || (sqlEditor && sqlEditor->hasResultEdits);
}

bool AppCommands::isEnabled(Command command) const
{
    return CommandDefinition::of(command).isEnabled(*this);
}

QString AppCommands::saveButtonTitle() const
{
    // The order decides when several apply: pending structure changes hide staged table changes,
    // and both hide a bound definition.
    if (structurePending())
        return QStringLiteral("Persist Structure Changes");
    if (tablePending())
        return QStringLiteral("Persist Staged Changes");
    if (sqlEditor && sqlEditor->hasBoundDefinition)
        return QStringLiteral("Save Definition (Run)");
    return QStringLiteral("Save");
}

void AppCommands::perform(Command command) const
{
    const CommandDefinition &definition = CommandDefinition::of(command);
    // Checked again at the call, so a disabled command does nothing however it was triggered.
    if (definition.perform && definition.isEnabled(*this))
        definition.perform(*this);
}

} // namespace pelidor
