#pragma once

namespace pelidor {

// One sRGB colour with opacity; each component 0 to 1 when it comes from HexColor::parse.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    friend bool operator==(const RGBAColor &, const RGBAColor &) = default;
};

} // namespace pelidor
