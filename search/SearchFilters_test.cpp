// Search texts with search filters: the terms, their refusals, regular expressions, and the
// walk, checked against a reading of the tree the volume was written from.
#include "SearchFilters.h"

#include "NameRegex.h"
#include "QueryProtocol.h"
#include "SearchStart.h"
#include "SearchTestSupport.h"
#include "SearchWalk.h"

#include "TestTempDir.h"
#include "TimeConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

using Testing::TestFile;
using Testing::TestFolder;

// Local time is UTC+8; today is Wednesday 2026-12-16.
class ChinaClock : public Cache::Clock {
public:
    // Eight hours in seconds, 28800; subtracting it turns a local wall time into its UTC instant,
    // as LocalDay does for midnights.
    static constexpr int64_t kOffset = 8 * 3600;
    // Local 10:00 on the 16th, so NowUtc is 02:00 UTC that day; both now-values name the same
    // instant.
    FILETIME NowUtc() const override { return System::SecondsToFileTime(Utc(2026, 12, 16, 10) - kOffset); }
    SYSTEMTIME NowLocal() const override {
        SYSTEMTIME st{};
        // The local fields are built by reading 10:00 straight through the UTC helper, giving the
        // hour NowUtc plus kOffset would show.
        const FILETIME ft = System::SecondsToFileTime(Utc(2026, 12, 16, 10));
        FileTimeToSystemTime(&ft, &st);
        return st;
    }
    FILETIME UtcToLocal(const FILETIME& utc) const override {
        // A fixed offset with no daylight saving, so every expected date below is a plain sum.
        return System::SecondsToFileTime(System::FileTimeToSeconds(utc) + kOffset);
    }
    // The fields read as UTC, in seconds since 1970.
    static int64_t Utc(int year, int month, int day, int hour = 0) {
        // Minutes, seconds and milliseconds stay zero; SystemTimeToFileTime applies no time zone,
        // so Utc(2026, 12, 16, 10) is 10:00 UTC.
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(year);
        st.wMonth = static_cast<WORD>(month);
        st.wDay = static_cast<WORD>(day);
        st.wHour = static_cast<WORD>(hour);
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        return System::FileTimeToSeconds(ft);
    }
    // Local midnight of the day, as UTC seconds.
    static int64_t LocalDay(int year, int month, int day) { return Utc(year, month, day) - kOffset; }
};

// One clock shared by every test, so today, yesterday and the weeks never depend on the machine's
// date: Wednesday the 16th gives a week from Monday the 14th to Monday the 21st.
const ChinaClock kClock;

// ---- terms ----

TEST(SearchTerms, SplitAtBlanksOutsideQuotes) {
    // The blanks here are spaces, an ideographic space (U+3000) and a tab (the \t before ext:pdf);
    // quotes keep their blank inside one term and stay part of it, and leading or trailing blanks
    // yield no empty terms.
    const std::vector<std::wstring_view> terms = SplitSearchTerms(L"  report\u3000\"my file\" in:\"T:\\My Docs\"\text:pdf ");
    const std::vector<std::wstring_view> expected = {L"report", L"\"my file\"", L"in:\"T:\\My Docs\"", L"ext:pdf"};
    EXPECT_EQ(terms, expected);
}

// One row of the term table; accepted rows leave refused null.
struct TermCase {
    const wchar_t* text;
    bool accepted;
    const wchar_t* refused;  // the term named by the refusal
};

class TermTable : public testing::TestWithParam<TermCase> {};

// Each text is parsed alone; a refused text must name exactly the term that failed, quoted as
// typed, e.g. ext:pdf; with its trailing semicolon.
TEST_P(TermTable, AcceptsOrNamesTheTerm) {
    const TermCase& c = GetParam();
    SearchTerms terms;
    std::wstring refusal;
    const bool ok = ParseSearchTerms(c.text, kClock, terms, refusal);
    EXPECT_EQ(ok, c.accepted) << c.text << " " << refusal;
    if (!c.accepted) {
        // Regex refusals add a reason after the quoted term, as the start table shows, so only
        // their prefix is compared.
        EXPECT_TRUE(refusal == FilterRefusal(c.refused) || refusal.starts_with(L"无效正则表达式：“" + std::wstring(c.refused)))
            << c.text << " -> " << refusal;
    }
}

// Rows mark the edges: ext takes one or more dot-free extensions split by semicolons, in any case
// and with a leading dot, but no empty one; nothing is below size 0 and a range must not run
// backwards; dates need a four-digit year and a real day, and 2026 has no February 29; folder: and
// file: take no value; an unknown key or a bad name term such as a**b refuses the whole text
// naming that term.
INSTANTIATE_TEST_SUITE_P(
    Filters, TermTable,
    testing::Values(TermCase{L"ext:pdf", true, nullptr}, TermCase{L"EXT:.pdf;Doc;docx", true, nullptr},
                    TermCase{L"ext:", false, L"ext:"}, TermCase{L"ext:pdf;", false, L"ext:pdf;"},
                    TermCase{L"ext:tar.gz", false, L"ext:tar.gz"}, TermCase{L"size:>10mb", true, nullptr},
                    TermCase{L"size:<4kb", true, nullptr}, TermCase{L"size:1mb..20mb", true, nullptr},
                    TermCase{L"size:1.5GB", true, nullptr}, TermCase{L"size:..2kb", true, nullptr},
                    TermCase{L"size:>=0", true, nullptr}, TermCase{L"size:<0", false, L"size:<0"},
                    TermCase{L"size:20mb..1mb", false, L"size:20mb..1mb"}, TermCase{L"size:big", false, L"size:big"},
                    TermCase{L"size:10xb", false, L"size:10xb"}, TermCase{L"size:>", false, L"size:>"},
                    TermCase{L"dm:2026-12", true, nullptr}, TermCase{L"dm:2026-12-01..2026-12-13", true, nullptr},
                    TermCase{L"dc:today", true, nullptr}, TermCase{L"dm:Yesterday", true, nullptr},
                    TermCase{L"dm:thisweek", true, nullptr}, TermCase{L"dm:lastweek", true, nullptr},
                    TermCase{L"dm:2026", true, nullptr}, TermCase{L"dm:2026/2/28..", true, nullptr},
                    TermCase{L"dm:2026-13", false, L"dm:2026-13"}, TermCase{L"dm:2026-02-29", false, L"dm:2026-02-29"},
                    TermCase{L"dm:2026-12-13..2026-12-01", false, L"dm:2026-12-13..2026-12-01"},
                    TermCase{L"dm:tomorrow", false, L"dm:tomorrow"}, TermCase{L"dm:26-12", false, L"dm:26-12"},
                    TermCase{L"in:T:\\文档", true, nullptr}, TermCase{L"in:\"T:\\My Docs\\\"", true, nullptr},
                    TermCase{L"in:", false, L"in:"}, TermCase{L"folder:", true, nullptr},
                    TermCase{L"file:", true, nullptr}, TermCase{L"file:yes", false, L"file:yes"},
                    TermCase{L"regex:^img_\\d+", true, nullptr}, TermCase{L"regex:(a", false, L"regex:(a"},
                    TermCase{L"regex:", false, L"regex:"}, TermCase{L"colour:red", false, L"colour:red"},
                    TermCase{L"report ext:pdf size:>1mb", true, nullptr},
                    TermCase{L"report a**b", false, L"a**b"}, TermCase{L"c:\\x ext:pdf", true, nullptr}));

// Bounds are whole KB rounded up, both inclusive: >10mb is above 10240, so low is 10241; <4kb
// gives high 3; 1025 bytes and 1.5kb (1536 bytes) both round up to 2; an open upper end reads
// UINT64_MAX.
TEST(SearchTerms, SizesAreWholeKbRoundedUpAsStored) {
    struct Case {
        const wchar_t* term;
        uint64_t low;
        uint64_t high;
    } cases[] = {{L"size:>10mb", 10241, UINT64_MAX}, {L"size:>=10mb", 10240, UINT64_MAX},
                 {L"size:<4kb", 0, 3},            {L"size:<=4kb", 0, 4},
                 {L"size:1mb..20mb", 1024, 20480}, {L"size:1", 1, 1},
                 {L"size:1025b", 2, 2},           {L"size:<1kb", 0, 0},
                 {L"size:1.5kb", 2, 2},           {L"size:0", 0, 0}};
    for (const Case& c : cases) {
        SearchTerms terms;
        std::wstring refusal;
        ASSERT_TRUE(ParseSearchTerms(c.term, kClock, terms, refusal)) << c.term;
        // front() is the single size term each case parses.
        EXPECT_EQ(terms.sizes.front().low, c.low) << c.term;
        EXPECT_EQ(terms.sizes.front().high, c.high) << c.term;
    }
}

// Each date term becomes a half-open span [from, to) of UTC seconds at local midnights, so an
// inclusive end day such as ..2026-12-13 stops at the 14th and an open end is INT64_MAX; weeks
// start on Monday, and the February of leap 2024 runs to March 1.
TEST(SearchTerms, DatesAreLocalDaysOfTheClock) {
    struct Case {
        const wchar_t* term;
        int64_t from;
        int64_t to;
    } cases[] = {
        {L"dm:today", ChinaClock::LocalDay(2026, 12, 16), ChinaClock::LocalDay(2026, 12, 17)},
        {L"dm:yesterday", ChinaClock::LocalDay(2026, 12, 15), ChinaClock::LocalDay(2026, 12, 16)},
        {L"dm:thisweek", ChinaClock::LocalDay(2026, 12, 14), ChinaClock::LocalDay(2026, 12, 21)},
        {L"dm:lastweek", ChinaClock::LocalDay(2026, 12, 7), ChinaClock::LocalDay(2026, 12, 14)},
        {L"dm:2026-12", ChinaClock::LocalDay(2026, 12, 1), ChinaClock::LocalDay(2027, 1, 1)},
        {L"dm:2024-02", ChinaClock::LocalDay(2024, 2, 1), ChinaClock::LocalDay(2024, 3, 1)},
        {L"dm:2026", ChinaClock::LocalDay(2026, 1, 1), ChinaClock::LocalDay(2027, 1, 1)},
        {L"dm:2026-12-01..2026-12-13", ChinaClock::LocalDay(2026, 12, 1), ChinaClock::LocalDay(2026, 12, 14)},
        {L"dm:2026-11..", ChinaClock::LocalDay(2026, 11, 1), INT64_MAX},
    };
    for (const Case& c : cases) {
        SearchTerms terms;
        std::wstring refusal;
        ASSERT_TRUE(ParseSearchTerms(c.term, kClock, terms, refusal)) << c.term;
        // dm terms fill the modified list; each case adds one entry.
        EXPECT_EQ(terms.modified.front().from, c.from) << c.term;
        EXPECT_EQ(terms.modified.front().to, c.to) << c.term;
    }
}

// ---- the checks of the search box ----

struct StartCase {
    // One row for CheckSearchText: mode and runText are read only for Run rows, status only for
    // Refused rows.
    const wchar_t* text;
    bool filters;
    StartDecision decision;
    const wchar_t* status;  // Refused: the whole status text
    SearchMode mode;
    const wchar_t* runText;
};

class FilterStartTable : public testing::TestWithParam<StartCase> {};

// filters switches the option, so the same size:>big is refused with it and runs as plain name
// text without it.
TEST_P(FilterStartTable, RefusesNamingTheTermAndKeepsTodaysRulesForOneNameTerm) {
    const StartCase& c = GetParam();
    const SearchStartCheck r = CheckSearchText(c.text, true, c.filters, kClock);
    ASSERT_EQ(c.decision, r.decision) << c.text;
    if (c.decision == StartDecision::Refused) {
        // StatusText is compared whole, quotes and reason included.
        EXPECT_EQ(std::wstring(c.status), r.StatusText()) << c.text;
    }
    if (c.decision == StartDecision::Run) {
        EXPECT_EQ(c.mode, r.mode) << c.text;
        // runText is the text after the check rewrote it, as in the folder rows.
        EXPECT_EQ(std::wstring(c.runText), r.text) << c.text;
    }
}

// Short names for the rows below.
constexpr auto Run = StartDecision::Run;
constexpr auto Refused = StartDecision::Refused;

// A path runs as a folder browse with its trailing backslash dropped, and c; with blanks around it
// is read as c:; a bad name term such as a**b gets the general invalid-criteria status, not a
// term-naming one; a UNC path is refused even with a filter after it; empty quotes count as an
// empty search, like blanks.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterStartTable,
    testing::Values(
        StartCase{L"size:>big", true, Refused, L"无效搜索标准：“size:>big”。", ModeCustom, nullptr},
        StartCase{L"size:>big", false, Run, nullptr, ModeCustom, L"size:>big"},
        StartCase{L"report regex:[a-", true, Refused, L"无效正则表达式：“regex:[a-”（缺少右方括号）。", ModeCustom, nullptr},
        StartCase{L"report regex:a{2,1}", true, Refused, L"无效正则表达式：“regex:a{2,1}”（重复次数无效）。", ModeCustom,
                  nullptr},
        StartCase{L"my report", true, Run, nullptr, ModeCustom, L"my report"},
        StartCase{L"c:\\windows\\", true, Run, nullptr, ModeFolderBrowse, L"c:\\windows"},
        StartCase{L" c;\\windows ", true, Run, nullptr, ModeFolderBrowse, L"c:\\windows"},
        StartCase{L"a**b", true, Refused, kStatusInvalidCriteria, ModeCustom, nullptr},
        StartCase{L"\\\\server\\x ext:pdf", true, Refused, kStatusUncNotSupported, ModeCustom, nullptr},
        StartCase{L"\"\"", true, Refused, kStatusEmptySearch, ModeCustom, nullptr},
        StartCase{L"   ", true, Refused, kStatusEmptySearch, ModeCustom, nullptr}));

// ---- regular expressions ----

struct RegexCase {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
};

class RegexTable : public testing::TestWithParam<RegexCase> {};

// Compile must accept each row; Matches then finds the pattern anywhere in the name unless
// anchored, ignoring case, e.g. report inside Annual REPORT.doc.
TEST_P(RegexTable, MatchesAsEcmaScriptIgnoringCase) {
    const RegexCase& c = GetParam();
    NameRegex regex;
    std::wstring error;
    ASSERT_TRUE(regex.Compile(c.pattern, error)) << c.pattern << " " << error;
    EXPECT_EQ(regex.Matches(c.name, wcslen(c.name)), c.matches) << c.pattern << " on " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Regex, RegexTable,
    testing::Values(
        RegexCase{L"^img_\\d{4}\\.jpg$", L"IMG_1234.JPG", true}, RegexCase{L"^img_\\d{4}\\.jpg$", L"img_123.jpg", false},
        RegexCase{L"^img_\\d{4}\\.jpg$", L"xIMG_1234.jpg", false}, RegexCase{L"report", L"Annual REPORT.doc", true},
        RegexCase{L"[a-c]+x", L"ABCX", true}, RegexCase{L"[^a-z]", L"abc", false}, RegexCase{L"[^a-z]", L"ab1", true},
        RegexCase{L"\\bnote", L"my notes", true}, RegexCase{L"\\bnote", L"keynote", false},
        RegexCase{L"\\Bnote", L"keynote", true}, RegexCase{L"(?:ab|cd){2}$", L"xCDab", true},
        RegexCase{L"(?:ab|cd){2}$", L"xCDa", false}, RegexCase{L"colou?r", L"COLOR", true},
        RegexCase{L"a.c", L"a\u00e9c", true}, RegexCase{L"\\w+\\s\\w+", L"two words", true},
        RegexCase{L"\\w+\\s\\w+", L"oneword", false}, RegexCase{L"\\x41\\u0042", L"ab", true},
        RegexCase{L"r\u00e9sum\u00e9", L"R\u00c9SUM\u00c9.pdf", true}, RegexCase{L"\\.", L"noext", false},
        RegexCase{L"^$", L"", true}, RegexCase{L"a{0}b", L"b", true}, RegexCase{L"(a*)*b", L"aaab", true},
        RegexCase{L"x*", L"anything", true}, RegexCase{L"a|b|^c$", L"C", true}, RegexCase{L"[\\d.]+$", L"v1.2", true},
        RegexCase{L"a+?b", L"aab", true}, RegexCase{L"\\|", L"a|b", true}, RegexCase{L"[]", L"a", false},
        RegexCase{L"[^]", L"a", true}, RegexCase{L"\\d{4}$", L"report 2026", true},
        RegexCase{L"\\d{4}$", L"report 2026.pdf", false}, RegexCase{L"[xy]z", L"aaaaxaayz", true},
        RegexCase{L"^[xy]z", L"yz", true}, RegexCase{L"^[xy]z", L"ayz", false}, RegexCase{L"ab|cd", L"xxxcd", true}));

struct BadRegexCase {
    const wchar_t* pattern;
    const wchar_t* error;
};

class BadRegexTable : public testing::TestWithParam<BadRegexCase> {};

// error is the reason alone; a refused regex term puts it in parentheses after the quoted term, as
// the start table shows for [a-.
TEST_P(BadRegexTable, IsRefusedWithItsError) {
    const BadRegexCase& c = GetParam();
    NameRegex regex;
    std::wstring error;
    EXPECT_FALSE(regex.Compile(c.pattern, error)) << c.pattern;
    EXPECT_EQ(error, c.error) << c.pattern;
}

// A count above 1000 is refused, and nested counts are refused as too complex, both 1000 by 1000
// and 50 by 50 (2500); back references, lookahead and named groups are refused rather than
// ignored, \x needs two hex digits, and a trailing backslash has its own error.
INSTANTIATE_TEST_SUITE_P(
    Regex, BadRegexTable,
    testing::Values(BadRegexCase{L"(ab", L"缺少右圆括号"}, BadRegexCase{L"ab)", L"多余的右圆括号"},
                    BadRegexCase{L"[ab", L"缺少右方括号"}, BadRegexCase{L"[z-a]", L"字符范围无效"},
                    BadRegexCase{L"*a", L"重复符号前没有可重复的内容"}, BadRegexCase{L"a**", L"重复符号前没有可重复的内容"},
                    BadRegexCase{L"^*", L"重复符号前没有可重复的内容"}, BadRegexCase{L"a{2,1}", L"重复次数无效"},
                    BadRegexCase{L"a{1001}", L"重复次数无效"}, BadRegexCase{L"a{x}", L"重复次数无效"},
                    BadRegexCase{L"\\q", L"无效的转义"}, BadRegexCase{L"\\x4", L"无效的转义"},
                    BadRegexCase{L"ab\\", L"末尾的反斜杠没有可转义的字符"}, BadRegexCase{L"(a)\\1", L"不支持反向引用"},
                    BadRegexCase{L"a(?=b)", L"不支持先行断言"}, BadRegexCase{L"(?<x>a)", L"无效的分组"},
                    BadRegexCase{L"(a{1000}){1000}", L"表达式过于复杂"}, BadRegexCase{L"((a{50}){50})", L"表达式过于复杂"}));

// Expressions that take a backtracking engine exponential time stay within the bound.
TEST(NameRegexBound, PathologicalExpressionsDoBoundedWork) {
    // 255 units of a with no b, c or x, so every pattern must try its alternatives and still fail;
    // ^(a+)+$x can never match because nothing follows the end.
    const std::wstring name(255, L'a');
    for (const wchar_t* pattern : {L"(a*)*b", L"(a|a)*b", L"(a|aa)*c", L"(.*){20}b", L"^(a+)+$x"}) {
        NameRegex regex;
        std::wstring error;
        ASSERT_TRUE(regex.Compile(pattern, error)) << pattern;
        // Besides the false result, each compiled program must fit within kMaxProgram.
        EXPECT_LE(regex.ProgramSize(), NameRegex::kMaxProgram);
        EXPECT_FALSE(regex.Matches(name.data(), name.size())) << pattern;
    }
}

// The literal is uppercased and escapes break a run: \*abc gives ABC, and ^img_\d+\.jpg keeps IMG_
// (4 units) over JPG (3); an optional unit breaks too (ab?cdef gives CDEF), a top-level | leaves
// none, a group is not top level, and of X and Y the first wins.
TEST(NameRegexLiteral, IsTheLongestTopLevelRunOfPlainUnits) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* literal;
    } cases[] = {{L"^img_\\d+\\.jpg", L"IMG_"}, {L"report-\\d{4}", L"REPORT-"}, {L"a|bcd", L""},
                 {L"ab?cdef", L"CDEF"},       {L"\\*abc", L"ABC"},          {L"x(abcdef)y", L"X"}};
    for (const Case& c : cases) {
        NameRegex regex;
        std::wstring error;
        ASSERT_TRUE(regex.Compile(c.pattern, error)) << c.pattern;
        EXPECT_EQ(regex.RequiredLiteral(), c.literal) << c.pattern;
    }
}

// ---- the walk ----

uint32_t At(int year, int month, int day, int hour) {
    // A local wall time of the test zone as UTC seconds, narrowed to uint32_t, which these times
    // fit.
    return static_cast<uint32_t>(ChinaClock::Utc(year, month, day, hour) - ChinaClock::kOffset);
}

// Files of every kind of size and time around the edges the terms draw (local time UTC+8).
TestFolder FilterVolume() {
    // Edges in the tree: sizes 10240 and 10241, 20480 and 20481, 1024, 4, 3 and 0 KB; local times
    // at the last hour of the 15th and midnight of the 16th, of November 30 and December 1, and of
    // the year's end; a folder named Archive.pdf, a file readme. with an empty extension, and
    // summary.pdf.bak whose extension is bak.
    TestFolder root{L"T:"};
    root.folders = {
        {L"Archive.pdf",
         false,
         {{L"2025", false, {}, {{L"old report.pdf", 10241, At(2025, 3, 1, 9), At(2025, 3, 1, 9)}}}},
         {{L"big.iso", 4194304, At(2026, 12, 15, 23), At(2026, 1, 1, 0)},
          {L"exact.bin", 10240, At(2026, 12, 16, 0), At(2026, 12, 16, 0)}}},
        {L"Docs",
         false,
         {{L"文档", false, {}, {{L"会议记录.doc", 30, At(2026, 12, 14, 0), At(2026, 12, 7, 0)}}}},
         {{L"IMG_0001.JPG", 2048, At(2026, 12, 13, 23), At(2026, 12, 13, 23)},
          {L"img_12.jpg", 1, At(2026, 12, 1, 0), At(2026, 11, 30, 23)},
          {L"notes", 0, At(2026, 12, 16, 12), At(2026, 12, 16, 12)},
          {L"report 2026.PDF", 1024, At(2026, 12, 6, 23), At(2026, 12, 6, 23)},
          {L"report.docx", 3, At(2026, 11, 30, 23), At(2026, 11, 30, 23)},
          {L"summary.pdf.bak", 20480, At(2026, 12, 10, 5), At(2026, 12, 10, 5)}}},
        {L"My Docs", false, {}, {{L"report final.doc", 20481, At(2026, 12, 31, 23), At(2027, 1, 1, 0)}}},
    };
    root.files = {{L"readme.", 4, At(2026, 12, 9, 0), At(2026, 12, 9, 0)},
                  {L"zz.PDF", 5, At(2026, 12, 20, 0), At(2026, 12, 20, 0)}};
    return root;
}

// One row of the reference list: folders carry the summed size of everything beneath them and zero
// times, so date cases expect no folders.
struct Item {
    std::wstring folder;
    std::wstring name;
    bool isFolder;
    uint64_t sizeKb;
    int64_t modified;
    int64_t created;
    // Matches the folder|name strings built from the walk's results.
    std::wstring Key() const { return folder + L"|" + name; }
};

// Every item of the tree, read from the tree itself (folder sizes summed as the volume writer
// sums them).
uint64_t Collect(const TestFolder& folder, const std::wstring& path, std::vector<Item>& items) {
    // Depth first, each folder's row after its contents, with the total of its files and
    // subfolders: My Docs is 20481, Docs is 23586 (its own 23556 plus 30 in its subfolder).
    uint64_t total = 0;
    for (const TestFolder& sub : folder.folders) {
        const std::wstring subPath = (path.back() == L'\\' ? path : path + L"\\") + sub.name;
        const uint64_t size = Collect(sub, subPath, items);
        items.push_back({path, sub.name, true, size, 0, 0});
        total += size;
    }
    for (const TestFile& file : folder.files) {
        items.push_back({path, file.name, false, file.sizeKB, file.modified, file.created});
        total += file.sizeKB;
    }
    return total;
}

std::wstring Extension(const std::wstring& name) {
    // The last dot counts, so summary.pdf.bak gives bak; no dot or a trailing dot, as in readme.,
    // gives an empty extension.
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos || dot + 1 == name.size() ? L"" : name.substr(dot + 1);
}

bool EqualsIgnoringAsciiCase(std::wstring a, std::wstring b) {
    // Both sides are folded by towupper before comparing.
    for (wchar_t& c : a) c = static_cast<wchar_t>(towupper(c));
    for (wchar_t& c : b) c = static_cast<wchar_t>(towupper(c));
    return a == b;
}

bool ContainsIgnoringCase(std::wstring text, std::wstring part) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    for (wchar_t& c : part) c = static_cast<wchar_t>(towupper(c));
    return text.find(part) != std::wstring::npos;
}

// Half-open test against local midnights, the same spans the date terms parse to.
bool Within(int64_t t, int y1, int m1, int d1, int y2, int m2, int d2) {
    return t >= ChinaClock::LocalDay(y1, m1, d1) && t < ChinaClock::LocalDay(y2, m2, d2);
}

struct WalkCase {
    const wchar_t* text;
    SearchMode mode;
    // selects is the reference: what the walk must return, computed from the tree rather than from
    // the database.
    std::function<bool(const Item&)> selects;
};

class FilterWalkTest : public testing::TestWithParam<WalkCase> {
protected:
    // The database is written once for the suite; every case reads the same file.
    static void SetUpTestSuite() {
        dir_ = new QOR40Lib::Testing::TempDir();
        Testing::WriteVolumeDatabase(dir_->File(L"f.db"), FilterVolume());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static QOR40Lib::Testing::TempDir* dir_;
};

QOR40Lib::Testing::TempDir* FilterWalkTest::dir_ = nullptr;

TEST_P(FilterWalkTest, SelectsWhatTheTreeSays) {
    const WalkCase& c = GetParam();
    Testing::TestCacheReader reader;
    // Mounted as T:\, the root the tree and the expected keys use.
    reader.AddVolume(L"T:\\", dir_->File(L"f.db"));
    UserData::BlockedFolders blocked;
    ClassFolders folders;
    // Neither flag is ever set, so the walk runs to its end.
    volatile LONG stop = 0;
    volatile LONG pending = 0;
    // Each case runs twice, with the usual split threshold and with 1 byte, the run reported as
    // the split walk; both must find the same set.
    for (DWORD splitFrom : {WalkEnvironment::kSplitWalkBytes, DWORD{1}}) {
        RequestCopy request;
        request.mode = c.mode;
        request.displayText = c.text;
        // matchText comes from the same text; filters on lets the terms be read as filters.
        request.matchText = MatchText(c.text);
        request.filters = true;
        WalkEnvironment env{&reader, &blocked, &folders, &stop, &pending};
        env.splitWalkFromBytes = splitFrom;
        // The test clock decides today and the weeks for the date terms.
        env.clock = &kClock;
        ResultSet set;
        {
            // The blocked folders' lock is held across the walk, as in the option test below.
            System::ScopedLock lock(blocked.Lock());
            ASSERT_TRUE(RunSearchWalk(request, env, set));
        }
        std::vector<std::wstring> found;
        // Keys are folder|name; both lists are sorted before comparing, so only membership counts.
        for (size_t i = 0; i < set.Count(); ++i) found.push_back(std::wstring(set.At(i)->folder) + L"|" + set.At(i)->name);
        std::vector<Item> items;
        // The expected list is rebuilt from a fresh FilterVolume, independent of the database.
        Collect(FilterVolume(), L"T:\\", items);
        std::vector<std::wstring> expected;
        for (const Item& item : items) {
            if (c.selects(item)) expected.push_back(item.Key());
        }
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.text << (splitFrom == 1 ? " (split walk)" : "");
    }
}

// Predicates follow each term's edges: ext:pdf also takes the folder Archive.pdf and any case, but
// not summary.pdf.bak; size:>10mb leaves exact.bin at 10240 and takes folders above it, 2025 at
// 10241 among them; size:<4kb leaves readme. at 4; date terms never select folders, whose times
// are zero; in: takes a lowercase path with a trailing backslash; regexes and name words match
// folder names as well.
INSTANTIATE_TEST_SUITE_P(
    EachFilter, FilterWalkTest,
    testing::Values(
        WalkCase{L"ext:pdf", ModeCustom, [](const Item& i) { return EqualsIgnoringAsciiCase(Extension(i.name), L"pdf"); }},
        WalkCase{L"ext:doc;DOCX;iso", ModeCustom,
                 [](const Item& i) {
                     const std::wstring e = Extension(i.name);
                     return EqualsIgnoringAsciiCase(e, L"doc") || EqualsIgnoringAsciiCase(e, L"docx") ||
                            EqualsIgnoringAsciiCase(e, L"iso");
                 }},
        WalkCase{L"size:>10mb", ModeCustom, [](const Item& i) { return i.sizeKb > 10240; }},
        WalkCase{L"size:<4kb file:", ModeCustom, [](const Item& i) { return !i.isFolder && i.sizeKb < 4; }},
        WalkCase{L"size:1mb..20mb", ModeCustom, [](const Item& i) { return i.sizeKb >= 1024 && i.sizeKb <= 20480; }},
        WalkCase{L"dm:2026-12", ModeCustom,
                 [](const Item& i) { return !i.isFolder && Within(i.modified, 2026, 12, 1, 2027, 1, 1); }},
        WalkCase{L"dm:2026-12-01..2026-12-13", ModeCustom,
                 [](const Item& i) { return !i.isFolder && Within(i.modified, 2026, 12, 1, 2026, 12, 14); }},
        WalkCase{L"dm:today", ModeCustom,
                 [](const Item& i) { return !i.isFolder && Within(i.modified, 2026, 12, 16, 2026, 12, 17); }},
        WalkCase{L"dm:yesterday", ModeCustom,
                 [](const Item& i) { return !i.isFolder && Within(i.modified, 2026, 12, 15, 2026, 12, 16); }},
        WalkCase{L"dm:thisweek", ModeCustom,
                 [](const Item& i) { return !i.isFolder && Within(i.modified, 2026, 12, 14, 2026, 12, 21); }},
        WalkCase{L"dc:lastweek", ModeCustom,
                 [](const Item& i) { return !i.isFolder && Within(i.created, 2026, 12, 7, 2026, 12, 14); }},
        WalkCase{L"in:t:\\docs\\ folder:", ModeCustom,
                 [](const Item& i) { return i.isFolder && i.folder.starts_with(L"T:\\Docs"); }},
        WalkCase{L"in:\"T:\\My Docs\"", ModeCustom, [](const Item& i) { return i.folder == L"T:\\My Docs"; }},
        WalkCase{L"in:T:\\Docs\\文档 file:", ModeCustom,
                 [](const Item& i) { return !i.isFolder && i.folder == L"T:\\Docs\\文档"; }},
        WalkCase{L"folder:", ModeCustom, [](const Item& i) { return i.isFolder; }},
        WalkCase{L"regex:^img_\\d+\\.jpg$", ModeCustom,
                 [](const Item& i) { return i.name == L"IMG_0001.JPG" || i.name == L"img_12.jpg"; }},
        WalkCase{L"regex:\\d{4}", ModeCustom,
                 [](const Item& i) {
                     // 2025 is a folder and still matches; img_12.jpg has only two digits.
                     return i.name == L"2025" || i.name == L"IMG_0001.JPG" || i.name == L"report 2026.PDF";
                 }},
        WalkCase{L"report ext:pdf", ModeCustom,
                 [](const Item& i) {
                     return ContainsIgnoringCase(i.name, L"report") && EqualsIgnoringAsciiCase(Extension(i.name), L"pdf");
                 }},
        WalkCase{L"report doc", ModeCustom,
                 [](const Item& i) { return ContainsIgnoringCase(i.name, L"report") && ContainsIgnoringCase(i.name, L"doc"); }},
        WalkCase{L"\"report final.doc\"", ModeCustom, [](const Item& i) { return i.name == L"report final.doc"; }},
        WalkCase{L"*. in:T:\\Docs", ModeCustom,
                 [](const Item& i) { return i.folder.starts_with(L"T:\\Docs") && i.name.find(L'.') == std::wstring::npos; }},
        WalkCase{L"size:>10mb folder:", ModeShowAll, [](const Item& i) { return i.isFolder && i.sizeKb > 10240; }},
        WalkCase{L"size:>1mb", ModeDocuments,
                 [](const Item& i) {
                     // In this tree the Documents category keeps the .doc and .pdf files, not
                     // report.docx, so the predicate spells it out by extension.
                     const std::wstring e = Extension(i.name);
                     return !i.isFolder && i.sizeKb > 1024 &&
                            (EqualsIgnoringAsciiCase(e, L"doc") || EqualsIgnoringAsciiCase(e, L"pdf"));
                 }},
        WalkCase{L"report size:<=1mb", ModeDocuments,
                 [](const Item& i) {
                     // report.docx at 3 KB is within the size but not kept by the category,
                     // leaving only report 2026.PDF at exactly 1024.
                     return !i.isFolder && i.sizeKb <= 1024 && ContainsIgnoringCase(i.name, L"report") &&
                            EqualsIgnoringAsciiCase(Extension(i.name), L"pdf");
                 }}));

// With the option on, a text of one name term finds what it finds with the option off.
TEST(FilterOption, OneNameTermFindsWhatItFindsWithoutFilters) {
    // Each text is walked with the option on and off and the lists are compared in order with each
    // rank, so the option must change neither the set, its order nor the ranks for a text of one
    // name term.
    QOR40Lib::Testing::TempDir dir;
    Testing::WriteVolumeDatabase(dir.File(L"f.db"), FilterVolume());
    Testing::TestCacheReader reader;
    reader.AddVolume(L"T:\\", dir.File(L"f.db"));
    UserData::BlockedFolders blocked;
    ClassFolders folders;
    auto walk = [&](const wchar_t* text, bool filters, SearchMode mode) {
        RequestCopy request;
        request.mode = mode;
        request.displayText = text;
        request.matchText = MatchText(text);
        request.filters = filters;
        WalkEnvironment env{&reader, &blocked, &folders, nullptr, nullptr};
        ResultSet set;
        System::ScopedLock lock(blocked.Lock());
        // The walk's return value is not checked here; only the sets are compared.
        RunSearchWalk(request, env, set);
        std::vector<std::wstring> items;
        for (size_t i = 0; i < set.Count(); ++i)
            items.push_back(std::wstring(set.At(i)->folder) + L"|" + set.At(i)->name + L"|" +
                            std::to_wstring(set.At(i)->rank));
        return items;
    };
    // Plain words, wildcards, a quoted name and *. (names without a dot) cover the name-term
    // forms.
    for (const wchar_t* text : {L"report", L"*.pdf", L"\"notes\"", L"img*", L"*.", L"r?port"}) {
        EXPECT_EQ(walk(text, true, ModeCustom), walk(text, false, ModeCustom)) << text;
    }
    // An empty text in a category must not change either.
    EXPECT_EQ(walk(L"", true, ModeDocuments), walk(L"", false, ModeDocuments));
}

// ---- the query protocol ----

TEST(FilterQuery, TheOptionTravelsAndLetsACategoryTakeTerms) {
    // The options go through EncodeSearchRequest and ParseRequest, which returns an empty string
    // on success and a refusal text otherwise.
    QueryOptions options;
    options.mode = ModeMusic;
    options.filters = true;
    options.pinyin = true;
    options.text = L"size:>1mb";
    std::string line;
    ASSERT_TRUE(EncodeSearchRequest(options, line));
    ParsedRequest parsed;
    ASSERT_EQ(ParseRequest(line, parsed), L"");
    EXPECT_TRUE(parsed.options.filters);
    EXPECT_TRUE(parsed.options.pinyin);
    EXPECT_EQ(parsed.options.text, L"size:>1mb");
    // With filters on, a category such as Music may carry terms: the plan runs in that mode with
    // filters kept.
    const SearchPlan plan = PlanSearch(parsed.options);
    EXPECT_TRUE(plan.run);
    EXPECT_EQ(plan.mode, ModeMusic);
    EXPECT_TRUE(plan.filters);

    // Without the option the same request is already refused by ParseRequest.
    options.filters = false;
    ASSERT_TRUE(EncodeSearchRequest(options, line));
    EXPECT_EQ(ParseRequest(line, parsed), L"a category takes no text");

    options.mode = ModeCustom;
    options.filters = true;
    // In custom mode a bad term passes parsing; the refusal naming it comes from PlanSearch.
    options.text = L"report size:>huge";
    ASSERT_TRUE(EncodeSearchRequest(options, line));
    ASSERT_EQ(ParseRequest(line, parsed), L"");
    const SearchPlan refused = PlanSearch(parsed.options);
    EXPECT_FALSE(refused.run);
    EXPECT_EQ(refused.refusal, L"无效搜索标准：“size:>huge”。");
}

}  // namespace
}  // namespace QOR40Lib::Search
