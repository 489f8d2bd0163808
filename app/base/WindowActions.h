#pragma once

#include <functional>

namespace pelidor {

// What a window does for its own commands: open another window, show the preferences, quit,
// check for updates and show the about box. A window that does not offer one of them leaves its
// action empty (only installations that name an update feed check for updates).
struct WindowActions {
    std::function<void()> newWindow;
    std::function<void()> showPreferences;
    std::function<void()> quit;
    std::function<void()> checkForUpdates;
    std::function<void()> showAbout;
};

} // namespace pelidor
