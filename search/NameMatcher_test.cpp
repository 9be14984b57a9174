#include "NameMatcher.h"

#include "NameListCase.h"
#include "SearchStart.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

std::wstring BuildList(const std::vector<std::wstring>& names) {
    std::wstring stored;
    for (const std::wstring& n : names) stored += n + L"|";
    std::wstring upper(stored.size(), L'\0');
    UpperCaseList(stored.data(), stored.size(), upper.data());
    return upper;
}

// The indexes of the names that the typed text finds, the way the walk scans a list.
std::vector<size_t> Scan(const std::vector<std::wstring>& names, const wchar_t* typed) {
    NamePattern pattern;
    EXPECT_TRUE(PrepareNamePattern(MatchText(typed), ModeCustom, pattern)) << typed;
    const std::wstring list = BuildList(names);
    std::vector<size_t> found;
    if (pattern.text.empty()) {
        for (size_t i = 0; i < names.size(); ++i) found.push_back(i);
    } else {
        NameMatcher matcher(pattern);
        size_t position = 0;
        size_t index = 0;
        size_t start = 0;
        size_t end = 0;
        while (matcher.FindNext(list.data(), list.size(), position, start, end)) {
            index += CountSeparators(list.data() + position, start - position);
            found.push_back(index);
            position = end + 1;
            ++index;
        }
    }
    if (pattern.noDot) std::erase_if(found, [&](size_t i) { return names[i].find(L'.') != std::wstring::npos; });
    return found;
}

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

const std::vector<std::wstring> kReports = {L"report", L"Report.txt", L"myreport", L"my report.TXT", L"rep", L"xreportx"};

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
    if (*p == 0) return *s == 0;
    if (*p == L'*') return Reference(p + 1, s) || (*s != 0 && Reference(p, s + 1));
    if (*s == 0) return false;
    return (*p == L'?' || *p == *s) && Reference(p + 1, s + 1);
}

TEST(NameMatcher, AgreesWithTheRequirementOnRandomNamesAndPatterns) {
    std::mt19937 random(4242);
    const wchar_t alphabet[] = L"ab.";
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::wstring> names(1 + random() % 6);
        for (std::wstring& n : names) {
            n.resize(random() % 7);
            for (wchar_t& c : n) c = alphabet[random() % 3];
        }
        std::erase_if(names, [](const std::wstring& n) { return n.empty(); });
        if (names.empty()) continue;
        std::wstring core(1 + random() % 4, L'a');
        for (wchar_t& c : core) {
            const unsigned pick = random() % 6;
            c = pick == 4 ? L'?' : pick == 5 ? L'*' : alphabet[pick % 3];
        }
        const wchar_t* anchors[][2] = {{L"", L""}, {L"\"", L"\""}, {L"\"", L""}, {L"", L"\""}};
        const auto& a = anchors[random() % 4];
        const std::wstring typed = a[0] + core + a[1];
        NamePattern pattern;
        if (!PrepareNamePattern(MatchText(typed), ModeFolderBrowse, pattern)) continue;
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
        while (matcher.FindNext(list.data(), list.size(), position, start, end)) {
            index += CountSeparators(list.data() + position, start - position);
            found.push_back(index++);
            position = end + 1;
        }
        ASSERT_EQ(expected, found) << typed << " over " << names.size() << " names, first " << names[0].size();
    }
}

}  // namespace
}  // namespace QOR40Lib::Search
