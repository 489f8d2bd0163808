/*
 * Fills an AppSeams with the desktop implementations of its five services, held through shared
 * pointers.
 */
#include "app/app/AppSeams.h"

#include "app/app/DesktopFolderRevealer.h"
#include "app/app/DialogAlertAsker.h"
#include "app/app/DialogFileChooser.h"
#include "app/app/SystemBeeper.h"
#include "app/app/SystemClipboard.h"

namespace pelidor {

// Each call makes five new objects, so two results share none.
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
