#pragma once

#include <QString>

namespace pelidor {

// "Show in Folder": shows a file in the desktop's file manager. Views reveal through this seam
// so that tests see what was revealed without starting a file manager.
class FolderRevealer
{
public:
    virtual ~FolderRevealer() = default;

    virtual void reveal(const QString &path) = 0;
};

} // namespace pelidor
