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

    // The system's fixed-width font, at its own size: every fixed-width text (the mono font, grid
    // cells, the SQL editor's default) starts from it.
    static QFont fixedPitchSystemFont();
    // `preferred` when the font database marks what it resolves to as fixed-pitch; otherwise the
    // same font in a family marked fixed-pitch, when there is one. Some systems resolve
    // "monospace" to a family whose files declare no spacing, which draws columns out of line.
    static QFont fixedPitchOrFallback(const QFont &preferred);

    friend bool operator==(const AppFonts &, const AppFonts &) = default;
};

} // namespace pelidor
