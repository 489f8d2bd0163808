/*
 * Gives kit tests fixed colours and font sizes, so expected pixels don't hang on the desktop's
 * theme. The light and dark palettes pass their own window and text tones to one shared builder,
 * while the highlight colours are the same in both.
 */
#pragma once

#include "support/app/ScopedAppPalette.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

namespace pelidor::test {

// A light and a dark palette whose text tones all differ, so a test sees which one is drawn.
inline QPalette kitPalette(const QColor &window, const QColor &text, const QColor &placeholder,
                           const QColor &disabledText)
{
    // This constructor derives the roles not set below, such as Light and Mid, from the window
    // colour.
    QPalette palette(window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, window);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::Highlight, QColor(0x0a, 0x64, 0xd2));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
        // Only these roles differ by group: in the light palette they are 1e1e1e when active and
        // a8a8a8 when disabled, while the placeholder stays 6e6e6e.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, group == QPalette::Disabled ? disabledText : text);
    }
    return palette;
}

inline QPalette kitLightPalette()
{
    return kitPalette(QColor(0xf6, 0xf5, 0xf4), QColor(0x1e, 0x1e, 0x1e), QColor(0x6e, 0x6e, 0x6e),
                      QColor(0xa8, 0xa8, 0xa8));
}

inline QPalette kitDarkPalette()
{
    return kitPalette(QColor(0x2b, 0x2b, 0x2b), QColor(0xee, 0xee, 0xee), QColor(0xa4, 0xa4, 0xa4),
                      QColor(0x6c, 0x6c, 0x6c));
}

inline QFont kitPixelFont(int pixels)
{
    QFont font = QApplication::font();
    // A pixel size replaces any point size, so the screen's DPI doesn't change the result.
    font.setPixelSize(pixels);
    return font;
}

} // namespace pelidor::test
