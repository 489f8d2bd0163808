// The spacing scale and the row heights follow the font the widgets draw with.

#include "KitTestPalettes.h"

#include "app/kit/RowHeight.h"
#include "app/kit/Space.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelidor::kit;
using pelidor::test::kitPixelFont;

// At the body font the steps are the points themselves; other fonts scale them, a font asked for
// in points by its size on the screen, and no step ever vanishes.
TEST(SpaceTest, TheScaleFollowsTheFont)
{
    QFont pointFont = QGuiApplication::font();
    pointFont.setPointSizeF(referenceFontPixels * 72.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    struct Case {
        const char *what;
        QFont font;
        std::vector<int> steps;
    };
    const std::vector<Case> cases{
        {"13 px", kitPixelFont(13), {2, 4, 6, 8, 10, 12, 16, 20}},
        {"13 px in points", pointFont, {2, 4, 6, 8, 10, 12, 16, 20}},
        {"26 px", kitPixelFont(26), {4, 8, 12, 16, 20, 24, 32, 40}},
        {"16 px", kitPixelFont(16), {2, 5, 7, 10, 12, 15, 20, 25}},
        {"4 px", kitPixelFont(4), {1, 1, 2, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        std::vector<int> steps;
        for (const Space step : spaceSteps)
            steps.push_back(pixels(step, c.font));
        EXPECT_EQ(steps, c.steps) << c.what;
    }
    EXPECT_EQ(pixels(0, kitPixelFont(26)), 0);
    EXPECT_EQ(pixels(7, kitPixelFont(26)), 14) << "lengths off the scale scale alike";
}

// Every list kind has one height for a font: room for its line and its paddings, at least the
// 22 points of the plain lists and grids, and growing with the font.
TEST(SpaceTest, RowHeightsFollowTheFont)
{
    struct Case {
        const char *what;
        RowKind kind;
        int paddingAt13; // the room a 13-pixel row keeps besides its line
        int minimumAt13;
    };
    const std::vector<Case> cases{
        {"sidebar", RowKind::Sidebar, 16, 32},   {"object browser", RowKind::ObjectBrowser, 8, 22},
        {"structure", RowKind::Structure, 6, 0}, {"list", RowKind::List, 2, 22},
        {"grid", RowKind::Grid, 4, 22},
    };
    const QFont body = kitPixelFont(13);
    const QFont large = kitPixelFont(26);
    const int line = QFontMetrics(body).height();
    for (const Case &c : cases) {
        const int height = rowHeight(c.kind, body);
        EXPECT_GE(height, line + c.paddingAt13) << c.what;
        EXPECT_GE(height, c.minimumAt13) << c.what;
        const int larger = rowHeight(c.kind, large);
        EXPECT_GE(larger, QFontMetrics(large).height() + 2 * c.paddingAt13) << c.what;
        if (c.kind != RowKind::Structure) // a text field's frame is pixels of the style's own
            EXPECT_LE(std::abs(larger - 2 * height), 4) << c.what;
    }
    EXPECT_GT(rowHeight(RowKind::Sidebar, body), rowHeight(RowKind::ObjectBrowser, body));
}
