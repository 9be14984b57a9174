/*
 * Checks the size texts and status texts against two fixed formats, so the results do not depend
 * on the locale of the machine that runs them. Table-driven suites feed byte counts through both
 * size formats, and kinds of sets through ResultStatusText. Separate tests cover GroupedNumber
 * with other groupings, the selection text, and the text shown after items leave a set. Each
 * status case builds a ResultSet with the same time of 1234 ms, a total of 900 KB and the search
 * text "abc", so only kind, count and folderFound vary.
 */
#include "ResultStatus.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui {
namespace {

// Grouping is set to 3 here; the leading zero and the negative order keep the struct's defaults.
NumberFormat Format(const wchar_t* decimal, const wchar_t* thousand) {
    NumberFormat f;
    f.grouping = 3;
    f.decimal = decimal;
    f.thousand = thousand;
    return f;
}

// The two formats swap the decimal and thousand separators, so every expected text shows which
// separator went where.
const NumberFormat kEnglish = Format(L".", L",");
const NumberFormat kGerman = Format(L",", L".");

struct SizeCase {
    uint64_t bytes;
    // A pointer, so one format object serves many rows of the value table.
    const NumberFormat* format;
    const wchar_t* kilobytes;
    const wchar_t* adaptive;
};

class SizeTable : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeTable, KilobytesForRowsAndAdaptiveUnitsForTipsAndStatus) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(c.kilobytes, KilobyteText(c.bytes, *c.format));
    EXPECT_EQ(c.adaptive, AdaptiveSizeText(c.bytes, *c.format));
}

// The rows sit at the edges: 1023/1024 and 2047/2048 for the KB rounding, and 1,000,000/1,000,001
// and 1,000,000,000/1,000,000,001 where the adaptive unit changes. The last row shows a ten-digit
// KB count and a grouped GB value.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeTable,
    testing::Values(SizeCase{0, &kEnglish, L"0 KB", L"0 KB"},
                    SizeCase{1, &kEnglish, L"1 KB", L"1 KB"},
                    SizeCase{1023, &kEnglish, L"1 KB", L"1 KB"},
                    SizeCase{1024, &kEnglish, L"1 KB", L"1 KB"},
                    SizeCase{2047, &kEnglish, L"1 KB", L"1 KB"},
                    SizeCase{2048, &kEnglish, L"2 KB", L"2 KB"},
                    SizeCase{1000000, &kEnglish, L"976 KB", L"976 KB"},
                    SizeCase{1000001, &kEnglish, L"976 KB", L"0.95 MB"},
                    SizeCase{1500000, &kEnglish, L"1,464 KB", L"1.43 MB"},
                    SizeCase{1500000, &kGerman, L"1.464 KB", L"1,43 MB"},
                    SizeCase{1000000000, &kEnglish, L"976,562 KB", L"953.67 MB"},
                    SizeCase{1000000001, &kEnglish, L"976,562 KB", L"0.93 GB"},
                    SizeCase{2000000000, &kEnglish, L"1,953,125 KB", L"1.86 GB"},
                    SizeCase{2000000000, &kGerman, L"1.953.125 KB", L"1,86 GB"},
                    SizeCase{5000000000000ULL, &kEnglish, L"4,882,812,500 KB", L"4,656.61 GB"}));

TEST(GroupedNumber, FollowsTheGivenFormat) {
    EXPECT_EQ(L"1,234,567", GroupedNumber(1234567, 0, kEnglish));
    EXPECT_EQ(L"1.234.567", GroupedNumber(1234567, 0, kGerman));
    EXPECT_EQ(L"1.234.567,50", GroupedNumber(1234567.5, 2, kGerman));
    NumberFormat indian = kEnglish;
    // Grouping 32 means one group of three and then groups of two, so 1234567 reads "12,34,567".
    indian.grouping = 32;
    EXPECT_EQ(L"12,34,567", GroupedNumber(1234567, 0, indian));
}

struct StatusCase {
    Search::SearchMode kind;
    size_t items;
    bool folderFound;
    const wchar_t* expected;
};

class StatusTable : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, ShowsCountTimeSizeAndWhatWasSearched) {
    const StatusCase& c = GetParam();
    Search::ResultSet set;
    set.kind = c.kind;
    // 1234 ms is printed as 1.23 seconds, and a totalSize of 900 KB is under the MB limit, so it
    // shows as "900 KB".
    set.elapsed = 1234;
    set.totalSize = 900;
    set.text = L"abc";
    set.folderFound = c.folderFound;
    // The items only give the set its count; the expected texts show that the size part still
    // reads the 900 set above.
    for (size_t i = 0; i < c.items; ++i)
        set.Add(Search::ResultItem{set.CopyText(L"x"), set.CopyText(L"C:\\"), 1, 0, 0, 0, 1, Search::ItemFile});
    EXPECT_EQ(c.expected, ResultStatusText(set, L"我的文档\\x", kEnglish));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatusTable,
    testing::Values(StatusCase{Search::ModeCustom, 2, false, L"找到 2 项目,用时1.23秒 (900 KB).  搜索 abc"},
                    StatusCase{Search::ModeCustom, 1234, false, L"找到 1,234 项目,用时1.23秒 (900 KB).  搜索 abc"},
                    StatusCase{Search::ModeShowAll, 2, false, L"找到 2 项目,用时1.23秒 (900 KB).  显示 全部"},
                    StatusCase{Search::ModeMusic, 1, false, L"找到 1 项目,用时1.23秒 (900 KB).  显示 音乐"},
                    StatusCase{Search::ModeVideo, 1, false, L"找到 1 项目,用时1.23秒 (900 KB).  显示 视频"},
                    StatusCase{Search::ModePictures, 1, false, L"找到 1 项目,用时1.23秒 (900 KB).  显示 图片"},
                    StatusCase{Search::ModePrograms, 2, false, L"找到 2 项目,用时1.23秒. 显示 程序"},
                    StatusCase{Search::ModeDownloads, 2, false, L"找到 2 项目,用时1.23秒. 显示 下载"},
                    StatusCase{Search::ModeDocuments, 2, false, L"找到 2 项目,用时1.23秒 (900 KB).  显示 文档"},
                    StatusCase{Search::ModeCustom, 0, false, L"找到 0 项目,用时 1.23秒."},
                    StatusCase{Search::ModeFolderBrowse, 2, true, L"2 项目 找到 (900 KB).  显示 我的文档\\x"},
                    StatusCase{Search::ModeFolderBrowse, 0, true, L"0 项目 找到. 显示 我的文档\\x"},
                    StatusCase{Search::ModeFolderBrowse, 0, false, L"找到 0 项目,用时 1.23秒."}));

TEST(SelectionStatus, CountsAndAddsUpTheSelectedItems) {
    EXPECT_EQ(L"2 项目已选定 (3 KB)。", SelectionStatusText(2, 3, kEnglish));
    EXPECT_EQ(L"12,345 项目已选定 (1.43 MB)。", SelectionStatusText(12345, 1465, kEnglish));
    EXPECT_EQ(L"12.345 项目已选定 (1,43 MB)。", SelectionStatusText(12345, 1465, kGerman));
}

// Items deleted by the user leave the shown set; the status then tells what is left, without
// the search time that no longer describes it.
TEST(ChangedSetStatus, ASetWithItemsTakenOutShowsWhatIsLeft) {
    struct Case {
        Search::SearchMode kind;
        const wchar_t* expected;
    };
    // Programs again get no size part, and a folder browse shows the location text passed to
    // ChangedSetStatusText, not the search text.
    for (const Case& c : {Case{Search::ModeCustom, L"2 项目 找到 (2 KB).  搜索 abc"},
                          Case{Search::ModeMusic, L"2 项目 找到 (2 KB).  显示 音乐"},
                          Case{Search::ModePrograms, L"2 项目 找到. 显示 程序"},
                          Case{Search::ModeFolderBrowse, L"2 项目 找到 (2 KB).  显示 C:\\x"}}) {
        Search::ResultSet set;
        set.kind = c.kind;
        set.elapsed = 1234;
        set.text = L"abc";
        set.folderFound = true;
        for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
            set.Add(Search::ResultItem{set.CopyText(name), set.CopyText(L"C:\\"), 1, 0, 0, 0, 1, Search::ItemFile});
        // Removing indices 0 and 2 leaves "b" and "d" in order; totalSize is then set by hand to 2
        // KB, which the expected texts show as "(2 KB)".
        set.Remove({0, 2});
        set.totalSize = 2;
        ASSERT_EQ(set.Count(), 2u);
        EXPECT_STREQ(set.At(0)->name, L"b");
        EXPECT_STREQ(set.At(1)->name, L"d");
        EXPECT_EQ(ChangedSetStatusText(set, L"C:\\x", kEnglish), c.expected);
        // Removing the two remaining items by their new indices 0 and 1 empties the set.
        set.Remove({0, 1});
        EXPECT_EQ(set.Count(), 0u);
    }
}

}  // namespace
}  // namespace QOR40Lib::Ui
