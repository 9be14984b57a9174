/*
 * Checks LocationText, FriendlyName and LiesInFolder against a three-folder table with fake drive
 * names. FakeDrives echoes the letter it is given, so the expected texts also show which letter
 * LocationText passes. The cases cover prefix matches, near-miss names, case, table order, and
 * drive roots with and without drive names.
 */
#include "KnownFolders.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui {
namespace {

class FakeDrives : public KnownFolderLabels::DriveNames {
public:
    // Puts the letter in as received, with no case folding.
    std::wstring DisplayName(wchar_t letter) const override { return std::wstring(L"本地磁盘 (") + letter + L":)"; }
};

const FakeDrives kDrives;
// Built from literal folders, so no shell or SpecialFolders lookup runs.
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
                    LocationCase{L"C:\\Users\\me\\My Document", L"C:\\Users\\me\\My Document"},
                    LocationCase{L"C:\\Users\\Public\\Documents\\报告", L"共享文档\\报告"},
                    LocationCase{L"C:\\", L"本地磁盘 (C:)"},
                    LocationCase{L"d:\\", L"本地磁盘 (d:)"},
                    LocationCase{L"D:\\Music", L"D:\\Music"}));

// A folder inside another known one: whichever the table lists first wins, for a path in both.
TEST(LocationText, TheFirstFolderOfTheTableThatHoldsThePathWins) {
    // With nullptr drive names, roots fall back to their path.
    const KnownFolderLabels innerFirst({{L"C:\\Users\\me\\Desktop\\Work", L"工作"}, {L"C:\\Users\\me\\Desktop", L"桌面"}},
                                       nullptr);
    const KnownFolderLabels outerFirst({{L"C:\\Users\\me\\Desktop", L"桌面"}, {L"C:\\Users\\me\\Desktop\\Work", L"工作"}},
                                       nullptr);
    EXPECT_EQ(L"工作\\a", innerFirst.LocationText(L"C:\\Users\\me\\Desktop\\Work\\a"));
    EXPECT_EQ(L"桌面\\Work\\a", outerFirst.LocationText(L"C:\\Users\\me\\Desktop\\Work\\a"));
    // A path only in the outer folder matches the outer one even when the inner folder is listed
    // first.
    EXPECT_EQ(L"桌面\\Other", innerFirst.LocationText(L"C:\\Users\\me\\Desktop\\Other"));
    EXPECT_EQ(L"C:\\", innerFirst.LocationText(L"C:\\")) << "without drive names a root shows its path";
}

TEST(FriendlyName, MatchesOnlyTheFolderItself) {
    std::wstring name;
    EXPECT_TRUE(kLabels.FriendlyName(L"C:\\Users\\me\\Desktop", name));
    EXPECT_EQ(L"桌面", name);
    EXPECT_FALSE(kLabels.FriendlyName(L"C:\\Users\\me\\Desktop\\a", name));
    // A drive root has no friendly name; drive names serve only LocationText.
    EXPECT_FALSE(kLabels.FriendlyName(L"C:\\", name));
    EXPECT_FALSE(kLabels.FriendlyName(L"c:\\users\\me\\desktop", name)) << "case-sensitive";
    EXPECT_FALSE(kLabels.FriendlyName(L"C:\\Users\\me\\Deskto", name));
    EXPECT_TRUE(kLabels.FriendlyName(L"C:\\Users\\Public\\Documents", name));
    EXPECT_EQ(L"共享文档", name);
}

TEST(LiesInFolder, NeedsABackslashOrTheEndAfterTheFolder) {
    EXPECT_TRUE(LiesInFolder(L"C:\\a\\b", L"C:\\a"));
    EXPECT_TRUE(LiesInFolder(L"C:\\a", L"C:\\a"));
    EXPECT_TRUE(LiesInFolder(L"C:\\a", L"C:\\"));
    EXPECT_FALSE(LiesInFolder(L"C:\\ab", L"C:\\a"));
    EXPECT_FALSE(LiesInFolder(L"C:\\a", L""));
    EXPECT_FALSE(LiesInFolder(L"C:\\", L"C:\\a"));
    EXPECT_FALSE(LiesInFolder(L"C:\\A\\b", L"C:\\a"));
}

}  // namespace
}  // namespace QOR40Lib::Ui
