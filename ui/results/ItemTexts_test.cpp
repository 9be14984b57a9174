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
                    AgeCase{392 * 86400, L"\r\n更新 1 年 1 月 以前"}));

TEST(AgeLine, NothingForAnUnknownModifiedTime) { EXPECT_EQ(L"", AgeLine(1700000000, 0)); }

class FakeEnvironment : public TipEnvironment {
public:
    int64_t Now() const override { return 1700000000 + 90; }
    std::wstring LocationText(std::wstring_view path) const override { return L"<" + std::wstring(path) + L">"; }
    bool Exists(const std::wstring& path) const override { return gone.count(path) == 0; }
    bool IsRemovableOrCdRom(const std::wstring& root) const override { return root == L"E:\\"; }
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
    const UserData::ItemRef item(c.name, c.folder, 1465, 1700000000, 1600000000, c.kind);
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
    const std::wstring end = L"\r\n大小: 1.43 MB\r\n更新大约 1 分钟前";
    ASSERT_GE(tip.size(), end.size());
    EXPECT_EQ(end, tip.substr(tip.size() - end.size()));
}

TEST(InfoTip, NoneForAGoneItemAndAtMost1023Characters) {
    FakeEnvironment env;
    env.gone.insert(L"C:\\docs\\gone.txt");
    EXPECT_EQ(L"", InfoTipText(UserData::ItemRef(L"gone.txt", L"C:\\docs", 1, 1, 1, Search::ItemFile), env));
    const std::wstring longName(2000, L'x');
    EXPECT_EQ(kMaxTipChars, InfoTipText(UserData::ItemRef(longName, L"C:\\docs", 1, 1, 1, Search::ItemFile), env).size());
}

TEST(InfoTip, TheUpItemDescribesTheParent) {
    FakeEnvironment env;
    EXPECT_EQ(L"向上一级:\r\n文件夹: b\r\n位置: <C:\\a>", UpItemTipText(L"C:\\a\\b\\c", env));
    EXPECT_EQ(L"向上一级:\r\n<C:\\>\r\n可用空间: 1.43 MB\r\n全部大小: 1.86 GB", UpItemTipText(L"C:\\a", env));
}

}  // namespace
}  // namespace QOR40Lib::Ui
