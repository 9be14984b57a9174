/*
 * Checks the name-list matcher against three references: tables of typed text with the indexes of
 * the names it must find, a recursive glob matcher over random names, and, for the in-place scan,
 * the scan of the upper-cased copy. Each scan loop starts at position 0, turns every hit into a
 * name index by counting the "|" units it skipped, and resumes right after the hit's own "|".
 * Patterns come from PrepareNamePattern, whose kind decides which implicit stars the glob
 * reference adds. The last test checks the table helpers that the in-place scan relies on.
 */
#include "NameMatcher.h"

#include "NameListCase.h"
#include "SearchStart.h"

#include "UpperCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// Builds the form FindNext scans: each name followed by "|", then upper-cased into a buffer of the
// same length, so positions in the copy are the stored ones.
std::wstring BuildList(const std::vector<std::wstring>& names) {
    std::wstring stored;
    for (const std::wstring& n : names) stored += n + L"|";
    std::wstring upper(stored.size(), L'\0');
    UpperCaseList(stored.data(), stored.size(), upper.data());
    return upper;
}

// The indexes of the names that the typed text finds, the way the walk scans a list.
std::vector<size_t> Scan(const std::vector<std::wstring>& names, const wchar_t* typed) {
    // ModeCustom is the only mode in which PrepareNamePattern strips a lone trailing dot from an
    // ends-with pattern and sets noDot; the EXPECT only reports a typed text that fails to parse.
    NamePattern pattern;
    EXPECT_TRUE(PrepareNamePattern(MatchText(typed), ModeCustom, pattern)) << typed;
    const std::wstring list = BuildList(names);
    std::vector<size_t> found;
    // Typed "*." leaves empty text once its dot is stripped, so every name is a candidate and the
    // noDot filter below decides; FindNext is only given non-empty patterns.
    if (pattern.text.empty()) {
        for (size_t i = 0; i < names.size(); ++i) found.push_back(i);
    } else {
        NameMatcher matcher(pattern);
        size_t position = 0;
        size_t index = 0;
        size_t start = 0;
        size_t end = 0;
        while (matcher.FindNext(list.data(), list.size(), position, start, end)) {
            // CountSeparators over the skipped span [position, start) gives the number of whole
            // names passed. For "ab" over "A|BC|AB|", start is 5, the span "A|BC|" holds two
            // separators, and the index is 2.
            index += CountSeparators(list.data() + position, start - position);
            found.push_back(index);
            // end is the found name's "|", so the next search starts at the following name, and
            // index moves past the name just reported.
            position = end + 1;
            ++index;
        }
    }
    // noDot is applied afterwards, to the names as given: for "*." all three names are found, and
    // "a.b" and "x." are dropped, leaving {0}.
    if (pattern.noDot) std::erase_if(found, [&](size_t i) { return names[i].find(L'.') != std::wstring::npos; });
    return found;
}

// One table row: the typed text, the names in list order, and the indexes of the names it must
// find, ascending because the scan reports them in list order.
struct MatchCase {
    const wchar_t* typed;
    std::vector<std::wstring> names;
    std::vector<size_t> expected;
};

class MatchTable : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, FindsEachMatchingNameOnceInListOrder) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(c.expected, Scan(c.names, c.typed)) << c.typed;
}

// As a contains pattern, "report" is absent only from "rep", so the first row expects {0, 1, 2, 3,
// 5}; quotes and stars then narrow that by where the name may have other units.
const std::vector<std::wstring> kReports = {L"report", L"Report.txt", L"myreport", L"my report.TXT", L"rep", L"xreportx"};

// No "?" and no inner star, so each row tests only the kind's anchoring; "aa" against "AAA|A|AA"
// checks that overlapping occurrences in one name give one hit, and that "A|A" across a separator
// gives none.
INSTANTIATE_TEST_SUITE_P(
    Plain, MatchTable,
    testing::Values(MatchCase{L"report", kReports, {0, 1, 2, 3, 5}},
                    MatchCase{L"report*", kReports, {0, 1}},
                    MatchCase{L"\"report", kReports, {0, 1}},
                    MatchCase{L"*report", kReports, {0, 2}},
                    MatchCase{L"report\"", kReports, {0, 2}},
                    MatchCase{L"\"report\"", kReports, {0}},
                    MatchCase{L"*.txt", kReports, {1, 3}},
                    MatchCase{L"*log*", {L"log", L"catalog.db", L"x"}, {0, 1}},
                    MatchCase{L"\"a\"", {L"ab", L"a", L"ba", L"A"}, {1, 3}},
                    // Names next to the separators: a match may not run into the next name.
                    MatchCase{L"ab", {L"xa", L"bx", L"ab"}, {2}},
                    MatchCase{L"\"ab\"", {L"ab", L"ab", L"aab", L"abb"}, {0, 1}},
                    MatchCase{L"*ab", {L"ab", L"xab", L"abx", L"ab"}, {0, 1, 3}},
                    MatchCase{L"ab*", {L"ab", L"xab", L"abx", L"ab"}, {0, 2, 3}},
                    MatchCase{L"aa", {L"aaa", L"a", L"aa"}, {0, 2}},
                    MatchCase{L"\u00e9t\u00e9", {L"\u00c9T\u00c9.doc", L"ete"}, {0}},
                    MatchCase{L"long-name-over-eight", {L"a", L"some-long-name-over-eight-chars.txt"}, {1}}));

// A contains pattern keeps its inner star in the text, so "a*b" finds "AXBXB" but not "ba"; "?"
// takes exactly one unit, so "\"a?c\"" accepts "a.c" but neither "ac" nor "abbc".
INSTANTIATE_TEST_SUITE_P(
    Wildcards, MatchTable,
    testing::Values(MatchCase{L"a*b", {L"AXBXB", L"ba", L"ab", L"a", L"xaybz"}, {0, 2, 4}},
                    MatchCase{L"\"a*b\"", {L"AXBXB", L"AXBXBC", L"ab", L"aXb"}, {0, 2, 3}},
                    MatchCase{L"a*b*", {L"AXBXB", L"xAB", L"ab1"}, {0, 2}},
                    MatchCase{L"*a*b", {L"AXBXB", L"xAB", L"xabc"}, {0, 1}},
                    MatchCase{L"?ab", {L"ab", L"xab", L"xxab", L"xabx"}, {1, 2, 3}},
                    MatchCase{L"\"?ab\"", {L"ab", L"xab", L"xxab"}, {1}},
                    MatchCase{L"ab?", {L"ab", L"abx", L"abxy"}, {1, 2}},
                    MatchCase{L"\"ab?\"", {L"ab", L"abx", L"abxy"}, {1}},
                    MatchCase{L"?b*", {L"b", L"ab", L"abc", L"bb"}, {1, 2, 3}},
                    MatchCase{L"?b\"", {L"b", L"ab", L"abc", L"xxb"}, {1, 3}},
                    MatchCase{L"\"a?c\"", {L"abc", L"ac", L"abbc", L"a.c"}, {0, 3}},
                    MatchCase{L"a*a*a", {L"aa", L"aaa", L"abababa", L"bab"}, {1, 2}},
                    MatchCase{L"\"a*ab\"", {L"aab", L"aaab", L"abab", L"ab", L"aabb"}, {0, 1, 2}},
                    MatchCase{L"x*yz", {L"xyyz", L"xyz", L"xzy", L"xyzy"}, {0, 1, 3}},
                    MatchCase{L"*x*yz\"", {L"xyyz", L"xyzy", L"axbyz"}, {0, 2}},
                    MatchCase{L"a?", {L"a", L"ab", L"ca", L"ba"}, {1}},
                    MatchCase{L"*.", {L"readme", L"a.b", L"x."}, {0}},
                    MatchCase{L"*read.", {L"README", L"read.me", L"xread", L"reads", L"Read"}, {2, 4}},
                    MatchCase{L"*r?ad.", {L"README", L"ROAD", L"r.ad", L"xREAD"}, {1, 3}}));

// A direct statement of the requirement: the whole name against the pattern with the kind's
// implicit stars, by plain recursion.
bool Reference(const wchar_t* p, const wchar_t* s) {
    // An empty pattern matches only an empty rest; "*" either takes nothing or takes one unit and
    // stays; "?" takes any one unit; any other unit must be equal. The branching grows with the
    // stars, which the short names and patterns below keep small.
    if (*p == 0) return *s == 0;
    if (*p == L'*') return Reference(p + 1, s) || (*s != 0 && Reference(p, s + 1));
    if (*s == 0) return false;
    return (*p == L'?' || *p == *s) && Reference(p + 1, s + 1);
}

TEST(NameMatcher, AgreesWithTheRequirementOnRandomNamesAndPatterns) {
    // A fixed seed draws the same 3000 lists and patterns on every run, so a failure repeats.
    std::mt19937 random(4242);
    // Names and patterns share the units a, b and "."; the index is taken modulo 3, so the array's
    // final nul is never drawn.
    const wchar_t alphabet[] = L"ab.";
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::wstring> names(1 + random() % 6);
        for (std::wstring& n : names) {
            n.resize(random() % 7);
            for (wchar_t& c : n) c = alphabet[random() % 3];
        }
        // Names drawn with length 0 are dropped, and a round whose names all came out empty is
        // skipped.
        std::erase_if(names, [](const std::wstring& n) { return n.empty(); });
        if (names.empty()) continue;
        std::wstring core(1 + random() % 4, L'a');
        for (wchar_t& c : core) {
            // Of six picks, 4 gives "?" and 5 gives "*"; picks 0 to 3 give a, b, "." and a again,
            // since pick 3 wraps to index 0.
            const unsigned pick = random() % 6;
            c = pick == 4 ? L'?' : pick == 5 ? L'*' : alphabet[pick % 3];
        }
        // Four anchorings: none (contains), quotes at both ends (exact), a leading quote
        // (begins-with) and a trailing quote (ends-with); stars at the core's own ends can change
        // the kind.
        const wchar_t* anchors[][2] = {{L"", L""}, {L"\"", L"\""}, {L"\"", L""}, {L"", L"\""}};
        const auto& a = anchors[random() % 4];
        const std::wstring typed = a[0] + core + a[1];
        NamePattern pattern;
        // Rounds whose text the parser rejects, such as "**", "?*" or a bare "*", are skipped;
        // ModeFolderBrowse never strips a dot, so the reference needs no noDot rule.
        if (!PrepareNamePattern(MatchText(typed), ModeFolderBrowse, pattern)) continue;
        // Contains gets a star at each end, ends-with a leading one, begins-with a trailing one,
        // and exact none; typed "\"a*b" is begins-with "a*b" and becomes "a*b*".
        const std::wstring lead = pattern.kind == NameContains || pattern.kind == NameEndsWith ? L"*" : L"";
        const std::wstring trail = pattern.kind == NameContains || pattern.kind == NameBeginsWith ? L"*" : L"";
        const std::wstring full = lead + pattern.text + trail;
        std::vector<size_t> expected;
        for (size_t i = 0; i < names.size(); ++i)
            if (Reference(full.c_str(), MatchText(names[i]).c_str())) expected.push_back(i);

        const std::wstring list = BuildList(names);
        NameMatcher matcher(pattern);
        std::vector<size_t> found;
        size_t position = 0, index = 0, start = 0, end = 0;
        // The same loop as Scan; ASSERT_EQ ends the test at the first disagreement and prints the
        // typed text.
        while (matcher.FindNext(list.data(), list.size(), position, start, end)) {
            index += CountSeparators(list.data() + position, start - position);
            found.push_back(index++);
            position = end + 1;
        }
        ASSERT_EQ(expected, found) << typed << " over " << names.size() << " names, first " << names[0].size();
    }
}

// ---- the in-place scan of stored lists against the scan of the upper-cased copy ----

std::wstring StoredList(const std::vector<std::wstring>& names) {
    // The stored form: names in their own case with their separators, not upper-cased.
    std::wstring stored;
    for (const std::wstring& n : names) stored += n + L"|";
    return stored;
}

// Every (name start, name end) that a scan finds, from the start of the list on.
template <class Find>
std::vector<std::pair<size_t, size_t>> AllFound(size_t count, Find find) {
    // Stops when position reaches count or a search fails; each pair's end is the name's "|", so
    // the next search starts at the following name.
    std::vector<std::pair<size_t, size_t>> found;
    size_t position = 0, start = 0, end = 0;
    while (position < count && find(position, start, end)) {
        found.emplace_back(start, end);
        position = end + 1;
    }
    return found;
}

// The names found in the upper-cased copy, and in the stored units placed at every byte offset
// from 0 to 3 (records in a mapped database start at any byte); the two must agree.
void ExpectStoredScanAgrees(const NamePattern& pattern, const std::wstring& stored, const std::wstring& context) {
    NameMatcher matcher(pattern);
    // Every pattern given here must allow the in-place scan; a pattern that does not fails at this
    // point instead of being compared.
    ASSERT_TRUE(matcher.ScansStoredLists()) << context;
    std::wstring upper(stored.size(), L'\0');
    UpperCaseList(stored.data(), stored.size(), upper.data());
    const auto expected = AllFound(upper.size(), [&](size_t p, size_t& s, size_t& e) {
        return matcher.FindNext(upper.data(), upper.size(), p, s, e);
    });
    // The vector's storage comes from operator new and is aligned, so offsets 1 and 3 put the
    // units at odd addresses and 2 puts them off a four-byte boundary.
    for (size_t offset = 0; offset < 4; ++offset) {
        // The buffer ends at the list's last byte, so a read past the list leaves the allocation;
        // each code unit is copied as two bytes.
        std::vector<unsigned char> bytes(stored.size() * 2 + offset);
        std::memcpy(bytes.data() + offset, stored.data(), stored.size() * 2);
        const void* list = bytes.data() + offset;
        // Both scans count positions in code units, not bytes, so expected and found compare pair
        // by pair.
        const auto found = AllFound(stored.size(), [&](size_t p, size_t& s, size_t& e) {
            return matcher.FindNextStored(list, stored.size(), p, s, e);
        });
        ASSERT_EQ(expected, found) << context << " at byte offset " << offset;
    }
}

// A typed text that fails to parse is reported, but the pattern that PrepareNamePattern reset is
// still returned.
NamePattern Parsed(const std::wstring& typed, SearchMode mode = ModeCustom) {
    NamePattern pattern;
    EXPECT_TRUE(PrepareNamePattern(MatchText(typed), mode, pattern));
    return pattern;
}

// Names that the filters could get wrong: both cases and the other units the table may map to
// an ASCII letter (dotless i, long s, Kelvin sign), code units 0x7F to 0x100, full-width letters,
// Greek final sigma, Cyrillic, CJK, surrogate pairs (alone and halved), and long and short names.
const std::vector<std::wstring> kTrickyNames = {
    L"report.txt", L"REPORT.TXT", L"Report", L"rEpOrT", L"r\u0131s\u017fk", L"RISK", L"risk", L"\u212aelvin",
    L"kelvin", L"\u00e9t\u00e9", L"\u00c9T\u00c9", L"ete", L"\u007f\u0080\u00ff\u0100", L"\u00df", L"SS",
    L"\uff41\uff42\uff43", L"\uff21\uff22\uff23", L"abc", L"\u03c3\u03c2\u03a3", L"\u0444\u043e\u0442\u043e",
    L"\u0424\u041e\u0422\u041e", L"\u6587\u6863.doc", L"\u62a5\u544a 2024.pdf", L"\U0001F600 smile",
    L"\U00020000\U00020001", L"\xd83d", L"\xde00x", L"a", L"A", L"zz", L"x.mp3", L"song.MP3", L"song.mp3x",
    L".mp3", L"MP3", L"\u0130stanbul", L"istanbul", L"\u0149n", L"\u01c5\u01c4\u01c6", L"\u1e9e\u00df",
    L"\u2170\u2160", L"\u24b6\u24d0", L"0123456789", L"~!@#$%^&()_+-=[]{};',.", L"x", L"\u0131", L"\u017f"};

TEST(NameMatcherStored, AgreesWithTheCopyOnTrickyNamesForEveryKind) {
    const wchar_t* texts[] = {L"report", L"*.txt", L"report*", L"\"report.txt\"", L"isk", L"\"risk\"", L"s",
                              L"kelvin", L"\u00e9t\u00e9", L"\"\u00c9t\u00e9\"", L"\u007f\u0080", L"\u00ff",
                              L"\u00df", L"ss", L"\uff41\uff42", L"abc", L"\u03c3", L"\u03c2\u03a3", L"\u0444\u043e",
                              L"\u6587", L"*.doc", L".mp3\"", L"mp3", L"\U0001F600", L"\U00020001", L"\xde00",
                              L"\xd83d", L"i", L"\u0130", L"\"a\"", L"zz", L"\u01c5", L"\u2170", L"\u24d0",
                              L"09", L"[]", L"*.", L"*k.", L"r?p*t", L"*\u00e9*", L"\u6587*.d?c", L"?", L"??",
                              L"\"?\"", L"s*s"};
    const std::wstring stored = StoredList(kTrickyNames);
    for (const wchar_t* typed : texts) {
        const NamePattern pattern = Parsed(typed);
        // Only "*." gives empty text here, once its dot is stripped, and FindNext is not given
        // empty patterns.
        if (pattern.text.empty()) continue;
        ExpectStoredScanAgrees(pattern, stored, typed);
    }
}

// Names of 1 to 40 code units, the pattern at every place in them: every alignment of the
// eight-unit blocks and every way the filter's loads can straddle a name and the list's end.
TEST(NameMatcherStored, AgreesAtEveryLengthAndAlignment) {
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t at = 0; at + 3 <= length; ++at) {
            std::wstring name(length, L'q');
            name.replace(at, 3, L"Ab\u00e9");
            std::vector<std::wstring> names;
            // The other names are runs of x of lengths 1 to 8, since the empty one is erased. The
            // target goes in at index length % 8, so what comes before it varies: for length 10
            // the list starts "x|xx|" and the name begins at unit 5.
            for (size_t lead = 0; lead < 9; ++lead) names.push_back(std::wstring(lead, L'x'));
            names.erase(names.begin());
            names.insert(names.begin() + static_cast<std::ptrdiff_t>(length % 8), name);
            const std::wstring context = L"length " + std::to_wstring(length) + L" at " + std::to_wstring(at);
            for (const wchar_t* typed : {L"ab\u00e9", L"ab\u00c9*", L"*AB\u00c9", L"a?\u00e9", L"\"q*b\u00e9", L"*q?b\u00e9q\""}) {
                const std::wstring stored = StoredList(names);
                ExpectStoredScanAgrees(Parsed(typed), stored, context + L" " + typed);
                // The same list cut right after the name: nothing may be read past its end.
                ExpectStoredScanAgrees(Parsed(typed), stored.substr(0, stored.find(name) + name.size() + 1),
                                       context + L" cut " + typed);
            }
        }
    }
}

// For pattern units whose preimages differ in kind, a list of every code unit as a one-unit
// name: the in-place scan finds exactly the names that the table maps to the pattern.
TEST(NameMatcherStored, FindsEveryCodeUnitTheTableMapsToThePatternUnit) {
    // One one-unit name for each code unit from 1 to 0xFFFF, lone surrogate halves included; "|"
    // is left out because it would split the list.
    std::wstring stored;
    for (unsigned c = 1; c < 0x10000; ++c) {
        if (c == L'|') continue;
        stored += static_cast<wchar_t>(c);
        stored += L'|';
    }
    // Exact one-unit patterns, so a name is found only when its single unit maps to the pattern's
    // unit.
    for (const wchar_t* typed : {L"\"a\"", L"\"i\"", L"\"k\"", L"\"s\"", L"\"z\"", L"\".\"", L"\"5\"",
                                 L"\"\u00e9\"", L"\"\u00ff\"", L"\"\u03c3\"", L"\"\uff41\"", L"\"\u01c5\"",
                                 L"\"\u6587\"", L"\"\u2170\""}) {
        const NamePattern pattern = Parsed(typed);
        NameMatcher matcher(pattern);
        if (!matcher.ScansStoredLists()) continue;  // too many units map to it: the copy is scanned
        std::vector<wchar_t> expected;
        // The table is read in ascending unit order, which is also list order, so found must equal
        // expected unit for unit; the second check requires UnitsMappingTo to give that same
        // sorted set.
        for (unsigned c = 1; c < 0x10000; ++c)
            if (c != L'|' && System::UpperCaseTable::Map(static_cast<wchar_t>(c)) == pattern.text[0])
                expected.push_back(static_cast<wchar_t>(c));
        std::vector<wchar_t> found;
        for (const auto& [start, end] : AllFound(stored.size(), [&](size_t p, size_t& s, size_t& e) {
                 return matcher.FindNextStored(stored.data(), stored.size(), p, s, e);
             }))
            found.push_back(stored[start]);
        EXPECT_EQ(expected, found) << typed;
        EXPECT_EQ(UnitsMappingTo(pattern.text[0]), expected) << typed;
    }
}

// Random lists and patterns, in two families: letters in both cases, units the table may map
// onto them and a few other scripts, against short patterns of any shape; and names that repeat
// a short run, against patterns led by that run and a star, which the scan matches from the
// run's first occurrence in a name on.
TEST(NameMatcherStored, AgreesWithTheCopyOnRandomNamesAndPatterns) {
    using Anchors = std::array<std::array<const wchar_t*, 2>, 4>;
    struct Family {
        unsigned seed;
        std::wstring nameAlphabet;
        size_t longestName;
        std::function<std::wstring(std::mt19937&)> core;
        Anchors anchors;
    };
    const Family families[] = {
        {777, L"abAB.s\u017fi\u0131I\u00e9\u00c9\uff41\u03c3\u03c2\u6587\xd83d\xde00 ", 20,
         [](std::mt19937& random) {
             // "?" appears twice in this alphabet, so it is drawn twice as often as any other
             // unit.
             const std::wstring alphabet = L"abAB.sSiI\u00e9\uff41\u03c3\u6587\xde00??*";
             std::wstring core(1 + random() % 4, L'a');
             for (wchar_t& c : core) c = alphabet[random() % alphabet.size()];
             return core;
         },
         Anchors{{{L"", L""}, {L"\"", L"\""}, {L"\"", L""}, {L"", L"\""}}}},
        {31337, L"abAB.", 12,
         [](std::mt19937& random) {
             // One to three of a and b, a star, then up to three of a, b, ".", "?" and "*"; the
             // anchors with a leading "*" give the name room before that run.
             std::wstring core(1 + random() % 3, L'a');
             for (wchar_t& c : core) c = L"ab"[random() % 2];
             core += L'*';
             for (size_t k = random() % 4; k-- > 0;) core += L"ab.?*"[random() % 5];
             return core;
         },
         Anchors{{{L"", L""}, {L"", L"\""}, {L"*", L""}, {L"*", L"\""}}}},
    };
    for (const Family& family : families) {
        std::mt19937 random(family.seed);
        for (int round = 0; round < 4000; ++round) {
            std::vector<std::wstring> names(1 + random() % 8);
            for (std::wstring& n : names) {
                // Names here have 1 to longestName units, so none is empty.
                n.resize(1 + random() % family.longestName);
                for (wchar_t& c : n) c = family.nameAlphabet[random() % family.nameAlphabet.size()];
            }
            const std::wstring core = family.core(random);
            const auto& a = family.anchors[random() % 4];
            const std::wstring typed = a[0] + core + a[1];
            NamePattern pattern;
            // Rounds whose text the parser rejects, such as ones with "**" or "*?", are skipped.
            if (!PrepareNamePattern(MatchText(typed), ModeFolderBrowse, pattern)) continue;
            ExpectStoredScanAgrees(pattern, StoredList(names), typed);
            // An ASSERT in the helper returns only from the helper; this check ends the test at
            // the first failing round.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(NameListCase, FindsTheCodeUnitsMappingToAnUpperCaseUnit) {
    EXPECT_TRUE(SeparatorsMapToThemselves());
    const std::vector<wchar_t> a = UnitsMappingTo(L'A');
    EXPECT_TRUE(std::find(a.begin(), a.end(), L'A') != a.end());
    EXPECT_TRUE(std::find(a.begin(), a.end(), L'a') != a.end());
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    const std::wstring stored = L"ab\u00e9|x";
    EXPECT_TRUE(ContainsMappedUnit(stored.data(), 3, L'\u00c9'));
    EXPECT_FALSE(ContainsMappedUnit(stored.data(), 2, L'\u00c9'));
    EXPECT_FALSE(ContainsMappedUnit(stored.data(), stored.size(), L'.'));
}

}  // namespace
}  // namespace QOR40Lib::Search
