#pragma once

#include <QFont>

namespace pelidor {

// The five interface fonts every view draws with: the system font at 13, 13 semibold, 11 and
// 9 semibold pixels, and the system's fixed-width font at 12. Views get them from the
// AppEnvironment they are built with.
struct AppFonts {
    QFont ui;
    QFont uiSemibold;
    QFont secondary;
    QFont badge;
    QFont mono;

    // Built once, on first use (needs the application object), and shared afterwards.
    static const AppFonts &defaultFonts();

    friend bool operator==(const AppFonts &, const AppFonts &) = default;
};

} // namespace pelidor
