// The main window's window-free rules: modes, sort refusals and header, word deletion, geometry.
#include "ViewModes.h"
#include "WindowGeometry.h"
#include "WordDeletion.h"

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::Ui {
namespace {

TEST(ViewModes, SavedModeOutsideOneToEightStartsInSearch) {
    for (int stored : {0, 9, -1, 100}) EXPECT_EQ(ValidViewMode(stored), ModeSearch) << stored;
    for (int stored = 1; stored <= 8; ++stored) EXPECT_EQ(ValidViewMode(stored), stored);
}

TEST(ViewModes, CtrlTabWalksTheToolbarOrderAndWraps) {
    EXPECT_EQ(NextViewMode(ModeShowAll, false), ModeSearch);
    EXPECT_EQ(NextViewMode(ModeSearch, true), ModeShowAll);
    ViewMode mode = ModeSearch;
    const ViewMode expected[] = {ModeMusic, ModeVideo, ModePictures, ModePrograms, ModeDocuments, ModeDownloads,
                                 ModeShowAll, ModeSearch};
    for (ViewMode next : expected) {
        mode = NextViewMode(mode, false);
        EXPECT_EQ(mode, next);
    }
}

TEST(ViewModes, CommandsMapToModesAndSearchModes) {
    struct Case {
        UINT command;
        ViewMode mode;
        Search::SearchMode searchMode;
    };
    const Case cases[] = {
        {172, ModeSearch, Search::ModeCustom},     {173, ModeMusic, Search::ModeMusic},
        {174, ModeVideo, Search::ModeVideo},       {175, ModePictures, Search::ModePictures},
        {176, ModePrograms, Search::ModePrograms}, {177, ModeDocuments, Search::ModeDocuments},
        {178, ModeDownloads, Search::ModeDownloads}, {171, ModeShowAll, Search::ModeShowAll},
    };
    for (const Case& c : cases) {
        const ViewModeInfo* info = ViewModeOfCommand(c.command);
        ASSERT_NE(info, nullptr) << c.command;
        EXPECT_EQ(info->mode, c.mode);
        EXPECT_EQ(info->searchMode, c.searchMode);
    }
    EXPECT_EQ(ViewModeOfCommand(170), nullptr);
    EXPECT_EQ(ViewModeOfCommand(179), nullptr);
}

TEST(SortRules, RankIsRefusedForFolderBrowseAndShowAllOnly) {
    const SortRefusal* folder = RefuseSort(Search::SortRank, Search::ModeFolderBrowse);
    ASSERT_NE(folder, nullptr);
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

TEST(SortRules, HeaderNamesTheOrderOnlyWhileItemsAreShown) {
    EXPECT_EQ(ResultsHeaderText(Search::SortModified, true), L"排列 按修改时间");
    EXPECT_EQ(ResultsHeaderText(Search::SortRandom, true), L"排列 按随机顺序");
    EXPECT_EQ(ResultsHeaderText(Search::SortRank, false), L"搜索结果");
    for (UINT id : {198u, 200u, 201u, 202u, 203u, 204u, 205u, 220u}) EXPECT_TRUE(IsSortCommand(id)) << id;
    for (UINT id : {199u, 206u, 216u, 0u}) EXPECT_FALSE(IsSortCommand(id)) << id;
}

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
    EXPECT_EQ(text.substr(0, from) + text.substr(c.caret), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordDeletionTest,
                         testing::Values(WordCase{L"one two  ", 9, L"one "},  // the word and both spaces
                                         WordCase{L"abc.d", 5, L"abc."},      // only the letter after the stop
                                         WordCase{L"x y", 3, L"x "},          // the stopping space stays
                                         WordCase{L"word", 4, L""},           // up to the start
                                         WordCase{L"ab  ", 4, L""},           // spaces and the word
                                         WordCase{L"a.b c", 3, L"a. c"},      // caret inside the text
                                         WordCase{L"", 0, L""}));

TEST(WindowGeometry, SplitterKeepsFortyPixelsOfListAndAboutEightyOfPanel) {
    EXPECT_EQ(ResultsWidth(0.0, 800), 40);
    EXPECT_DOUBLE_EQ(BoundResultsPercent(0.0, 800, true), 5.0);
    const double highest = BoundResultsPercent(100.0, 800, true);
    EXPECT_DOUBLE_EQ(highest, 90.0);
    EXPECT_EQ(800 - ResultsWidth(highest, 800), 80);
    EXPECT_DOUBLE_EQ(BoundResultsPercent(65.0, 800, true), 65.0);
}

TEST(WindowGeometry, MinimisedWidthLeavesThePercentage) {
    EXPECT_DOUBLE_EQ(BoundResultsPercent(65.0, 0, true), 65.0);
    EXPECT_EQ(ResultsWidth(65.0, 0), 0);
}

TEST(WindowGeometry, RectangleOfAGoneMonitorIsMovedOntoTheWorkArea) {
    const RECT work{0, 0, 1280, 1000};
    const RECT gone = FitRectToWorkArea(RECT{2000, 300, 2600, 740}, work);
    EXPECT_EQ(gone.left, 680);
    EXPECT_EQ(gone.right, 1280);
    EXPECT_EQ(gone.top, 300);
    const RECT big = FitRectToWorkArea(RECT{-50, -20, 1500, 1200}, work);
    EXPECT_EQ(big.left, 0);
    EXPECT_EQ(big.top, 0);
    EXPECT_EQ(big.right, 1280);
    EXPECT_EQ(big.bottom, 1000);
}

}  // namespace
}  // namespace QOR40Lib::Ui
