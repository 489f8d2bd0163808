/*
 * Builds both sheets from what the root holds when they are opened: its store, the connection's
 * name and the fonts. What a sheet needs later it gets as callables that watch the root through a
 * QPointer, so the root must exist at the call but may go away afterwards.
 */
#include "app/backup/ToolSheetViews.h"

#include "app/backup/BackupSheet.h"
#include "app/backup/RestoreSheet.h"
#include "app/base/AppEnvironment.h"
#include "app/base/AppRoot.h"

#include <QPointer>

namespace pelidor::ToolSheetViews {

namespace {

QString connectionName(const AppRoot *root)
{
    return root->toolSheetConfig() ? root->toolSheetConfig()->name : QString();
}

std::function<void()> dismissal(AppRoot *root)
{
    // Once the root is gone the QPointer is null and closing does nothing.
    return [root = QPointer(root)] {
        if (root)
            root->dismissToolSheets();
    };
}

} // namespace

QWidget *backupSheet(AppRoot *root, const AppSeams &seams, QWidget *parent)
{
    return new BackupSheet(root->backupStore(), connectionName(root), dismissal(root), root->environment()->fonts(),
                           seams, parent);
}

QWidget *restoreSheet(AppRoot *root, const AppSeams &seams, QWidget *parent)
{
    // The tag as it is when the question is due: the root keeps the recorded connection current.
    const auto connectionTag = [root = QPointer(root)]() -> std::optional<EnvironmentTag> {
        // With the root or its recorded connection gone, there is no tag to report.
        if (!root || !root->toolSheetConfig())
            return std::nullopt;
        return root->toolSheetConfig()->environmentTag;
    };
    return new RestoreSheet(root->restoreStore(), connectionName(root), connectionTag, dismissal(root),
                            root->environment()->fonts(), seams, parent);
}

} // namespace pelidor::ToolSheetViews
