/*
 * Builds the real seam set. Each call makes five new shared objects, one per interface, and leaves
 * sheets default-constructed, so its std::function members stay empty until they are assigned.
 */
#include "app/base/AppSeams.h"

#include "app/base/DesktopFolderRevealer.h"
#include "app/base/DialogAlertAsker.h"
#include "app/base/DialogFileChooser.h"
#include "app/base/SystemBeeper.h"
#include "app/base/SystemClipboard.h"

namespace pelidor {

AppSeams AppSeams::system()
{
    return AppSeams{
        .fileChooser = std::make_shared<DialogFileChooser>(),
        .alertAsker = std::make_shared<DialogAlertAsker>(),
        .clipboard = std::make_shared<SystemClipboard>(),
        .beeper = std::make_shared<SystemBeeper>(),
        .folderRevealer = std::make_shared<DesktopFolderRevealer>(),
    };
}

} // namespace pelidor
