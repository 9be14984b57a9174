/*
 * Tests the age bands and the info and up-item tips against a fake environment with fixed answers.
 * AgeTable fixes now and subtracts each case's age, so the table reads as seconds of age against
 * the exact line. TipTable checks only how each kind of tip starts. The remaining tests check the
 * file tip's ending, the empty tip of a gone item, and the 1023-character cut of every tip kind.
 */
#include "ItemTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace QOR40Lib::Ui {
namespace {

struct AgeCase {
    int64_t age;
    const wchar_t* expected;
};

class AgeTable : public testing::TestWithParam<AgeCase> {};

// Streams the age so a failing case names itself.
TEST_P(AgeTable, SaysHowLongAgoTheFileChanged) {
    constexpr int64_t kNow = 1700000000;
    EXPECT_EQ(GetParam().expected, AgeLine(kNow, kNow - GetParam().age)) << GetParam().age;
}

INSTANTIATE_TEST_SUITE_P(
    Ages, AgeTable,
    testing::Values(AgeCase{0, L""}, AgeCase{-5, L""},
                    AgeCase{1, L"\r\n更新少于 1 分钟前"},
                    AgeCase{30, L"\r\n更新少于 1 分钟前"},
                    AgeCase{60, L"\r\n更新少于 1 分钟前"},
                    AgeCase{61, L"\r\n更新大约 1 分钟前"},
                    AgeCase{90, L"\r\n更新大约 1 分钟前"},
                    AgeCase{120, L"\r\n更新大约 1 分钟前"},
                    AgeCase{121, L"\r\n更新大约 2 分钟 前"},
                    AgeCase{3600, L"\r\n更新大约 60 分钟 前"},
                    AgeCase{3660, L"\r\n更新 1 小时 前"},
                    AgeCase{3960, L"\r\n更新 1 小时 6 分钟 前"},
                    AgeCase{5400, L"\r\n更新 1 小时 30 分钟 前"},
                    AgeCase{7170, L"\r\n更新 2 小时 前"},
                    AgeCase{7200, L"\r\n更新 2 小时 前"},
                    AgeCase{86400, L"\r\n更新 24 小时 前"},
                    AgeCase{86401, L"\r\n更新 1 天 以前"},
                    AgeCase{45 * 86400, L"\r\n更新 1 月 15 天 以前"},
                    AgeCase{60 * 86400, L"\r\n更新 2 月 以前"},
                    AgeCase{362 * 86400, L"\r\n更新 1 年 以前"},
                    AgeCase{400 * 86400, L"\r\n更新 1 年 1 月 10 天 以前"},
                    AgeCase{389 * 86400, L"\r\n更新 1 年 1 月 以前"},
                    AgeCase{392 * 86400, L"\r\n更新 1 年 1 月 以前"},
                    // Hours: minutes of a not whole hour are shown above 5, and above 55 they
                    // round the hour up.
                    AgeCase{3601, L"\r\n更新 1 小时 前"},
                    AgeCase{3900, L"\r\n更新 1 小时 前"},
                    AgeCase{6900, L"\r\n更新 1 小时 55 分钟 前"},
                    AgeCase{6960, L"\r\n更新 2 小时 前"},
                    AgeCase{86399, L"\r\n更新 24 小时 前"},
                    // Days in 30-day months and 360-day years: one, two and three units.
                    AgeCase{29 * 86400, L"\r\n更新 29 天 以前"},
                    AgeCase{30 * 86400, L"\r\n更新 1 月 以前"},
                    AgeCase{31 * 86400, L"\r\n更新 1 月 1 天 以前"},
                    AgeCase{34 * 86400, L"\r\n更新 1 月 4 天 以前"},   // without a year few days stay
                    AgeCase{56 * 86400, L"\r\n更新 1 月 26 天 以前"},  // ... and many do not round
                    AgeCase{359 * 86400, L"\r\n更新 11 月 29 天 以前"},
                    AgeCase{360 * 86400, L"\r\n更新 1 年 以前"},
                    AgeCase{385 * 86400, L"\r\n更新 1 年 25 天 以前"},
                    AgeCase{386 * 86400, L"\r\n更新 1 年 1 月 以前"},     // 26 days round the month up
                    AgeCase{394 * 86400, L"\r\n更新 1 年 1 月 以前"},     // 4 days are dropped
                    AgeCase{395 * 86400, L"\r\n更新 1 年 1 月 5 天 以前"},  // 5 days stay
                    AgeCase{716 * 86400, L"\r\n更新 1 年 12 月 以前"},
                    AgeCase{816 * 86400, L"\r\n更新 2 年 3 月 6 天 以前"}));

TEST(AgeLine, NothingForAnUnknownModifiedTime) { EXPECT_EQ(L"", AgeLine(1700000000, 0)); }

// Now is 90 seconds after the modified time the tests give files, so a file tip ends with the
// about-one-minute line. LocationText wraps paths in angle brackets so the expected text shows
// where the location came from.
class FakeEnvironment : public TipEnvironment {
public:
    int64_t Now() const override { return 1700000000 + 90; }
    std::wstring LocationText(std::wstring_view path) const override { return L"<" + std::wstring(path) + L">"; }
    // Every path exists unless a test adds it to gone, keyed by the item's full path: the folder
    // and the name joined by a backslash.
    bool Exists(const std::wstring& path) const override { return gone.count(path) == 0; }
    bool IsRemovableOrCdRom(const std::wstring& root) const override { return root == L"E:\\"; }
    // 1,500,000 bytes free and 2,000,000,000 in total show as 1.43 MB and 1.86 GB.
    bool DiskSpace(const std::wstring&, uint64_t& available, uint64_t& total) const override {
        available = 1500000;
        total = 2000000000;
        return true;
    }
    const NumberFormat& Numbers() const override { return numbers; }

    std::set<std::wstring> gone;
    NumberFormat numbers;
};

struct TipCase {
    const wchar_t* name;
    const wchar_t* folder;
    Search::ItemKind kind;
    const wchar_t* expectedStart;
};

class TipTable : public testing::TestWithParam<TipCase> {};

TEST_P(TipTable, DescribesTheItemByItsKind) {
    FakeEnvironment env;
    const TipCase& c = GetParam();
    // 1465 is the size in KB and 1700000000 the modified time, as the file tip's ending bears out;
    // every kind shares them.
    const UserData::ItemRef item(c.name, c.folder, 1465, 1700000000, 1600000000, c.kind);
    // Position 0 means the tip starts with the expected text. The rest, such as the local date,
    // depends on the machine and is not compared.
    EXPECT_EQ(0u, InfoTipText(item, env).find(c.expectedStart)) << InfoTipText(item, env);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TipTable,
    testing::Values(TipCase{L"a.txt", L"C:\\docs", Search::ItemFile,
                            L"a.txt\r\n位置: <C:\\docs>\r\n修改时间: "},
                    TipCase{L"sub", L"C:\\docs", Search::ItemFolder, L"文件夹: sub\r\n位置: <C:\\docs>"},
                    TipCase{L"", L"E:\\", Search::ItemFolder, L"文件夹: <E:\\>"},
                    TipCase{L"", L"C:\\", Search::ItemFolder,
                            L"<C:\\>\r\n可用空间: 1.43 MB\r\n全部大小: 1.86 GB"}));

TEST(InfoTip, AFileTipEndsWithSizeAndAge) {
    FakeEnvironment env;
    const std::wstring tip =
        InfoTipText(UserData::ItemRef(L"a.txt", L"C:\\docs", 1465, 1700000000, 0, Search::ItemFile), env);
    // 1465 KB is 1,500,160 bytes, shown as 1.43 MB, and 90 seconds falls in the 61 to 120 band.
    const std::wstring end = L"\r\n大小: 1.43 MB\r\n更新大约 1 分钟前";
    ASSERT_GE(tip.size(), end.size());
    EXPECT_EQ(end, tip.substr(tip.size() - end.size()));
}

TEST(InfoTip, NoneForAGoneItemAndAtMost1023Characters) {
    FakeEnvironment env;
    env.gone.insert(L"C:\\docs\\gone.txt");
    EXPECT_EQ(L"", InfoTipText(UserData::ItemRef(L"gone.txt", L"C:\\docs", 1, 1, 1, Search::ItemFile), env));
    const std::wstring longName(2000, L'x');
    // A 2000-character name overflows, and the tip comes back cut to exactly kMaxTipChars.
    EXPECT_EQ(kMaxTipChars, InfoTipText(UserData::ItemRef(longName, L"C:\\docs", 1, 1, 1, Search::ItemFile), env).size());
}

TEST(InfoTip, EveryKindOfTipIsCutTo1023Characters) {
    FakeEnvironment env;
    // "文件夹: " + name + "\r\n位置: <C:\docs>" is the name and 20 characters.
    const std::wstring fits(kMaxTipChars - 20, L'f');
    // A tip of exactly kMaxTipChars comes back whole, so the limit is inclusive.
    EXPECT_EQ(L"文件夹: " + fits + L"\r\n位置: <C:\\docs>",
              InfoTipText(UserData::ItemRef(fits, L"C:\\docs", 0, 1, 1, Search::ItemFolder), env));
    const std::wstring longName(2000, L'f');
    EXPECT_EQ(kMaxTipChars, InfoTipText(UserData::ItemRef(longName, L"C:\\docs", 0, 1, 1, Search::ItemFolder), env).size());
    // The up item of C:\<long>\c describes the long-named parent, and that folder tip is cut as
    // well.
    EXPECT_EQ(kMaxTipChars, UpItemTipText(L"C:\\" + longName + L"\\c", env).size());
}

TEST(InfoTip, TheUpItemDescribesTheParent) {
    FakeEnvironment env;
    // For C:\a\b\c the tip names b in C:\a; for C:\a the parent is the root C:\, which gets the
    // drive tip.
    EXPECT_EQ(L"向上一级:\r\n文件夹: b\r\n位置: <C:\\a>", UpItemTipText(L"C:\\a\\b\\c", env));
    EXPECT_EQ(L"向上一级:\r\n<C:\\>\r\n可用空间: 1.43 MB\r\n全部大小: 1.86 GB", UpItemTipText(L"C:\\a", env));
}

}  // namespace
}  // namespace QOR40Lib::Ui
