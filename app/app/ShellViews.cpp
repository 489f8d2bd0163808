/*
 * Fills the shell's table of views from ShellPlaceholders and derives the standard table from that
 * one.
 */
#include "app/app/ShellViews.h"

#include "app/app/ShellPlaceholders.h"

namespace pelidor {

ShellViews ShellViews::placeholders()
{
    return ShellViews{
        .sidebar = ShellPlaceholders::sidebar,
        .objectBrowser = ShellPlaceholders::objectBrowser,
        .workspace = ShellPlaceholders::workspace,
        .connectionDetail = ShellPlaceholders::connectionDetail,
        .openAnything = ShellPlaceholders::openAnything,
        .reconnectPrompt = ShellPlaceholders::reconnectPrompt,
        .connectionSheet = ShellPlaceholders::connectionSheet,
        .backupSheet = ShellPlaceholders::backupSheet,
        .restoreSheet = ShellPlaceholders::restoreSheet,
        .preferences = ShellPlaceholders::preferences,
    };
}

ShellViews ShellViews::standard()
{
    // Each view replaces its stand-in here once it exists.
    ShellViews views = placeholders();
    return views;
}

} // namespace pelidor
