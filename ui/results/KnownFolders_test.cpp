#include "KnownFolders.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui {
namespace {

class FakeDrives : public KnownFolderLabels::DriveNames {
public:
    std::wstring DisplayName(wchar_t letter) const override { return std::wstring(L"本地磁盘 (") + letter + L":)"; }
};

const FakeDrives kDrives;
const KnownFolderLabels kLabels({{L"C:\\Users\\me\\My Documents", L"我的文档"},
                                 {L"C:\\Users\\Public\\Documents", L"共享文档"},
                                 {L"C:\\Users\\me\\Desktop", L"桌面"}},
                                &kDrives);

struct LocationCase {
    const wchar_t* path;
    const wchar_t* expected;
};

class LocationTable : public testing::TestWithParam<LocationCase> {};

TEST_P(LocationTable, ShowsKnownFoldersByTheirNames) {
    EXPECT_EQ(GetParam().expected, kLabels.LocationText(GetParam().path)) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LocationTable,
    testing::Values(LocationCase{L"C:\\Users\\me\\My Documents", L"我的文档"},
                    LocationCase{L"C:\\Users\\me\\My Documents\\x", L"我的文档\\x"},
                    LocationCase{L"C:\\Users\\me\\My Documents2\\x", L"C:\\Users\\me\\My Documents2\\x"},
                    LocationCase{L"C:\\Users\\me\\My DocumentsX", L"C:\\Users\\me\\My DocumentsX"},
                    LocationCase{L"C:\\Users\\me\\Desktop\\a\\b", L"桌面\\a\\b"},
                    LocationCase{L"c:\\users\\me\\desktop", L"c:\\users\\me\\desktop"},
                    LocationCase{L"C:\\", L"本地磁盘 (C:)"},
                    LocationCase{L"D:\\Music", L"D:\\Music"}));

TEST(FriendlyName, MatchesOnlyTheFolderItself) {
    std::wstring name;
    EXPECT_TRUE(kLabels.FriendlyName(L"C:\\Users\\me\\Desktop", name));
    EXPECT_EQ(L"桌面", name);
    EXPECT_FALSE(kLabels.FriendlyName(L"C:\\Users\\me\\Desktop\\a", name));
    EXPECT_FALSE(kLabels.FriendlyName(L"C:\\", name));
}

TEST(LiesInFolder, NeedsABackslashOrTheEndAfterTheFolder) {
    EXPECT_TRUE(LiesInFolder(L"C:\\a\\b", L"C:\\a"));
    EXPECT_TRUE(LiesInFolder(L"C:\\a", L"C:\\a"));
    EXPECT_TRUE(LiesInFolder(L"C:\\a", L"C:\\"));
    EXPECT_FALSE(LiesInFolder(L"C:\\ab", L"C:\\a"));
    EXPECT_FALSE(LiesInFolder(L"C:\\a", L""));
}

}  // namespace
}  // namespace QOR40Lib::Ui
