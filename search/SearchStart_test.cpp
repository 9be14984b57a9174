/*
 * Tests the start of a search. A table of typed texts, each with a forced flag, drives
 * CheckSearchText without filters and checks the decision, the status of a refusal, and the mode
 * and text of a run. Further tests check ChooseSortOrder for each mode, the pointers and match
 * text of a PreparedSearch request, and the launch-history lookup of RememberLaunch.
 */
#include "SearchStart.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Search {
namespace {

// status is compared only for Refused rows, and mode with runText only for Run rows; the other
// fields are not read for that row.
struct StartCase {
    const wchar_t* text;
    bool forced;
    StartDecision decision;
    const wchar_t* status;  // Refused
    SearchMode mode;        // Run
    const wchar_t* runText;
};

class StartTable : public testing::TestWithParam<StartCase> {};

TEST_P(StartTable, ChecksInOrderAndTurnsDrivePathsIntoBrowses) {
    const StartCase& c = GetParam();
    // Called with the defaults, so filters are off and the system clock is used; every row goes
    // through the plain pattern path.
    const SearchStartCheck r = CheckSearchText(c.text, c.forced);
    ASSERT_EQ(c.decision, r.decision) << c.text;
    if (c.decision == StartDecision::Refused) {
        EXPECT_STREQ(c.status, r.status) << c.text;
    }
    if (c.decision == StartDecision::Run) {
        EXPECT_EQ(c.mode, r.mode) << c.text;
        EXPECT_EQ(c.runText, r.text) << c.text;
    }
}

constexpr auto Run = StartDecision::Run;
constexpr auto Refused = StartDecision::Refused;
constexpr auto Ignored = StartDecision::Ignored;

// The rows follow the check order. Forced "*" fails as too short before the pattern check, and
// "\\a|b" fails as invalid criteria before the UNC check. "1;\x" stays a custom search because 1
// is no drive letter, "c:\" keeps its backslash, and "c:windows" is ignored unless forced.
INSTANTIATE_TEST_SUITE_P(
    SearchStart, StartTable,
    testing::Values(
        StartCase{L"", true, Refused, kStatusEmptySearch, ModeCustom, nullptr},
        StartCase{L"", false, Ignored, nullptr, ModeCustom, nullptr},
        StartCase{L"\"\"", false, Refused, kStatusEmptySearch, ModeCustom, nullptr},
        StartCase{L"\"\"", true, Refused, kStatusEmptySearch, ModeCustom, nullptr},
        StartCase{L"a", true, Refused, kStatusQuoteShortNames, ModeCustom, nullptr},
        StartCase{L"a", false, Ignored, nullptr, ModeCustom, nullptr},
        StartCase{L"*", true, Refused, kStatusQuoteShortNames, ModeCustom, nullptr},
        StartCase{L"\"", false, Ignored, nullptr, ModeCustom, nullptr},
        StartCase{L"\"a\"", false, Run, nullptr, ModeCustom, L"\"a\""},
        StartCase{L"a**", false, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"a*?", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"a?*", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"a\"b", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"a|b", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"\"*a", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"a*\"", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"\\\\server\\share", true, Refused, kStatusUncNotSupported, ModeCustom, nullptr},
        StartCase{L"\\\\a|b", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"c;\\windows", false, Run, nullptr, ModeFolderBrowse, L"c:\\windows"},
        StartCase{L"c:\\windows\\", true, Run, nullptr, ModeFolderBrowse, L"c:\\windows"},
        StartCase{L"c:\\", true, Run, nullptr, ModeFolderBrowse, L"c:\\"},
        StartCase{L"C;\\", true, Run, nullptr, ModeFolderBrowse, L"C:\\"},
        StartCase{L"1;\\x", true, Run, nullptr, ModeCustom, L"1;\\x"},
        StartCase{L"c:windows", false, Ignored, nullptr, ModeCustom, nullptr},
        StartCase{L"c:windows", true, Run, nullptr, ModeCustom, L"c:windows"},
        StartCase{L"c:", true, Run, nullptr, ModeCustom, L"c:"},
        StartCase{L"c;", true, Run, nullptr, ModeCustom, L"c;"},
        StartCase{L"notepad", false, Run, nullptr, ModeCustom, L"notepad"}));

// Covers the default of every mode, rank turned into name for show-all and folder browse, and
// stored orders kept in the other cases.
TEST(SearchStart, SortOrderFollowsTheStoredOrderOrTheModesDefault) {
    const struct {
        SearchMode mode;
        int16_t stored;
        int16_t expected;
    } cases[] = {
        {ModeCustom, SortNone, SortRank},         {ModeMusic, SortNone, SortRank},
        {ModeVideo, SortNone, SortRank},          {ModePrograms, SortNone, SortRank},
        {ModeShowAll, SortNone, SortNewest},      {ModePictures, SortNone, SortNewest},
        {ModeDocuments, SortNone, SortModified},  {ModeDownloads, SortNone, SortCreated},
        {ModeFolderBrowse, SortNone, SortName},   {ModeShowAll, SortRank, SortName},
        {ModeFolderBrowse, SortRank, SortName},   {ModeCustom, SortRank, SortRank},
        {ModeMusic, SortSize, SortSize},          {ModeFolderBrowse, SortType, SortType},
    };
    // The mode is printed as an int because SearchMode has uint8_t as its underlying type and
    // would otherwise print as a character.
    for (const auto& c : cases) EXPECT_EQ(c.expected, ChooseSortOrder(c.mode, c.stored)) << int(c.mode);
}

TEST(SearchStart, PreparedRequestCarriesTheUpperCaseMatchText) {
    // The é in the display text shows that the upper-case table maps non-ASCII letters, giving É
    // in the match text.
    PreparedSearch prepared(ModeCustom, L"Notepad.\u00e9xe", SortRank);
    prepared.SetRemembered(L"C:\\Windows", L"notepad.exe");
    const SearchRequest r = prepared.Request(7);
    EXPECT_EQ(7u, r.generation);
    EXPECT_EQ(ModeCustom, r.mode);
    EXPECT_STREQ(L"Notepad.\u00e9xe", r.displayText);
    EXPECT_STREQ(L"NOTEPAD.\u00c9XE", r.matchText);
    EXPECT_STREQ(L"C:\\Windows", r.rememberedFolder);
    EXPECT_STREQ(L"notepad.exe", r.rememberedName);
    // No focus name was set, so the request carries a null pointer rather than an empty string.
    EXPECT_EQ(nullptr, r.focusName);
    EXPECT_EQ(SortRank, r.sortOrder);
}

TEST(SearchStart, ACustomSearchMarksTheItemOpenedBeforeForTheSameText) {
    UserData::LaunchHistory history;
    // The key is lower-case while the search text is "Report", so the lookup is expected to
    // succeed through the upper-cased match text "REPORT". The folder and name are expected back
    // upper-cased.
    history.Add(L"report", L"C:\\Docs", L"Report.txt");
    PreparedSearch custom(ModeCustom, L"Report", SortRank);
    custom.RememberLaunch(history);
    const SearchRequest r = custom.Request(1);
    EXPECT_STREQ(L"C:\\DOCS", r.rememberedFolder);
    EXPECT_STREQ(L"REPORT.TXT", r.rememberedName);

    // A trailing star makes a different match text, so no entry is found and the name pointer
    // stays null.
    PreparedSearch otherText(ModeCustom, L"Report*", SortRank);
    otherText.RememberLaunch(history);
    EXPECT_EQ(nullptr, otherText.Request(2).rememberedName) << "the text is an exact key";

    PreparedSearch browse(ModeFolderBrowse, L"report", SortName);
    browse.RememberLaunch(history);
    EXPECT_EQ(nullptr, browse.Request(3).rememberedName) << "only custom searches look the text up";
}

}  // namespace
}  // namespace QOR40Lib::Search
