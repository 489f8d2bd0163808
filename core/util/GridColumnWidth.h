#pragma once

namespace pelidor::GridColumnWidth {

// Bounds of an automatically sized grid column, in points, and how many rows the grid
// measures to size it.
inline constexpr double defaultMin = 60;
inline constexpr double defaultMax = 400;
inline constexpr int sampleRowCap = 100;

// The measured width raised to the minimum (also when it is not a number), then lowered to
// the maximum.
constexpr double resolve(double measured, double min, double max)
{
    double width = measured > min ? measured : min;
    if (max < width)
        width = max;
    return width;
}

} // namespace pelidor::GridColumnWidth
