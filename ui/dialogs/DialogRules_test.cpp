/*
 * Checks the dialogs' window-free rules with table-driven cases: interval bounds and clamping,
 * name and path checks, the targets built from them, default file names, the region table, the
 * order of blocked-folder rows, and the refusals made before the save dialogs open. Each table
 * pairs an input with the result the rule must give. The input is streamed after each expectation,
 * so a failure names it. No case needs a window or a message loop.
 */
#include "dialogs/DialogRules.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui::Dialogs {
namespace {

using UserData::BlockedFolders;

// Both ends of the range are accepted and the first value past each end is refused; negative hours
// fall below the range.
TEST(DialogRules, IntervalBoundsAcceptOneTo4320Hours) {
    const struct {
        long long hours;
        bool valid;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {96, true}, {4320, true}, {4321, false}};
    for (const auto& c : cases) EXPECT_EQ(IntervalHoursValid(c.hours), c.valid) << c.hours;
}

// Stored seconds map to whole-hour positions clamped to 1..4320. For example, 345600 seconds are
// 96 hours, anything under an hour still gives 1, and 4321 hours or the largest DWORD give 4320.
TEST(DialogRules, IntervalPositionIsClampedIntoTheAcceptedRange) {
    const struct {
        DWORD seconds;
        int position;
    } cases[] = {{0, 1}, {3599, 1}, {3600, 1}, {345600, 96}, {4320u * 3600, 4320}, {4321u * 3600, 4320},
                 {0xFFFFFFFF, 4320}};
    for (const auto& c : cases) EXPECT_EQ(IntervalPosition(c.seconds), c.position) << c.seconds;
}

TEST(DialogRules, NamesAreOneTo255CharactersWithoutRefusedCharacters) {
    // 255 characters is the longest accepted name; one more is refused.
    EXPECT_TRUE(IsValidName(std::wstring(255, L'a')));
    EXPECT_FALSE(IsValidName(std::wstring(256, L'a')));
    EXPECT_FALSE(IsValidName(L""));
    // Non-ASCII letters, spaces and dots are allowed; only the nine refused characters and the
    // length make a name invalid.
    EXPECT_TRUE(IsValidName(L"报告 2026.txt"));
    // Each refused character sits between two allowed ones, so it must be refused wherever it
    // appears, not only at an end.
    for (wchar_t c : std::wstring(L"\\/:*?\"<>|")) {
        EXPECT_FALSE(IsValidName(std::wstring(L"a") + c + L"b")) << static_cast<int>(c);
    }
}

// A full path starts with a drive letter of either case, a colon and a backslash; the letters'
// neighbours in the character table are no drives.
TEST(DialogRules, AFullFolderPathStartsWithADriveLetterColonAndBackslash) {
    const struct {
        const wchar_t* path;
        bool full;
    } cases[] = {
        {L"A:\\", true},  {L"Z:\\x", true},  {L"a:\\x", true},  {L"z:\\", true},   {L"@:\\x", false},
        {L"[:\\x", false}, {L"`:\\x", false}, {L"{:\\x", false}, {L"C;\\x", false}, {L"C:/x", false},
        {L"C:", false},    {L"C", false},     {L"", false},      {L"CC:\\", false},
    };
    // "C:" and "C" are too short, "CC:\\" fails because the colon must be the second character,
    // and "C;\\x" and "C:/x" fail because only a colon and then a backslash may follow the letter.
    for (const auto& c : cases) EXPECT_EQ(IsFullFolderPath(c.path), c.full) << c.path;
}

// Empty is kept apart from Invalid so the rename dialog can give its own message for an empty
// field; a name one character too long is Invalid, not Empty.
TEST(DialogRules, RenameTellsEmptyFromInvalid) {
    EXPECT_EQ(CheckNewName(L""), NameCheck::Empty);
    EXPECT_EQ(CheckNewName(std::wstring(255, L'x')), NameCheck::Valid);
    EXPECT_EQ(CheckNewName(std::wstring(256, L'x')), NameCheck::Invalid);
    EXPECT_EQ(CheckNewName(L"a|b"), NameCheck::Invalid);
}

// Every case uses the parent C:\数据. A plain name is joined with a backslash. Slash, backslash and
// UNC texts are refused. Full drive paths of either case are taken as they are and ignore the
// parent. On any refusal the target stays empty.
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

// A relative folder, a UNC share, a bare "C:" or a digit as drive letter give InvalidFolder; an
// empty or refused name gives InvalidName; both leave the target empty.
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
    // Each refused character becomes one underscore, so "a/b<c>d|e\"f" yields "a_b_c_d_e_f".
    EXPECT_EQ(SaveSearchDefaultName(L"a/b<c>d|e\"f"), L"保存搜索 - a_b_c_d_e_f.zvs");
    // An empty description drops the " - " separator along with it.
    EXPECT_EQ(SaveResultsDefaultName(L""), L"搜索结果.txt");
    EXPECT_EQ(SaveResultsDefaultName(L"音乐"), L"搜索结果 - 音乐.txt");
    // Underscores already present are allowed and stay unchanged.
    EXPECT_EQ(SaveResultsDefaultName(L"C__WINDOWS"), L"搜索结果 - C__WINDOWS.txt");
    EXPECT_EQ(SaveResultsDefaultName(L"<x>/y"), L"搜索结果 - _x__y.txt");
    // Even a description made only of refused characters ends as a name IsValidName accepts.
    EXPECT_TRUE(IsValidName(SaveResultsDefaultName(L"\\/:*?\"<>|")));

    // The save-search description is cut to 200 characters: 250 and 201 both give 200, and exactly
    // 200 is kept whole.
    const std::wstring longDescription(250, L'd');
    EXPECT_EQ(SaveSearchDefaultName(longDescription), L"保存搜索 - " + std::wstring(200, L'd') + L".zvs");
    EXPECT_EQ(SaveSearchDefaultName(std::wstring(200, L'e')), L"保存搜索 - " + std::wstring(200, L'e') + L".zvs");
    EXPECT_EQ(SaveSearchDefaultName(std::wstring(201, L'e')), L"保存搜索 - " + std::wstring(200, L'e') + L".zvs");
}

// Ten regions; the order array lists their values as offered: all regions (0) first, then 7, 8, 9,
// then 1 to 6. RegionName must agree with the table's name for each.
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

// C:\a and C:\A are equal ignoring case and keep their input order, so sorting by folder gives
// C:\a, C:\A, c:\b, C:\C, and column -1 leaves that. By subfolders, C:\a and C:\C (none blocked)
// come first, each group in folder order. By added time, 400 down to 100 puts C:\A first and C:\a
// last.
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
    // The region order depends on how the user's locale compares the two names, so the expectation
    // uses the same comparison. With music first, the three music rows in folder order precede the
    // video row.
    std::vector<Entry> byRegion = rows;
    SortBlockedRows(byRegion, ColumnRegion);
    const bool musicFirst = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, L"音乐", -1, L"视频", -1) == CSTR_LESS_THAN;
    EXPECT_EQ(paths(byRegion), musicFirst ? L"C:\\A|c:\\b|C:\\C|C:\\a|" : L"C:\\a|C:\\A|c:\\b|C:\\C|");
}

// Non-custom searches, an empty text, a text with a quote inside and one of 128 characters are
// refused, and each refusal leaves the description empty. "report*" is described as a name
// starting with report, and a quoted name as an exact name whose dot is already "_".
TEST(DialogRules, SaveSearchIsRefusedOutsideACustomSearchAndForTextsItCannotKeep) {
    std::wstring description;
    const struct {
        bool custom;
        std::wstring text;
        const wchar_t* refusal;  // null: accepted
        const wchar_t* description;
    } cases[] = {
        {false, L"report*", L"仅自定义搜索能够被保存。\r\n\r\n请输入你的搜索标准并重试。", L""},
        {true, L"", L"在你保存搜索前，必须首先输入一个搜索标准。", L""},
        {true, L"a\"b", L"无效搜索标准。", L""},
        {true, std::wstring(128, L'x'), L"无效搜索标准。", L""},
        {true, L"report*", nullptr, L"名称开始于 report"},
        {true, L"\"report.txt\"", nullptr, L"准确名称 report_txt"},
    };
    for (const auto& c : cases) {
        // Cleared so each case's description is only what that call wrote.
        description.clear();
        const Refusal* refusal = CheckSaveSearch(c.custom, c.text, description);
        if (c.refusal) {
            ASSERT_NE(refusal, nullptr) << c.text;
            EXPECT_STREQ(refusal->text, c.refusal);
        } else {
            EXPECT_EQ(refusal, nullptr) << c.text;
        }
        EXPECT_EQ(description, c.description);
    }
    // The underscore in the described exact name passes into the default file name unchanged.
    EXPECT_EQ(SaveSearchDefaultName(L"准确名称 report_txt"), L"保存搜索 - 准确名称 report_txt.zvs");
}

// Checks run in sequence on one set. Null and an empty set share the "no results" caption. A set
// with an item is still refused while a search runs. Only then do the seed cases run.
TEST(DialogRules, SaveResultsNeedsItemsNoRunningSearchAndADescribableSeed) {
    std::wstring description;
    const Refusal* refusal = CheckSaveResults(nullptr, false, description);
    ASSERT_NE(refusal, nullptr);
    EXPECT_STREQ(refusal->caption, L"没有结果可保存");

    Search::ResultSet set;
    refusal = CheckSaveResults(&set, false, description);
    ASSERT_NE(refusal, nullptr);
    EXPECT_STREQ(refusal->caption, L"没有结果可保存");

    // The item's strings are copied into the set's own storage; nameLength matches the five
    // characters of "a.mp3".
    Search::ResultItem item{};
    item.name = set.CopyText(L"a.mp3");
    item.folder = set.CopyText(L"C:\\");
    item.nameLength = 5;
    set.Add(item);
    refusal = CheckSaveResults(&set, true, description);
    ASSERT_NE(refusal, nullptr);
    EXPECT_STREQ(refusal->caption, L"搜索正在进行");

    const struct {
        Search::SearchMode kind;
        std::wstring text;
        const wchar_t* description;  // null: refused
    } cases[] = {
        {Search::ModeMusic, L"", L"音乐"},
        {Search::ModeShowAll, L"", L"全部"},
        {Search::ModeFolderBrowse, L"C:\\WINDOWS", L"C__WINDOWS"},
        {Search::ModeCustom, L"report*", L"名称开始于 report"},
        {Search::ModeCustom, L"a**b", nullptr},
    };
    for (const auto& c : cases) {
        // The same one-item set is reused with only kind and text changing. Category and show-all
        // kinds are described by their name whatever the text. A folder browse uses its text,
        // shown with underscores in the default name. A custom text goes through the pattern
        // parser, which refuses "a**b".
        set.kind = c.kind;
        set.text = c.text;
        description.clear();
        refusal = CheckSaveResults(&set, false, description);
        if (c.description) {
            EXPECT_EQ(refusal, nullptr) << c.text;
            EXPECT_EQ(SaveResultsDefaultName(description), std::wstring(L"搜索结果 - ") + c.description + L".txt");
        } else {
            ASSERT_NE(refusal, nullptr) << c.text;
            EXPECT_STREQ(refusal->text, L"无效搜索标准。");
        }
    }
}

// The seed of a custom set's default name is its first 127 characters; the pattern parser
// checks the whole text, so a refused character past the seed still refuses it.
TEST(DialogRules, SaveResultsChecksTheWholeTextAndDescribesItsFirst127Characters) {
    Search::ResultSet set;
    Search::ResultItem item{};
    item.name = set.CopyText(L"a.txt");
    item.folder = set.CopyText(L"C:\\");
    item.nameLength = 5;
    set.Add(item);
    // A custom kind makes the set's text, not a category name, the seed.
    set.kind = Search::ModeCustom;
    const std::wstring seed(kResultSeedLength, L'x');
    const struct {
        std::wstring text;
        bool refused;
    } cases[] = {
        {seed, false},
        {seed + L"y", false},
        {seed + L"yz\"", false},
        {seed.substr(1) + L"|", true},  // the last character of the seed
        {seed + L"|", true},            // one past it
        {seed + L"a**b", true},
    };
    // 127 characters are described whole; longer texts are accepted and cut to the seed, and a
    // quote past the seed does not refuse them. A "|" at the seed's last position (126 x's plus
    // "|"), one past it, or "a**b" after it refuses the text.
    for (const auto& c : cases) {
        set.text = c.text;
        std::wstring description;
        const Refusal* refusal = CheckSaveResults(&set, false, description);
        if (c.refused) {
            ASSERT_NE(refusal, nullptr) << c.text.size();
            EXPECT_STREQ(refusal->text, L"无效搜索标准。");
        } else {
            EXPECT_EQ(refusal, nullptr) << c.text.size();
            EXPECT_EQ(description, seed) << c.text.size();
        }
    }
}

// Of volume types 0 to 6, only 0 and 4 are left out; the drive column drops the root's trailing
// backslash, "C:\\" giving "C:".
TEST(DialogRules, DriveChooserOffersPresentVolumesThatAreNoNetworkDrives) {
    EXPECT_FALSE(OfferedInDriveChooser(0));
    for (LONG type : {1, 2, 3, 5, 6}) EXPECT_TRUE(OfferedInDriveChooser(type)) << type;
    EXPECT_FALSE(OfferedInDriveChooser(4));
    EXPECT_EQ(DriveColumnText(L"C:\\"), L"C:");
}

}  // namespace
}  // namespace QOR40Lib::Ui::Dialogs
