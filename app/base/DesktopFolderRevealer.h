#pragma once

#include "app/base/FolderRevealer.h"

namespace pelidor {

// Asks the session's file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show
// the file selected in its folder; without one, opens the containing folder through the
// desktop's URL handler. Never runs a shell command.
class DesktopFolderRevealer final : public FolderRevealer
{
public:
    void reveal(const QString &path) override;
};

} // namespace pelidor
