#include "dialogs/DialogRules.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui::Dialogs {
namespace {

using UserData::BlockedFolders;

TEST(DialogRules, IntervalBoundsAcceptOneTo4320Hours) {
    const struct {
        long long hours;
        bool valid;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {96, true}, {4320, true}, {4321, false}};
    for (const auto& c : cases) EXPECT_EQ(IntervalHoursValid(c.hours), c.valid) << c.hours;
}

TEST(DialogRules, IntervalPositionIsClampedIntoTheAcceptedRange) {
    const struct {
        DWORD seconds;
        int position;
    } cases[] = {{0, 1}, {3599, 1}, {3600, 1}, {345600, 96}, {4320u * 3600, 4320}, {4321u * 3600, 4320},
                 {0xFFFFFFFF, 4320}};
    for (const auto& c : cases) EXPECT_EQ(IntervalPosition(c.seconds), c.position) << c.seconds;
}

TEST(DialogRules, NamesAreOneTo255CharactersWithoutRefusedCharacters) {
    EXPECT_TRUE(IsValidName(std::wstring(255, L'a')));
    EXPECT_FALSE(IsValidName(std::wstring(256, L'a')));
    EXPECT_FALSE(IsValidName(L""));
    EXPECT_TRUE(IsValidName(L"报告 2026.txt"));
    for (wchar_t c : std::wstring(L"\\/:*?\"<>|")) {
        EXPECT_FALSE(IsValidName(std::wstring(L"a") + c + L"b")) << static_cast<int>(c);
    }
}

TEST(DialogRules, RenameTellsEmptyFromInvalid) {
    EXPECT_EQ(CheckNewName(L""), NameCheck::Empty);
    EXPECT_EQ(CheckNewName(std::wstring(255, L'x')), NameCheck::Valid);
    EXPECT_EQ(CheckNewName(std::wstring(256, L'x')), NameCheck::Invalid);
    EXPECT_EQ(CheckNewName(L"a|b"), NameCheck::Invalid);
}

TEST(DialogRules, NewFolderTakesANameInTheFolderOrAFullPath) {
    const struct {
        const wchar_t* text;
        NameCheck check;
        const wchar_t* target;
    } cases[] = {
        {L"", NameCheck::Empty, L""},
        {L"新建", NameCheck::Valid, L"C:\\数据\\新建"},
        {L"a/b", NameCheck::Invalid, L""},
        {L"a\\b", NameCheck::Invalid, L""},
        {L"\\\\server\\share", NameCheck::Invalid, L""},
        {L"D:\\x\\y", NameCheck::Valid, L"D:\\x\\y"},
        {L"d:\\", NameCheck::Valid, L"d:\\"},
    };
    for (const auto& c : cases) {
        std::wstring target;
        EXPECT_EQ(NewFolderTarget(L"C:\\数据", c.text, target), c.check) << c.text;
        EXPECT_EQ(target, c.target) << c.text;
    }
    std::wstring target;
    ASSERT_EQ(NewFolderTarget(L"C:\\", L"x", target), NameCheck::Valid);
    EXPECT_EQ(target, L"C:\\x");
}

TEST(DialogRules, SaveTargetNeedsAFullFolderAndAValidName) {
    const struct {
        const wchar_t* folder;
        const wchar_t* name;
        SaveTargetCheck check;
        const wchar_t* target;
    } cases[] = {
        {L"C:\\Lists", L"a.txt", SaveTargetCheck::Valid, L"C:\\Lists\\a.txt"},
        {L"c:\\", L"a.txt", SaveTargetCheck::Valid, L"c:\\a.txt"},
        {L"MyFolder", L"a.txt", SaveTargetCheck::InvalidFolder, L""},
        {L"\\\\server\\share", L"a.txt", SaveTargetCheck::InvalidFolder, L""},
        {L"C:", L"a.txt", SaveTargetCheck::InvalidFolder, L""},
        {L"1:\\x", L"a.txt", SaveTargetCheck::InvalidFolder, L""},
        {L"C:\\Lists", L"", SaveTargetCheck::InvalidName, L""},
        {L"C:\\Lists", L"a>b.txt", SaveTargetCheck::InvalidName, L""},
    };
    for (const auto& c : cases) {
        std::wstring target;
        EXPECT_EQ(CheckSaveTarget(c.folder, c.name, target), c.check) << c.folder << L" " << c.name;
        EXPECT_EQ(target, c.target);
    }
}

TEST(DialogRules, DefaultNamesNeverHoldACharacterTheDialogsRefuse) {
    EXPECT_EQ(SaveSearchDefaultName(L"名称开始于 report"), L"保存搜索 - 名称开始于 report.zvs");
    EXPECT_EQ(SaveSearchDefaultName(L"a/b<c>d|e\"f"), L"保存搜索 - a_b_c_d_e_f.zvs");
    EXPECT_EQ(SaveResultsDefaultName(L""), L"搜索结果.txt");
    EXPECT_EQ(SaveResultsDefaultName(L"音乐"), L"搜索结果 - 音乐.txt");
    EXPECT_EQ(SaveResultsDefaultName(L"C__WINDOWS"), L"搜索结果 - C__WINDOWS.txt");
    EXPECT_EQ(SaveResultsDefaultName(L"<x>/y"), L"搜索结果 - _x__y.txt");
    EXPECT_TRUE(IsValidName(SaveResultsDefaultName(L"\\/:*?\"<>|")));

    const std::wstring longDescription(250, L'd');
    EXPECT_EQ(SaveSearchDefaultName(longDescription), L"保存搜索 - " + std::wstring(200, L'd') + L".zvs");
}

TEST(DialogRules, RegionsComeInTheDialogsOrderWithTheirNames) {
    const auto choices = RegionChoices();
    ASSERT_EQ(choices.size(), 10u);
    const int order[] = {0, 7, 8, 9, 1, 2, 3, 4, 5, 6};
    const wchar_t* names[] = {L"所有区域", L"搜索", L"搜索监视", L"我的收藏", L"音乐",
                              L"视频",     L"图片", L"程序",     L"文档",     L"下载"};
    for (size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].region, order[i]);
        EXPECT_STREQ(choices[i].name, names[i]);
        EXPECT_STREQ(RegionName(choices[i].region), names[i]);
    }
}

TEST(DialogRules, BlockedRowsSortByFolderThenByTheClickedColumn) {
    using Entry = BlockedFolders::SnapshotEntry;
    const std::vector<Entry> rows = {
        {L"c:\\b", UserData::BlockMusic, 300, true},
        {L"C:\\a", UserData::BlockVideo, 100, false},
        {L"C:\\C", UserData::BlockMusic, 200, false},
        {L"C:\\A", UserData::BlockMusic, 400, true},
    };
    const auto paths = [](const std::vector<Entry>& sorted) {
        std::wstring joined;
        for (const Entry& e : sorted) joined += e.path + L"|";
        return joined;
    };
    const struct {
        int column;
        const wchar_t* order;
    } cases[] = {
        {-1, L"C:\\a|C:\\A|c:\\b|C:\\C|"},
        {ColumnFolder, L"C:\\a|C:\\A|c:\\b|C:\\C|"},
        {ColumnSubfolders, L"C:\\a|C:\\C|C:\\A|c:\\b|"},
        {ColumnAdded, L"C:\\A|c:\\b|C:\\C|C:\\a|"},
    };
    for (const auto& c : cases) {
        std::vector<Entry> sorted = rows;
        SortBlockedRows(sorted, c.column);
        EXPECT_EQ(paths(sorted), c.order) << c.column;
    }
    std::vector<Entry> byRegion = rows;
    SortBlockedRows(byRegion, ColumnRegion);
    const bool musicFirst = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, L"音乐", -1, L"视频", -1) == CSTR_LESS_THAN;
    EXPECT_EQ(paths(byRegion), musicFirst ? L"C:\\A|c:\\b|C:\\C|C:\\a|" : L"C:\\a|C:\\A|c:\\b|C:\\C|");
}

TEST(DialogRules, DriveChooserOffersPresentVolumesThatAreNoNetworkDrives) {
    EXPECT_FALSE(OfferedInDriveChooser(0));
    EXPECT_TRUE(OfferedInDriveChooser(3));
    EXPECT_FALSE(OfferedInDriveChooser(4));
    EXPECT_EQ(DriveColumnText(L"C:\\"), L"C:");
}

}  // namespace
}  // namespace QOR40Lib::Ui::Dialogs
