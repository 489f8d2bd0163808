#pragma once

#include "app/base/AlertAsker.h"
#include "app/base/AreaSheets.h"
#include "app/base/Beeper.h"
#include "app/base/Clipboard.h"
#include "app/base/FileChooser.h"
#include "app/base/FolderRevealer.h"

#include <memory>

namespace pelidor {

// The seams every view reaches the desktop through: panels, alerts, the clipboard, the beep and
// "Show in Folder"; and the sheets of other areas it opens. The shell makes the real set once
// and hands it to each view it builds; tests hand in recording fakes
// (tests/support/app/RecordingSeams.h), so nothing blocks.
struct AppSeams {
    std::shared_ptr<FileChooser> fileChooser;
    std::shared_ptr<AlertAsker> alertAsker;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Beeper> beeper;
    std::shared_ptr<FolderRevealer> folderRevealer;
    AreaSheets sheets;

    // The real dialogs, the desktop's clipboard, QApplication::beep() and the file manager;
    // no sheets (the shell adds the program's).
    static AppSeams system();
};

} // namespace pelidor
