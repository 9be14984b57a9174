// The DPI rules: lengths, picture sizes, the window's sizes and the saved rectangle at 96, 120,
// 144 and 192 DPI and at DPIs between them.
#include "DpiScale.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui {
namespace {

TEST(DpiScale, LengthsFollowTheDpiRoundedToTheNearestPixel) {
    struct Case {
        int value;
        UINT dpi;
        int scaled;
    };
    const Case cases[] = {
        {16, 96, 16},  {16, 120, 20},  {16, 144, 24}, {16, 192, 32}, {2, 120, 3},  // 2.5 rounds up
        {2, 144, 3},   {5, 120, 6},    {7, 144, 11},  {400, 120, 500}, {-11, 144, -17},  // a font height
        {0, 192, 0},   {53, 168, 93},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleToDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
}

TEST(DpiScale, SavedUnitsComeBackUnchanged) {
    // A size stored in 96-DPI units and shown at a higher DPI is stored again as it was, so a
    // window does not creep from run to run.
    for (UINT dpi : {96u, 120u, 144u, 168u, 192u}) {
        for (int value : {1, 7, 399, 600, 1023}) {
            EXPECT_EQ(ScaleFromDpi(ScaleToDpi(value, dpi), dpi), value) << value << " at " << dpi;
        }
    }
    EXPECT_EQ(RescaleDpi(-17, 144, 96), -11);
    EXPECT_EQ(RescaleDpi(-11, 96, 192), -22);
}

TEST(DpiScale, AnUnknownDpiCountsAs96) {
    for (UINT dpi : {0u, 1u, 47u, 961u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ValidDpi(dpi), kBaseDpi) << dpi;
        EXPECT_EQ(ScaleToDpi(400, dpi), 400) << dpi;
        EXPECT_EQ(ScaleFromDpi(400, dpi), 400) << dpi;
    }
    for (UINT dpi : {48u, 96u, 144u, 960u}) EXPECT_EQ(ValidDpi(dpi), dpi);
}

TEST(DpiScale, ToolbarPicturesAreDrawnSizesNeverStretched) {
    struct Case {
        UINT dpi;
        int size;
    };
    const Case cases[] = {
        {72, 16}, {96, 16}, {110, 16}, {120, 20}, {132, 20}, {144, 24},
        {168, 24}, {180, 24}, {192, 32}, {240, 32}, {288, 32},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolbarImageSize(c.dpi), c.size) << c.dpi;
}

TEST(DpiScale, WindowSizesAtEachScale) {
    struct Case {
        UINT dpi;
        SIZE minimum;
        SIZE client;
        int splitter;
    };
    const Case cases[] = {
        {96, {400, 200}, {600, 410}, 4},
        {120, {500, 250}, {750, 513}, 6},
        {144, {600, 300}, {900, 615}, 6},
        {192, {800, 400}, {1200, 820}, 8},
    };
    for (const Case& c : cases) {
        const SIZE minimum = MinimumTrackSize(c.dpi);
        EXPECT_EQ(minimum.cx, c.minimum.cx) << c.dpi;
        EXPECT_EQ(minimum.cy, c.minimum.cy) << c.dpi;
        const SIZE client = DefaultClientSize(c.dpi);
        EXPECT_EQ(client.cx, c.client.cx) << c.dpi;
        EXPECT_EQ(client.cy, c.client.cy) << c.dpi;
        EXPECT_EQ(SplitterWidth(c.dpi), c.splitter) << c.dpi;
    }
}

TEST(DpiScale, AWindowSavedAtOneDpiKeepsItsShareOfTheScreenAtAnother) {
    // Saved at 144 DPI: 900 x 615 pixels are 600 x 410 units; at 96 and 192 DPI the window
    // opens at the same left and top with the size those units make there.
    const RECT at144{100, 50, 1000, 665};
    const SIZE saved = SavedSizeOf(at144, 144);
    EXPECT_EQ(saved.cx, 600);
    EXPECT_EQ(saved.cy, 410);
    struct Case {
        UINT dpi;
        RECT rect;
    };
    const Case cases[] = {
        {96, {100, 50, 700, 460}},
        {144, {100, 50, 1000, 665}},
        {192, {100, 50, 1300, 870}},
    };
    for (const Case& c : cases) {
        const RECT rect = RectFromSaved(100, 50, saved.cx, saved.cy, c.dpi);
        EXPECT_TRUE(EqualRect(&rect, &c.rect)) << c.dpi << ": " << rect.left << "," << rect.top << "," << rect.right
                                               << "," << rect.bottom;
    }
}

}  // namespace
}  // namespace QOR40Lib::Ui
