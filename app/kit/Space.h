#pragma once

#include <array>

class QFont;

namespace pelidor::kit {

// The steps of the one spacing scale, in points of a 13-pixel body font (1 point is 1 pixel at
// 96 dpi). Layouts, paddings and gaps take a step; pixels() turns it into pixels for the font the
// widgets actually draw with, so a larger desktop font gets proportionally more room.
enum class Space : int {
    pt2 = 2,
    pt4 = 4,
    pt6 = 6,
    pt8 = 8,
    pt10 = 10,
    pt12 = 12,
    pt16 = 16,
    pt20 = 20,
};

inline constexpr std::array spaceSteps{Space::pt2,  Space::pt4,  Space::pt6,  Space::pt8,
                                       Space::pt10, Space::pt12, Space::pt16, Space::pt20};

// The body font the points are measured against.
inline constexpr int referenceFontPixels = 13;

// A length in points: a step of the scale, or a number a layout needs off the scale (a 7-point
// inset, a 34-point bar).
struct Points {
    constexpr Points(Space step) : value(double(int(step))) {}
    constexpr Points(int points) : value(points) {}
    constexpr Points(double points) : value(points) {}

    double value;

    friend constexpr bool operator==(Points, Points) = default;
};

// Pixels per point for `font`: its em in pixels over the reference font's.
double pointScale(const QFont &font);
// `length` in whole pixels for `font`; a positive length never rounds to nothing.
int pixels(Points length, const QFont &font);

} // namespace pelidor::kit
