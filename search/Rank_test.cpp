/*
 * Checks ComputeRank against a table of cases, each giving the pattern as the parser leaves it,
 * the name, class, kind, mode, size and expected rank; the test derives the pattern length and
 * whether it has a star from the pattern text. Two further tests check that an exact name outranks
 * name plus .exe, which outranks an unlisted extension, and that extension lookup needs exact
 * upper-case text.
 */
#include "Rank.h"

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::Search {
namespace {

struct RankCase {
    const char* what;
    RankWeight folderClass;
    ItemKind kind;
    SearchMode mode;
    const wchar_t* pattern;  // upper case, as parsed
    const wchar_t* name;
    uint32_t sizeKB;
    RankWeight expected;
};

class RankTable : public testing::TestWithParam<RankCase> {};

TEST_P(RankTable, WeighsNameExtensionAndFolder) {
    const RankCase& c = GetParam();
    const std::wstring pattern = c.pattern;
    const std::wstring name = c.name;
    // hasStar comes from the pattern itself, so "N*E" is never exact even though "nae" has its
    // length.
    EXPECT_EQ(c.expected, ComputeRank(c.folderClass, c.kind, c.mode, pattern.size(),
                                      pattern.find(L'*') != std::wstring::npos, name.c_str(), name.size(), c.sizeKB))
        << c.what;
}

// Sample traces: "start menu shortcut" has class 21800 and "word.lnk" is "WORD" plus four, so
// 21800 + 28000 = 49800; "exact folder in Windows" gives 49 - 1 + 19400 = 19448; "two-letter
// extension" finds RM at 21900 and its 1 KB lowers it to 20900; "category never gets the exe
// bonus" is in ModePrograms, so it falls to the EXE weight 19100.
INSTANTIATE_TEST_SUITE_P(
    Rank, RankTable,
    testing::Values(
        RankCase{"exact name", 0, ItemFile, ModeCustom, L"NOTEPAD", L"notepad", 10, 29000},
        RankCase{"pattern.exe", 0, ItemFile, ModeCustom, L"NOTEPAD", L"notepad.exe", 10, 27900},
        RankCase{"pattern.lnk", 0, ItemFile, ModeCustom, L"NOTEPAD", L"Notepad.LNK", 10, 28000},
        RankCase{"unlisted extension", 0, ItemFile, ModeCustom, L"NOTEPAD", L"notepad.txt", 10, 100},
        RankCase{"mp3 of 150 KB", 0, ItemFile, ModeMusic, L".MP3", L"song.mp3", 150, 21000},
        RankCase{"mp3 of 200 KB", 0, ItemFile, ModeMusic, L".MP3", L"song.mp3", 200, 21000},
        RankCase{"mp3 of 4 MB", 0, ItemFile, ModeMusic, L".MP3", L"song.mp3", 4096, 22000},
        RankCase{"avi of 300 KB", 0, ItemFile, ModeVideo, L".AVI", L"clip.avi", 300, 20900},
        RankCase{"avi of 301 KB", 0, ItemFile, ModeVideo, L".AVI", L"clip.avi", 301, 21900},
        RankCase{"file named like the extension", 0, ItemFile, ModeMusic, L".MP3", L".mp3", 1, 29000},
        RankCase{"category never gets the exe bonus", 0, ItemFile, ModePrograms, L".EXE", L"abcd.exe", 1, 19100},
        RankCase{"Windows folder file", 49, ItemFile, ModeCustom, L"CALC", L"calculator.mp3", 9000, 49},
        RankCase{"Windows folder folder", 49, ItemFolder, ModeCustom, L"CALC", L"calcs", 0, 48},
        RankCase{"Windows folder exact", 49, ItemFile, ModeCustom, L"CALC", L"calc", 1, 29049},
        RankCase{"Windows folder lnk", 49, ItemFile, ModeCustom, L"CALC", L"calc.lnk", 1, 28049},
        RankCase{"Windows folder exe", 49, ItemFile, ModeCustom, L"CALC", L"calc.exe", 1, 27949},
        RankCase{"exact folder", 0, ItemFolder, ModeCustom, L"MUSIC", L"Music", 0, 19400},
        RankCase{"exact folder in Windows", 49, ItemFolder, ModeCustom, L"MUSIC", L"Music", 0, 19448},
        RankCase{"start menu folder", 21800, ItemFolder, ModeCustom, L"WORD", L"Word tools", 0, 21799},
        RankCase{"start menu shortcut", 21800, ItemFile, ModeCustom, L"WORD", L"word.lnk", 1, 49800},
        RankCase{"other folder", 0, ItemFolder, ModeCustom, L"MUS", L"Music", 0, 101},
        RankCase{"wildcard of equal length", 0, ItemFile, ModeCustom, L"N?TE", L"note", 1, 29000},
        RankCase{"star is never exact", 0, ItemFile, ModeCustom, L"N*E", L"nae", 1, 100},
        RankCase{"no extension", 0, ItemFile, ModeCustom, L"READ", L"readme", 1, 100},
        RankCase{"trailing dot", 0, ItemFile, ModeCustom, L"READ", L"readme.", 1, 100},
        RankCase{"one-letter extension", 0, ItemFile, ModeCustom, L"READ", L"readme.c", 1, 100},
        RankCase{"seven-letter extension", 0, ItemFile, ModeCustom, L"READ", L"read.abcdefg", 1, 100},
        RankCase{"two-letter extension", 0, ItemFile, ModeCustom, L"CL", L"clip.rm", 1, 20900},
        RankCase{"prefetch", 0, ItemFile, ModeCustom, L"CALC", L"CALC.EXE-1234.pf", 1, 47},
        RankCase{"document", 0, ItemFile, ModeDocuments, L".DOC", L"letter.Doc", 1, 19300}));

TEST(Rank, NotepadOrdering) {
    const wchar_t* names[] = {L"notepad", L"notepad.exe", L"notepad.txt"};
    // Starts above any rank in use; the ranks for the three names are 29000, 27900 and 100, each
    // strictly lower than the one before.
    RankWeight previous = 1 << 30;
    for (const wchar_t* name : names) {
        const RankWeight r = ComputeRank(0, ItemFile, ModeCustom, 7, false, name, wcslen(name), 50);
        EXPECT_LT(r, previous) << name;
        previous = r;
    }
}

TEST(Rank, ExtensionWeightsAreLookedUpByUpperCaseExtension) {
    EXPECT_EQ(19100, ExtensionWeight(L"EXE"));
    EXPECT_EQ(21900, ExtensionWeight(L"DIVX"));
    EXPECT_EQ(14800, ExtensionWeight(L"CAB"));
    EXPECT_EQ(47, ExtensionWeight(L"PF"));
    EXPECT_EQ(0, ExtensionWeight(L"TXT"));
    // The lookup does not change case: lower-case "exe" is not listed.
    EXPECT_EQ(0, ExtensionWeight(L"exe"));
    EXPECT_EQ(21900, ExtensionWeight(L"MPEG"));
    EXPECT_EQ(21900, ExtensionWeight(L"RM"));
    EXPECT_EQ(0, ExtensionWeight(L"MPEGS"));
    // "XRM" packs to a value other than "RM", so a listed extension at the end of a longer one
    // never matches.
    EXPECT_EQ(0, ExtensionWeight(L"XRM"));
    EXPECT_EQ(0, ExtensionWeight(L"M"));
    EXPECT_EQ(0, ExtensionWeight(L""));
}

}  // namespace
}  // namespace QOR40Lib::Search
