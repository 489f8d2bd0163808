/*
 * Swaps the application-wide palette for the length of a scope and puts back the one found at its
 * start, so nested scopes must end in reverse order.
 */
#pragma once

#include <QGuiApplication>
#include <QPalette>

namespace pelidor::test {

// Sets the application's palette while it lives.
class ScopedAppPalette
{
public:
    explicit ScopedAppPalette(const QPalette &palette) : m_saved(QGuiApplication::palette())
    {
        QGuiApplication::setPalette(palette);
    }
    ~ScopedAppPalette() { QGuiApplication::setPalette(m_saved); }
    ScopedAppPalette(const ScopedAppPalette &) = delete;
    ScopedAppPalette &operator=(const ScopedAppPalette &) = delete;

private:
    QPalette m_saved;
};

} // namespace pelidor::test
