#include "RowStyle.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui {
namespace {

TEST(RowColours, FollowTheWindowAndTextColours) {
    const RowColours light = DeriveRowColours(RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255));
    EXPECT_EQ(RGB(217, 217, 217), light.separator);          // white at 85 %
    EXPECT_EQ(RGB(128, 128, 128), light.secondary);          // black text at 50 %
    EXPECT_EQ(RGB(0, 0, 0), light.unfocusedSelection);       // dark text: itself
    const RowColours dark = DeriveRowColours(RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(RGB(51, 51, 51), dark.separator);              // black at 20 %
    EXPECT_EQ(RGB(140, 140, 140), dark.secondary);           // 55 % of white's lightness
    EXPECT_EQ(RGB(77, 77, 77), dark.unfocusedSelection);     // light text at 30 %
}

// Grey 128 is the darkest light colour (lightness 32896 of 65535), grey 127 the lightest dark
// one (32639): each derived colour changes its rule between them.
TEST(RowColours, LightStartsAtHalfTheLightness) {
    const COLORREF grey128 = RGB(128, 128, 128);
    const COLORREF grey127 = RGB(127, 127, 127);
    EXPECT_TRUE(IsLight(grey128));
    EXPECT_FALSE(IsLight(grey127));
    const RowColours lightGrey = DeriveRowColours(grey128, RGB(255, 255, 255), grey128);
    EXPECT_EQ(RGB(217, 217, 217), lightGrey.separator);           // light window: 85 %
    EXPECT_EQ(RGB(70, 70, 70), lightGrey.secondary);              // light text: 55 % of its lightness
    EXPECT_EQ(RGB(77, 77, 77), lightGrey.unfocusedSelection);     // light text: 30 %
    const RowColours darkGrey = DeriveRowColours(grey127, RGB(255, 255, 255), grey127);
    EXPECT_EQ(RGB(51, 51, 51), darkGrey.separator);               // dark window: 20 %
    EXPECT_EQ(RGB(128, 128, 128), darkGrey.secondary);            // dark text: 50 %
    EXPECT_EQ(grey127, darkGrey.unfocusedSelection);              // dark text: itself
    EXPECT_EQ(grey127, darkGrey.text);
    EXPECT_EQ(RGB(255, 255, 255), darkGrey.highlightText);
    EXPECT_EQ(grey127, darkGrey.back);
}

TEST(Hls, KeepsHueAndSaturationWhenTheLightnessChanges) {
    const COLORREF blue = RGB(52, 120, 214);
    EXPECT_EQ(blue, FromHls(ToHls(blue)));
    const Hls lighter = ToHls(WithLightness(blue, 0.85));
    EXPECT_NEAR(ToHls(blue).hue, lighter.hue, 0.01);
    EXPECT_NEAR(0.85, lighter.lightness, 0.01);
}

struct LayoutCase {
    int width;
    bool detailed;
    bool size;
    bool date;
};

class LayoutTable : public testing::TestWithParam<LayoutCase> {};

// The size text is 40 pixels wide and the date 70: the size needs 22 + 53 + 6 + 40 + 2 = 123
// pixels, the date 30 + 60 + 6 + 70 + 10 = 176.
TEST_P(LayoutTable, DropsTheSizeAndTheDateBeforeSqueezingTheTexts) {
    const LayoutCase& c = GetParam();
    RowLayoutInput input;
    input.bounds = RECT{0, 10, c.width, 46};
    input.textHeight = 16;
    input.detailed = c.detailed;
    input.sizeWidth = 40;
    input.dateWidth = 70;
    const RowLayout layout = LayoutRow(input);
    EXPECT_EQ(c.size, layout.showSize) << c.width;
    EXPECT_EQ(c.date, layout.showDate) << c.width;
    EXPECT_EQ(c.detailed, layout.showLine2);
    if (layout.showSize) {
        EXPECT_GE(layout.name.right - layout.name.left, kMinNameWidth);
    }
    if (layout.showDate) {
        EXPECT_GE(layout.location.right - layout.location.left, kMinLocationWidth);
    }
    EXPECT_EQ(20, layout.highlight.left);
    EXPECT_EQ(45, layout.highlight.bottom);
    EXPECT_EQ(45, layout.separator.top);
    EXPECT_EQ(4, layout.icon.x);
    EXPECT_EQ(22, layout.name.left);
    EXPECT_EQ(11, layout.name.top);
}

INSTANTIATE_TEST_SUITE_P(Widths, LayoutTable,
                         testing::Values(LayoutCase{400, true, true, true}, LayoutCase{176, true, true, true},
                                         LayoutCase{175, true, true, false}, LayoutCase{123, false, true, false},
                                         LayoutCase{122, false, false, false}, LayoutCase{60, true, false, false}));

// Every rectangle of a row that is not at the list's left edge (x = 5), with room for all texts:
// the size 40 and the date 70 pixels wide.
TEST(RowLayout, PlacesEachPartFromTheRowsEdges) {
    RowLayoutInput input;
    input.bounds = RECT{5, 10, 405, 46};
    input.textHeight = 16;
    input.detailed = true;
    input.sizeWidth = 40;
    input.dateWidth = 70;
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const RowLayout layout = LayoutRow(input);
    EXPECT_TRUE(same(layout.highlight, RECT{25, 10, 405, 45}));
    EXPECT_TRUE(same(layout.separator, RECT{25, 45, 405, 46}));
    EXPECT_EQ(9, layout.icon.x);
    EXPECT_EQ(10, layout.icon.y);
    EXPECT_TRUE(same(layout.name, RECT{27, 11, 405 - 2 - 40 - kTextGap, 27}));
    EXPECT_TRUE(same(layout.size, RECT{405 - 2 - 40, 11, 403, 27}));
    EXPECT_TRUE(same(layout.location, RECT{35, 28, 405 - 10 - 70 - kTextGap, 46}));
    EXPECT_TRUE(same(layout.date, RECT{405 - 10 - 70, 28, 395, 46}));

    input.detailed = false;
    input.sizeWidth = -1;  // a shortcut or the UpItem: no size
    const RowLayout basic = LayoutRow(input);
    EXPECT_FALSE(basic.showSize);
    EXPECT_FALSE(basic.showLine2);
    EXPECT_FALSE(basic.showDate);
    EXPECT_TRUE(same(basic.name, RECT{27, 11, 403, 27}));
}

// At 144 DPI every length but the text's is half as long again: the icon at 6, the highlight
// from 30, the name from 33; the size needs 33 + 80 + 9 + 40 + 3 = 165 pixels.
TEST(RowLayout, LengthsFollowTheDpi) {
    struct Case {
        int width;
        bool size;
    };
    for (const Case& c : {Case{165, true}, Case{164, false}}) {
        RowLayoutInput input;
        input.bounds = RECT{0, 0, c.width, 26};
        input.textHeight = 20;
        input.sizeWidth = 40;
        input.dpi = 144;
        input.iconSize = 24;
        const RowLayout layout = LayoutRow(input);
        EXPECT_EQ(c.size, layout.showSize) << c.width;
        EXPECT_EQ(6, layout.icon.x);
        EXPECT_EQ(30, layout.highlight.left);
        EXPECT_EQ(33, layout.name.left);
        EXPECT_EQ(c.width - 3, c.size ? layout.size.right : layout.name.right);
    }
}

struct HeightCase {
    int textHeight;
    bool detailed;
    int expected;
    int iconSize = 16;
};

class HeightTable : public testing::TestWithParam<HeightCase> {};

TEST_P(HeightTable, RowsFitTheirLines) {
    EXPECT_EQ(GetParam().expected, RowHeight(GetParam().textHeight, GetParam().detailed, GetParam().iconSize));
}

INSTANTIATE_TEST_SUITE_P(Heights, HeightTable,
                         testing::Values(HeightCase{12, false, 16}, HeightCase{13, false, 16}, HeightCase{14, false, 17}, HeightCase{16, false, 19},
                                         HeightCase{5, true, 16}, HeightCase{6, true, 16}, HeightCase{7, true, 18},
                                         HeightCase{16, true, 36},
                                         // A 24-pixel icon at 144 DPI with the font of that DPI.
                                         HeightCase{19, false, 24, 24}, HeightCase{21, false, 24, 24},
                                         HeightCase{22, false, 25, 24}, HeightCase{8, true, 24, 24},
                                         HeightCase{19, true, 42, 24}));

}  // namespace
}  // namespace QOR40Lib::Ui
