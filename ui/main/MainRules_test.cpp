// The main window's window-free rules: modes, sort refusals and header, word deletion, geometry.
#include "ViewModes.h"
#include "WindowGeometry.h"
#include "WordDeletion.h"

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::Ui {
namespace {

TEST(ViewModes, SavedModeOutsideOneToEightStartsInSearch) {
    // Stored modes 1 to 8 are kept as they are; 0, 9, negative and large values all fall back to
    // the search mode.
    for (int stored : {0, 9, -1, 100}) EXPECT_EQ(ValidViewMode(stored), ModeSearch) << stored;
    for (int stored = 1; stored <= 8; ++stored) EXPECT_EQ(ValidViewMode(stored), stored);
}

TEST(ViewModes, CtrlTabWalksTheToolbarOrderAndWraps) {
    // The walk wraps at both ends: forward from show-all reaches search, and backward from search
    // reaches show-all.
    EXPECT_EQ(NextViewMode(ModeShowAll, false), ModeSearch);
    EXPECT_EQ(NextViewMode(ModeSearch, true), ModeShowAll);
    ViewMode mode = ModeSearch;
    // The forward order is search, music, video, pictures, programs, documents, downloads,
    // show-all, and eight steps bring the mode back to search.
    const ViewMode expected[] = {ModeMusic, ModeVideo, ModePictures, ModePrograms, ModeDocuments, ModeDownloads,
                                 ModeShowAll, ModeSearch};
    for (ViewMode next : expected) {
        mode = NextViewMode(mode, false);
        EXPECT_EQ(mode, next);
    }
}

TEST(ViewModes, CtrlShiftTabWalksTheToolbarOrderBackwards) {
    ViewMode mode = ModeShowAll;
    // Eight backward steps from show-all visit the same modes in reverse and end on show-all
    // again.
    const ViewMode expected[] = {ModeDownloads, ModeDocuments, ModePrograms, ModePictures, ModeVideo, ModeMusic,
                                 ModeSearch, ModeShowAll};
    for (ViewMode previous : expected) {
        mode = NextViewMode(mode, true);
        EXPECT_EQ(mode, previous);
    }
}

// Commands 171 to 178 each map to one mode; show-all has the lowest command, 171, although it is
// last in the walking order.
TEST(ViewModes, CommandsMapToModesSearchModesAndTheirToolbarTexts) {
    struct Case {
        UINT command;
        ViewMode mode;
        Search::SearchMode searchMode;
        const wchar_t* tooltip;
        // A null caption means the button shows only its picture, and its text appears as the
        // tooltip.
        const wchar_t* caption;  // null: the button has none
        bool keepsPosition;
    };
    const Case cases[] = {
        {172, ModeSearch, Search::ModeCustom, L"搜索一个文件和文件夹", nullptr, false},
        {173, ModeMusic, Search::ModeMusic, L"浏览音乐文件", L"音乐", true},
        {174, ModeVideo, Search::ModeVideo, L"浏览视频文件", L"视频", true},
        {175, ModePictures, Search::ModePictures, L"浏览图片", nullptr, true},
        {176, ModePrograms, Search::ModePrograms, L"浏览程序", L"程序", true},
        {177, ModeDocuments, Search::ModeDocuments, L"浏览文档", nullptr, true},
        {178, ModeDownloads, Search::ModeDownloads, L"浏览下载的文件", L"下载", true},
        {171, ModeShowAll, Search::ModeShowAll, L"浏览所有文件和文件夹", L"全部显示", false},
    };
    for (const Case& c : cases) {
        const ViewModeInfo* info = ViewModeOfCommand(c.command);
        ASSERT_NE(info, nullptr) << c.command;
        EXPECT_EQ(info->mode, c.mode);
        EXPECT_EQ(info->searchMode, c.searchMode);
        EXPECT_STREQ(info->tooltip, c.tooltip) << c.command;
        if (c.caption) {
            EXPECT_STREQ(info->caption, c.caption) << c.command;
        } else {
            EXPECT_EQ(info->caption, nullptr) << c.command;
        }
        // The lookup by mode must return the very same table entry as the lookup by command, not a
        // copy.
        EXPECT_EQ(&ViewModeOf(c.mode), info);
        // Only search and show-all do not keep the list position; every browse mode keeps it.
        EXPECT_EQ(KeepsListPosition(c.mode), c.keepsPosition) << c.command;
    }
    // Commands just outside the range, 170 and 179, have no mode.
    EXPECT_EQ(ViewModeOfCommand(170), nullptr);
    EXPECT_EQ(ViewModeOfCommand(179), nullptr);
}

// Rank sorting is refused in folder browse and show-all only; every other sort order is accepted
// in those modes, and rank is accepted elsewhere.
TEST(SortRules, RankIsRefusedForFolderBrowseAndShowAllOnly) {
    const SortRefusal* folder = RefuseSort(Search::SortRank, Search::ModeFolderBrowse);
    ASSERT_NE(folder, nullptr);
    // Each refusal carries its own message text and caption, so the two refused modes give
    // different texts.
    EXPECT_STREQ(folder->text, L"等级不可用于文件夹浏览。\r\n请尝试一个不同的排列类型。");
    EXPECT_STREQ(folder->caption, L"等级不可用");
    const SortRefusal* all = RefuseSort(Search::SortRank, Search::ModeShowAll);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->text, L"等级不可用于显示所有搜索。\r\n请尝试一个不同的排列类型。");
    EXPECT_EQ(RefuseSort(Search::SortRank, Search::ModeCustom), nullptr);
    EXPECT_EQ(RefuseSort(Search::SortRank, Search::ModeMusic), nullptr);
    EXPECT_EQ(RefuseSort(Search::SortName, Search::ModeShowAll), nullptr);
    EXPECT_EQ(RefuseSort(Search::SortModified, Search::ModeFolderBrowse), nullptr);
}

// With items shown, the header names the sort order; with none, the plain results caption is shown
// whatever the order.
TEST(SortRules, HeaderNamesTheOrderOnlyWhileItemsAreShown) {
    EXPECT_EQ(ResultsHeaderText(Search::SortModified, true), L"排列 按修改时间");
    EXPECT_EQ(ResultsHeaderText(Search::SortRandom, true), L"排列 按随机顺序");
    EXPECT_EQ(ResultsHeaderText(Search::SortRank, false), L"搜索结果");
    const struct {
        int16_t order;
        const wchar_t* header;
    } names[] = {{204, L"排列 按等级"},     {198, L"排列 按名称"},     {200, L"排列 按位置"},
                 {201, L"排列 按大小"},     {202, L"排列 按最新时间"}, {203, L"排列 按创建时间"},
                 {220, L"排列 按修改时间"}, {205, L"排列 按类型"}};
    // The sort orders are the same numbers as their menu commands: 198, 200 to 205 and 220.
    for (const auto& n : names) EXPECT_EQ(ResultsHeaderText(n.order, true), n.header) << n.order;
    for (UINT id : {198u, 200u, 201u, 202u, 203u, 204u, 205u, 220u}) EXPECT_TRUE(IsSortCommand(id)) << id;
    // The gaps 199 and 206, neighbours 197, 216, 219 and 221, and the extremes 0 and 0xFFFFFFFF
    // are not sort commands.
    for (UINT id : {197u, 199u, 206u, 216u, 219u, 221u, 0u, 0xFFFFFFFFu}) EXPECT_FALSE(IsSortCommand(id)) << id;
}

// One deletion case: the text, the caret as an index into it, and the text expected once the word
// before the caret is removed.
struct WordCase {
    const wchar_t* text;
    size_t caret;
    const wchar_t* after;
};

class WordDeletionTest : public testing::TestWithParam<WordCase> {};

TEST_P(WordDeletionTest, DeletesTheWordBeforeTheCaret) {
    const WordCase& c = GetParam();
    const std::wstring text = c.text;
    const size_t from = WordDeletionStart(text, c.caret);
    // Only the returned start is checked: the range from it up to the caret is cut out, so "one
    // two  " with caret 9 needs start 4 to leave "one ".
    EXPECT_EQ(text.substr(0, from) + text.substr(c.caret), c.after);
}

// Read back from the caret, the cases take up to three runs in turn: spaces, then full stops, then
// other characters; whatever ends the last run stays, as in "a.b.." with caret 5, where "b.." goes
// and "a." stays.
INSTANTIATE_TEST_SUITE_P(Cases, WordDeletionTest,
                         testing::Values(WordCase{L"one two  ", 9, L"one "},  // the word and both spaces
                                         WordCase{L"abc.d", 5, L"abc."},      // only the letter after the stop
                                         WordCase{L"x y", 3, L"x "},          // the stopping space stays
                                         WordCase{L"word", 4, L""},           // up to the start
                                         WordCase{L"ab  ", 4, L""},           // spaces and the word
                                         WordCase{L"a.b c", 3, L"a. c"},      // caret inside the text
                                         WordCase{L"", 0, L""},
                                         WordCase{L" ab", 3, L" "},          // a space at the start stays
                                         WordCase{L".ab", 3, L"."},          // so does punctuation before a word
                                         WordCase{L"ab.", 3, L""},           // punctuation after the word is taken
                                         WordCase{L"a.b.", 4, L"a."},        // the second full stop ends it
                                         WordCase{L"a..b", 4, L"a.."},
                                         WordCase{L"..", 2, L""},            // punctuation alone is taken
                                         WordCase{L"x  ", 3, L""},
                                         WordCase{L"   ", 3, L""},           // spaces alone are taken
                                         WordCase{L"a b ", 4, L"a "},
                                         WordCase{L"a", 1, L""},
                                         WordCase{L" ", 1, L""},
                                         WordCase{L" a", 1, L"a"},           // the caret after the first space
                                         WordCase{L"ab cd", 2, L" cd"},
                                         WordCase{L"a.b..", 5, L"a."},       // full stops before the word are taken
                                         WordCase{L"x .", 3, L"x "}));       // a space after punctuation stops

TEST(WindowGeometry, SplitterKeepsFortyPixelsOfListAndAboutEightyOfPanel) {
    // Even at zero percent the results list keeps 40 pixels of an 800-pixel width.
    EXPECT_EQ(ResultsWidth(0.0, 800), 40);
    // 40 pixels of 800 is 5 percent, the lowest allowed.
    EXPECT_DOUBLE_EQ(BoundResultsPercent(0.0, 800, true), 5.0);
    const double highest = BoundResultsPercent(100.0, 800, true);
    EXPECT_DOUBLE_EQ(highest, 90.0);
    // The highest allowed, 90 percent, is 720 pixels, which leaves 80 of the 800 for the side
    // panel.
    EXPECT_EQ(800 - ResultsWidth(highest, 800), 80);
    EXPECT_DOUBLE_EQ(BoundResultsPercent(65.0, 800, true), 65.0);
}

TEST(WindowGeometry, SplitterBoundsAtTheirEdges) {
    struct Case {
        double percent;
        int width;
        bool upper;
        double bounded;
    };
    const Case cases[] = {
        {5.0, 800, true, 5.0},       // the lower bound itself
        {4.9, 800, true, 5.0},       // below it
        {5.1, 800, true, 5.1},
        {90.0, 800, true, 90.0},     // the upper bound itself: 100 - 5 - 5
        {90.1, 800, true, 90.0},
        {89.9, 800, true, 89.9},
        {100.0, 800, false, 100.0},  // the list's own width has no upper bound
        {1.0, 800, false, 5.0},
        // 4000 / 1500 is 2.67: the upper bound takes it whole and its floor
        {99.0, 1500, true, 100.0 - 4000.0 / 1500 - 2},
        {0.0, 1500, true, 4000.0 / 1500},
    };
    // At 800 pixels, 4000 / 800 gives 5, so the bounds are 5 and 90; at 1500 the lower bound is
    // about 2.67 (40 pixels) and the upper about 95.33. Without the upper bound, 100 stays and 1
    // still rises to 5.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BoundResultsPercent(c.percent, c.width, c.upper), c.bounded) << c.percent << " " << c.width;
    // 65 percent of 801 is 520.65, and the width is 520, so it is cut down, not rounded.
    EXPECT_EQ(ResultsWidth(65.0, 801), 520);
    EXPECT_EQ(ResultsWidth(65.0, 1000), 650);
}

TEST(WindowGeometry, MinimisedWidthLeavesThePercentage) {
    // With a width of zero the percentage passes through unchanged and the list width is zero.
    EXPECT_DOUBLE_EQ(BoundResultsPercent(65.0, 0, true), 65.0);
    EXPECT_EQ(ResultsWidth(65.0, 0), 0);
}

TEST(WindowGeometry, RectangleOfAGoneMonitorIsMovedOntoTheWorkArea) {
    const RECT work{0, 0, 1280, 1000};
    // The 600-pixel-wide rectangle at x 2000 lies past the right edge, so it moves left to end at
    // 1280; its top of 300 already lies inside and stays.
    const RECT gone = FitRectToWorkArea(RECT{2000, 300, 2600, 740}, work);
    EXPECT_EQ(gone.left, 680);
    EXPECT_EQ(gone.right, 1280);
    EXPECT_EQ(gone.top, 300);
    const struct {
        RECT rect;
        RECT fitted;
    } cases[] = {
        {{100, 100, 700, 500}, {100, 100, 700, 500}},        // inside: unchanged
        {{0, 0, 1280, 1000}, {0, 0, 1280, 1000}},            // exactly the work area
        {{681, 100, 1281, 500}, {680, 100, 1280, 500}},      // one pixel past the right edge
        {{100, 561, 700, 1001}, {100, 560, 700, 1000}},      // one past the bottom
        {{-1, 100, 599, 500}, {0, 100, 600, 500}},           // one past the left edge
        {{100, -1, 700, 439}, {100, 0, 700, 440}},           // one past the top
        {{100, 100, 1381, 500}, {0, 100, 1280, 500}},        // too wide: shrunk, then moved left
        {{100, 100, 700, 1101}, {100, 0, 700, 1000}},        // too high: shrunk, then moved up
    };
    for (const auto& c : cases) {
        const RECT fitted = FitRectToWorkArea(c.rect, work);
        EXPECT_EQ(fitted.left, c.fitted.left) << c.rect.left << "," << c.rect.top;
        EXPECT_EQ(fitted.top, c.fitted.top) << c.rect.left << "," << c.rect.top;
        EXPECT_EQ(fitted.right, c.fitted.right) << c.rect.left << "," << c.rect.top;
        EXPECT_EQ(fitted.bottom, c.fitted.bottom) << c.rect.left << "," << c.rect.top;
    }
    // A second monitor's work area, away from the origin.
    const RECT second{1280, 40, 2560, 1024};
    // The rectangle is 1600 wide, wider than the 1280 of the second area, so it shrinks to 1280
    // and moves to x 1280; its top moves down to 40 and its height of 400 is kept, which gives a
    // bottom of 440.
    const RECT onSecond = FitRectToWorkArea(RECT{0, 0, 1600, 400}, second);
    EXPECT_EQ(onSecond.left, 1280);
    EXPECT_EQ(onSecond.top, 40);
    EXPECT_EQ(onSecond.right, 2560);
    EXPECT_EQ(onSecond.bottom, 440);
    // A height of 2000 does not fit the 984 available, so the rectangle takes the area's full
    // height, 40 to 1024.
    const RECT tall = FitRectToWorkArea(RECT{1300, 0, 1900, 2000}, second);
    EXPECT_EQ(tall.top, 40);
    EXPECT_EQ(tall.bottom, 1024);
    // Too large in both directions, the rectangle becomes exactly the work area.
    const RECT big = FitRectToWorkArea(RECT{-50, -20, 1500, 1200}, work);
    EXPECT_EQ(big.left, 0);
    EXPECT_EQ(big.top, 0);
    EXPECT_EQ(big.right, 1280);
    EXPECT_EQ(big.bottom, 1000);
}

}  // namespace
}  // namespace QOR40Lib::Ui
