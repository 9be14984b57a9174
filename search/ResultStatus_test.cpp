/*
 * Checks the status texts and size formats against fixed cases: ResultStatusText for each search
 * kind with and without items, ChangedSetStatusText after items are removed, and the KB, MB and GB
 * texts. Expected numbers are built from the user's own decimal and thousands separators, so the
 * tests hold under any locale.
 */
#include "ResultStatus.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Search {
namespace {

// Reads one string of the user's default locale into a 16-unit buffer; the zero fill gives an
// empty string if the call fails.
std::wstring Locale(LCTYPE type) {
    wchar_t buffer[16] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
    return buffer;
}

// Worked values: 1,000,001 bytes is 1,000,001 / 1,048,576 = 0.9537 MB, shown as 0.95;
// 1,000,000,000 bytes stays MB at 953.67 because that bound is inclusive; 2,000,000,000 /
// 1,073,741,824 = 1.86 GB.
TEST(ResultStatus, SizesInKilobytesMegabytesAndGigabytes) {
    const std::wstring dec = Locale(LOCALE_SDECIMAL);
    EXPECT_EQ(L"1 KB", KilobyteText(1024)) << "a file of 1 to 1023 bytes is stored as 1 KB";
    EXPECT_EQ(L"0 KB", KilobyteText(0));
    EXPECT_EQ(L"976 KB", AdaptiveSizeText(1000000));
    EXPECT_EQ(L"0" + dec + L"95 MB", AdaptiveSizeText(1000001));
    EXPECT_EQ(L"1" + dec + L"43 MB", AdaptiveSizeText(1500000));
    EXPECT_EQ(L"953" + dec + L"67 MB", AdaptiveSizeText(1000000000));
    EXPECT_EQ(L"1" + dec + L"86 GB", AdaptiveSizeText(2000000000));
    const std::wstring sep = Locale(LOCALE_STHOUSAND);
    EXPECT_EQ(L"1" + sep + L"234" + sep + L"567", GroupedNumber(1234567, 0));
}

struct KilobyteCase {
    uint64_t bytes;
    const wchar_t* expected;
};

class KilobyteTable : public testing::TestWithParam<KilobyteCase> {};

// Every size here is below 1,000,000 bytes, so AdaptiveSizeText must give the same KB text; 2047
// bytes still shows 1 KB since only the first kilobyte is rounded up.
TEST_P(KilobyteTable, CountsAnyPartOfTheFirstKilobyteAsOne) {
    EXPECT_EQ(GetParam().expected, KilobyteText(GetParam().bytes));
    EXPECT_EQ(GetParam().expected, AdaptiveSizeText(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Sizes, KilobyteTable,
                         testing::Values(KilobyteCase{0, L"0 KB"}, KilobyteCase{1, L"1 KB"}, KilobyteCase{1023, L"1 KB"},
                                         KilobyteCase{1024, L"1 KB"}, KilobyteCase{1025, L"1 KB"},
                                         KilobyteCase{2047, L"1 KB"}, KilobyteCase{2048, L"2 KB"}));

struct StatusCase {
    SearchMode kind;
    size_t items;
    bool folderFound;
    const wchar_t* expected;
};

class StatusTable : public testing::TestWithParam<StatusCase> {};

// elapsed 1234 appears as 1.23 seconds and totalSize 3 as "3 KB"; each added item is one file of
// size 1.
TEST_P(StatusTable, ShowsCountTimeSizeAndWhatWasSearched) {
    const StatusCase& c = GetParam();
    ResultSet set;
    set.kind = c.kind;
    set.elapsed = 1234;
    set.totalSize = 3;
    set.text = L"abc";
    set.folderFound = c.folderFound;
    for (size_t i = 0; i < c.items; ++i)
        set.Add(ResultItem{set.CopyText(L"x"), set.CopyText(L"C:\\"), 1, 0, 0, 0, 1, ItemFile});
    EXPECT_EQ(c.expected, ResultStatusText(set, L"C:\\x"));
}

// A folder browse whose folder was not found falls back to the zero-items search form with the
// time, while a found folder with no items keeps the browse form without a size part.
INSTANTIATE_TEST_SUITE_P(
    ResultStatus, StatusTable,
    testing::Values(StatusCase{ModeCustom, 2, false, L"找到 2 项目,用时1.23秒 (3 KB).  搜索 abc"},
                    StatusCase{ModeShowAll, 2, false, L"找到 2 项目,用时1.23秒 (3 KB).  显示 全部"},
                    StatusCase{ModeMusic, 1, false, L"找到 1 项目,用时1.23秒 (3 KB).  显示 音乐"},
                    StatusCase{ModePrograms, 2, false, L"找到 2 项目,用时1.23秒. 显示 程序"},
                    StatusCase{ModeDownloads, 2, false, L"找到 2 项目,用时1.23秒. 显示 下载"},
                    StatusCase{ModeDocuments, 2, false, L"找到 2 项目,用时1.23秒 (3 KB).  显示 文档"},
                    StatusCase{ModeCustom, 0, false, L"找到 0 项目,用时 1.23秒."},
                    StatusCase{ModeFolderBrowse, 2, true, L"2 项目 找到 (3 KB).  显示 C:\\x"},
                    StatusCase{ModeFolderBrowse, 0, true, L"0 项目 找到. 显示 C:\\x"},
                    StatusCase{ModeFolderBrowse, 0, false, L"找到 0 项目,用时 1.23秒."}));

// Items deleted by the user leave the shown set; the status then tells what is left, without
// the search time that no longer describes it.
TEST(ResultStatus, ASetWithItemsTakenOutShowsWhatIsLeft) {
    struct Case {
        SearchMode kind;
        const wchar_t* expected;
    };
    for (const Case& c : {Case{ModeCustom, L"2 项目 找到 (2 KB).  搜索 abc"}, Case{ModeMusic, L"2 项目 找到 (2 KB).  显示 音乐"},
                          Case{ModePrograms, L"2 项目 找到. 显示 程序"},
                          Case{ModeFolderBrowse, L"2 项目 找到 (2 KB).  显示 C:\\x"}}) {
        ResultSet set;
        set.kind = c.kind;
        set.elapsed = 1234;
        set.text = L"abc";
        set.folderFound = true;
        for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
            set.Add(ResultItem{set.CopyText(name), set.CopyText(L"C:\\"), 1, 0, 0, 0, 1, ItemFile});
        // Removing indices 0 and 2 of a, b, c, d must leave b and d in that order; totalSize is
        // then set to 2 so the expected "(2 KB)" follows. The second Remove empties the set.
        set.Remove({0, 2});
        set.totalSize = 2;
        ASSERT_EQ(set.Count(), 2u);
        EXPECT_STREQ(set.At(0)->name, L"b");
        EXPECT_STREQ(set.At(1)->name, L"d");
        EXPECT_EQ(ChangedSetStatusText(set, L"C:\\x"), c.expected);
        set.Remove({0, 1});
        EXPECT_EQ(set.Count(), 0u);
    }
}

}  // namespace
}  // namespace QOR40Lib::Search
