/*
 * Tests the initials reading from the bottom up: the per-code-point sets of the generated table,
 * which texts are taken as initials, how InitialsMatcher::Matches reads single names (short texts
 * through the 64-bit state, longer ones through MatchesLong), and how FindNext picks names out of
 * a "|"-separated list. A fixture then writes a small volume database once per suite and runs the
 * whole search walk with the option on and off. It compares the items found, their order and their
 * ranks, so the initials matches are checked where they join the plain ones.
 */
#include "PinyinInitials.h"

#include "SearchStart.h"
#include "SearchTestSupport.h"
#include "SearchWalk.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// The expected set for lowercase letters in PinyinInitialsOf's layout: "ly" gives bit 11 (L) | bit
// 24 (Y). Takes only a to z, since the shift is the letter's distance from 'a'.
uint32_t Letters(const char* letters) {
    uint32_t set = 0;
    for (const char* p = letters; *p; ++p) set |= 1u << (*p - 'a');
    return set;
}

// Polyphones give every initial, U+3007 and planes 2 and 3 are covered, and code points outside
// the ideograph ranges (a Latin letter, kana, private use, the last code point) give the empty
// set.
TEST(PinyinInitialsTest, EveryReadingOfACodePointGivesItsInitial) {
    EXPECT_EQ(Letters("ly"), PinyinInitialsOf(U'乐'));
    EXPECT_EQ(Letters("hk"), PinyinInitialsOf(U'会'));
    EXPECT_EQ(Letters("z"), PinyinInitialsOf(U'照'));
    EXPECT_EQ(Letters("e"), PinyinInitialsOf(U'二')) << "a reading with a tone mark on its first letter";
    EXPECT_EQ(Letters("lyx"), PinyinInitialsOf(U'〇'));
    EXPECT_EQ(Letters("h"), PinyinInitialsOf(U'\U00020000')) << "extension B, plane 2";
    EXPECT_EQ(Letters("b"), PinyinInitialsOf(U'\U00030EDD')) << "extension G, plane 3";
    EXPECT_EQ(0u, PinyinInitialsOf(U'a'));
    EXPECT_EQ(0u, PinyinInitialsOf(U'カ'));
    EXPECT_EQ(0u, PinyinInitialsOf(U'\uE815')) << "private-use code points are no ideographs";
    EXPECT_EQ(0u, PinyinInitialsOf(U'\U0010FFFF'));
}

struct TextCase {
    const wchar_t* text;
    bool taken;
};

class TakesPinyinInitialsTest : public testing::TestWithParam<TextCase> {};

TEST_P(TakesPinyinInitialsTest, OnlyTextsOfTwoOrMoreAsciiLetters) {
    EXPECT_EQ(GetParam().taken, TakesPinyinInitials(GetParam().text)) << GetParam().text;
}

// The refused texts cover each way of failing: one letter, the empty text, a wildcard, quotes, a
// space, a digit, full-width letters, an accented letter and ideographs themselves; upper and
// mixed case are taken.
INSTANTIATE_TEST_SUITE_P(Table, TakesPinyinInitialsTest,
                         testing::Values(TextCase{L"hyjl", true}, TextCase{L"HyJL", true}, TextCase{L"zp", true},
                                         TextCase{L"h", false}, TextCase{L"", false}, TextCase{L"h*", false},
                                         TextCase{L"\"hy\"", false}, TextCase{L"h?", false},
                                         TextCase{L"hy jl", false}, TextCase{L"hy2", false},
                                         TextCase{L"\uFF48\uFF59", false}, TextCase{L"h\u00e9", false},
                                         TextCase{L"\u4f1a\u8bae", false}));

struct NameCase {
    const wchar_t* name;
    const wchar_t* text;
    bool matches;
};

class InitialsMatchTest : public testing::TestWithParam<NameCase> {};

// Each case builds a fresh matcher and passes the whole name as stored units, so its length counts
// wchar_t units and a surrogate pair counts twice.
TEST_P(InitialsMatchTest, NameHoldsTheTextAsInitials) {
    const std::wstring name = GetParam().name;
    const InitialsMatcher matcher(GetParam().text);
    EXPECT_EQ(GetParam().matches, matcher.Matches(name.data(), name.size()))
        << "name " << name << ", text " << GetParam().text;
}

// The cases trace the consecutive-sets rule: "hjl" fails on 会议记录 because 议 gives no H, "kyjl"
// holds through 会's second reading, the underscore in "IMG_照片" breaks "gzp", and in 二〇二四 "eyes"
// reads 〇 as Y while "elex" needs an X from 四, whose set lacks it. A lone high surrogate before 音乐
// is read as one unit of its own, so "yl" is still found in the pair after it; "音" is shorter than
// "yl" and fails before any reading.
INSTANTIATE_TEST_SUITE_P(
    Table, InitialsMatchTest,
    testing::Values(
        NameCase{L"会议记录 2024.doc", L"hyjl", true}, NameCase{L"会议记录 2024.doc", L"HYJL", true},
        NameCase{L"会议记录 2024.doc", L"yjl", true}, NameCase{L"会议记录 2024.doc", L"kyjl", true},
        NameCase{L"会议记录 2024.doc", L"hjl", false}, NameCase{L"会议记录 2024.doc", L"jlh", false},
        // Polyphones: any reading counts.
        NameCase{L"音乐", L"yl", true}, NameCase{L"音乐", L"yy", true}, NameCase{L"音乐", L"yx", false},
        NameCase{L"照片.jpg", L"zp", true}, NameCase{L"照片.jpg", L"pz", false},
        // Mixed Latin and CJK: other code units stand for themselves, without case.
        NameCase{L"年度报告 Report.doc", L"bgr", false}, NameCase{L"Report报告", L"rtbg", true},
        NameCase{L"IMG照片", L"gzp", true}, NameCase{L"IMG_照片", L"gzp", false},
        NameCase{L"报告doc", L"gdoc", true}, NameCase{L"春天的歌.mp3", L"gmp", false},
        NameCase{L"春天的歌.mp3", L"ctdg", true}, NameCase{L"二〇二四", L"eyes", true},
        NameCase{L"二〇二四", L"elex", false},
        // Beyond the BMP: a surrogate pair is one ideograph.
        NameCase{L"\U00020000\u91CE.txt", L"hy", true}, NameCase{L"\U00020000\u91CE.txt", L"hhy", false},
        NameCase{L"\U00030EDD\U00030EDD\u9762", L"bbm", true},
        NameCase{L"\U0001F600\u97F3\u4E50", L"yl", true}, NameCase{L"\U0001F600\u97F3\u4E50", L"xyl", false},
        NameCase{L"\xD840\u97F3\u4E50", L"yl", true},
        // Full-width letters are not the ASCII letters; kana have no readings.
        NameCase{L"\uFF48\uFF59\u4F1A", L"hyh", false}, NameCase{L"\uFF28\u4F1A", L"hh", false},
        NameCase{L"カメラ", L"km", false},
        NameCase{L"音", L"yl", false}));

// Lengths 63 and 64 run the shift-and state, 65 and 100 run MatchesLong; the name's 'A' matches
// the text's 'a' through the upper-case table and every 会 gives its H. With one 会 fewer the run is
// one letter short; in the broken name the hyphen splits the ideographs, so the run after "A"
// holds only letters / 2 H's and the longer run has no A before it.
TEST(InitialsMatchLongTest, TextsBeyondSixtyFourLettersMatchAsShortOnes) {
    for (size_t letters : {63u, 64u, 65u, 100u}) {
        const std::wstring text = L"a" + std::wstring(letters - 1, L'h');
        const InitialsMatcher matcher(text);
        const std::wstring name = L"xA" + std::wstring(letters - 1, L'\u4F1A') + L".txt";
        EXPECT_TRUE(matcher.Matches(name.data(), name.size())) << letters;
        const std::wstring shorter = L"xA" + std::wstring(letters - 2, L'\u4F1A') + L".txt";
        EXPECT_FALSE(matcher.Matches(shorter.data(), shorter.size())) << letters;
        const std::wstring broken = L"A" + std::wstring(letters / 2, L'\u4F1A') + L"-" + std::wstring(letters, L'\u4F1A');
        EXPECT_FALSE(matcher.Matches(broken.data(), broken.size())) << letters;
    }
}

// FindNext reads only names around an ideograph unit, so hyjl.txt and the plain name are skipped
// and left to the plain scan. A limit of 9 ends right after "hyjl.txt|", leaving no ideograph unit
// to start from.
TEST(InitialsFindTest, FindsOnlyNamesWithIdeographsAndStopsBeforeTheLimit) {
    const std::wstring list = L"hyjl.txt|\u4F1A\u8BAE\u8BB0\u5F55.doc|plain name with many letters|\u97F3\u4E50|"
                              L"\u4F1A\u8BAE|";
    const size_t last = list.size() - 3;  // the start of 会议
    const InitialsMatcher matcher(L"hy");
    size_t start = 0;
    size_t end = 0;
    ASSERT_TRUE(matcher.FindNext(list.data(), list.size(), 0, list.size(), start, end));
    EXPECT_EQ(L"\u4F1A\u8BAE\u8BB0\u5F55.doc", list.substr(start, end - start))
        << "hyjl.txt holds no ideograph: the plain scan finds it";
    // The next name starts one past the "|" that ends the found one, as FindNext's own loop moves
    // on.
    const size_t next = end + 1;
    EXPECT_FALSE(matcher.FindNext(list.data(), list.size(), next, last, start, end)) << "音乐 holds no HY";
    ASSERT_TRUE(matcher.FindNext(list.data(), list.size(), next, list.size(), start, end));
    EXPECT_EQ(last, start);
    // For the last name nameEnd is its trailing "|", the list's final unit.
    EXPECT_EQ(list.size() - 1, end);
    EXPECT_FALSE(matcher.FindNext(list.data(), list.size(), 0, 9, start, end)) << "nothing before the limit";
}

// The initials scan reads only the part of a name around its ideographs: matches that reach
// the edges of that part are found as the whole name's reading finds them.
TEST(InitialsFindTest, MatchesAtTheEdgesOfTheIdeographPartAreFound) {
    // Each name follows "before|", so FindNext's walk back from the first ideograph stops at a "|"
    // rather than at the list's start. The text's first or last letters come from Latin units, or
    // after a non-ideograph pair, at the name's edges; Matches on the bare name gives the reading
    // of the whole name to compare with.
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } cases[] = {{L"xhy\u4F1A.txt", L"hyh"},       {L"\u4F1Axyz", L"hxyz"},
                 {L"ab\u4F1A\u8BAE", L"abhy"},      {L"\u4F1A\u8BAEnotes", L"ynotes"},
                 {L"a\U00020000bcd", L"ahbcd"},     {L"\u97F3\U00020000xyz.txt", L"yhxyz"},
                 {L"\U0001F600ab\u4F1A", L"abk"}};
    for (const auto& c : cases) {
        const std::wstring list = std::wstring(L"before|") + c.name + L"|";
        const InitialsMatcher matcher(c.text);
        size_t start = 0;
        size_t end = 0;
        const std::wstring name = c.name;
        EXPECT_TRUE(matcher.Matches(name.data(), name.size())) << name;
        ASSERT_TRUE(matcher.FindNext(list.data(), list.size(), 0, list.size(), start, end)) << name;
        EXPECT_EQ(name, list.substr(start, end - start));
    }
}

// The walk with the option: T:\ with Chinese, mixed and Latin names, in stored order.
class PinyinWalkTest : public testing::Test {
protected:
    // The database is written once and shared by every test of the fixture and its parameterised
    // subclasses; 音乐 is both a folder found by "yl" and the folder holding yl.txt, and Windows
    // holds 会议.txt for the folder-class rank below.
    static void SetUpTestSuite() {
        dir_ = new QOR40Lib::Testing::TempDir();
        Testing::TestFolder root{L"T:"};
        root.folders = {
            {L"\u97F3\u4E50", false, {}, {{L"\u6625\u5929\u7684\u6B4C.mp3", 4000}, {L"yl.txt", 1}}},
            {L"Windows", false, {}, {{L"\u4F1A\u8BAE.txt", 1}}},
        };
        root.files = {{L"\u4F1A\u8BAE\u8BB0\u5F55", 1},
                      {L"\u4F1A\u8BAE\u8BB0\u5F55 2024.doc", 10},
                      {L"hyjl.txt", 2},
                      {L"hy\u4F1A\u8BAE.txt", 3},
                      {L"\u7167\u7247.jpg", 500},
                      {L"\U00020000\u91CE.txt", 4},
                      {L"\uFF48\uFF59\u4F1A.txt", 5},
                      {L"notes.txt", 6}};
        Testing::WriteVolumeDatabase(dir_->File(L"t.db"), root);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Each test gets its own reader and folder classes over the shared database file; naming
    // T:\Windows here puts that folder in its class.
    PinyinWalkTest() {
        folders_.windows = L"T:\\Windows";
        reader_.AddVolume(L"T:\\", dir_->File(L"t.db"));
    }

    // "folder|name" of every item, in walk order; the request made as the window makes it.
    std::vector<std::wstring> Walk(const wchar_t* text, bool pinyin) {
        // The results stay in set_ until the next Walk, so RankOf reads the ranks of the latest
        // walk.
        PreparedSearch prepared(ModeCustom, text, SortRank);
        prepared.SetPinyinInitials(pinyin);
        RequestCopy request;
        request.Assign(prepared.Request(1));
        set_ = std::make_unique<ResultSet>();
        const WalkEnvironment env{&reader_, &blocked_, &folders_, nullptr, nullptr};
        // RunSearchWalk runs with blocked_'s lock held throughout.
        System::ScopedLock lock(blocked_.Lock());
        RunSearchWalk(request, env, *set_);
        std::vector<std::wstring> items;
        for (size_t i = 0; i < set_->Count(); ++i)
            items.push_back(std::wstring(set_->At(i)->folder) + L"|" + set_->At(i)->name);
        return items;
    }
    // Returns -1 and records a failure when no item of the last walk has that "folder|name", so a
    // missing item fails the test.
    RankWeight RankOf(const std::wstring& entry) const {
        for (size_t i = 0; i < set_->Count(); ++i)
            if (std::wstring(set_->At(i)->folder) + L"|" + set_->At(i)->name == entry) return set_->At(i)->rank;
        ADD_FAILURE() << "no item " << entry;
        return -1;
    }

    static QOR40Lib::Testing::TempDir* dir_;
    Testing::TestCacheReader reader_;
    UserData::BlockedFolders blocked_;
    ClassFolders folders_;
    std::unique_ptr<ResultSet> set_;
};

QOR40Lib::Testing::TempDir* PinyinWalkTest::dir_ = nullptr;

using Items = std::vector<std::wstring>;

// The expected lists follow walk order instead of putting initials matches first: 会议记录 comes
// before hyjl.txt. For "HY", 𠀀野.txt is found through its plane-2 ideograph, ｈｙ会.txt is left out,
// and Windows\会议.txt comes after the root's files.
TEST_F(PinyinWalkTest, InitialsMatchesJoinThePlainOnesInWalkOrder) {
    EXPECT_EQ((Items{L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55", L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55 2024.doc", L"T:\\|hyjl.txt"}),
              Walk(L"hyjl", true));
    EXPECT_EQ((Items{L"T:\\|hyjl.txt"}), Walk(L"hyjl", false));
    EXPECT_EQ((Items{L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55", L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55 2024.doc", L"T:\\|hyjl.txt",
                     L"T:\\|hy\u4F1A\u8BAE.txt", L"T:\\|\U00020000\u91CE.txt", L"T:\\Windows|\u4F1A\u8BAE.txt"}),
              Walk(L"HY", true))
        << "hy会议.txt is found both ways and listed once; full-width letters are not initials";
    EXPECT_EQ((Items{L"T:\\|\u97F3\u4E50", L"T:\\\u97F3\u4E50|yl.txt"}), Walk(L"yl", true));
    EXPECT_EQ((Items{L"T:\\|\u97F3\u4E50"}), Walk(L"yy", true));
    EXPECT_EQ((Items{L"T:\\|\u7167\u7247.jpg"}), Walk(L"zp", true));
}

// An initials-only match gets the rank that the messages describe for a contains match of the same
// text, with no weight of its own; the Windows item shows the folder class still applies.
TEST_F(PinyinWalkTest, InitialsOnlyMatchesRankAsContainsMatchesOfTheText) {
    Walk(L"hyjl", true);
    EXPECT_EQ(29000, RankOf(L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55")) << "as long as the text: an exact-length file";
    EXPECT_EQ(19300, RankOf(L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55 2024.doc")) << "a longer name: its extension's weight";
    EXPECT_EQ(100, RankOf(L"T:\\|hyjl.txt"));
    Walk(L"yl", true);
    EXPECT_EQ(19400, RankOf(L"T:\\|\u97F3\u4E50")) << "a folder as long as the text";
    Walk(L"zp", true);
    EXPECT_EQ(18000, RankOf(L"T:\\|\u7167\u7247.jpg"));
    Walk(L"hy", true);
    EXPECT_EQ(49, RankOf(L"T:\\Windows|\u4F1A\u8BAE.txt")) << "the folder class applies as to any match";
}

struct PlainCase {
    const wchar_t* text;
    Items expected;  // the plain results, with the option off
};

class PinyinOffTest : public PinyinWalkTest, public testing::WithParamInterface<PlainCase> {};

// With the option off, "zp" finds nothing and "会议" finds only names that contain those ideographs,
// hy会议.txt among them.
TEST_P(PinyinOffTest, OptionOffGivesExactlyThePlainResults) {
    EXPECT_EQ(GetParam().expected, Walk(GetParam().text, false)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, PinyinOffTest,
                         testing::Values(PlainCase{L"hyjl", {L"T:\\|hyjl.txt"}},
                                         PlainCase{L"hy", {L"T:\\|hyjl.txt", L"T:\\|hy\u4F1A\u8BAE.txt"}},
                                         PlainCase{L"yl", {L"T:\\\u97F3\u4E50|yl.txt"}}, PlainCase{L"zp", {}},
                                         PlainCase{L"\u4F1A\u8BAE",
                                                   {L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55",
                                                    L"T:\\|\u4F1A\u8BAE\u8BB0\u5F55 2024.doc",
                                                    L"T:\\|hy\u4F1A\u8BAE.txt", L"T:\\Windows|\u4F1A\u8BAE.txt"}}));

class PinyinNotTakenTest : public PinyinWalkTest, public testing::WithParamInterface<const wchar_t*> {};

// Every text here fails TakesPinyinInitials (one letter, a wildcard, quotes, a dot, a question
// mark, a space, full-width letters, ideographs, digits), so turning the option on must leave the
// items and their order unchanged.
TEST_P(PinyinNotTakenTest, TextsOtherThanLettersGiveThePlainResultsWithTheOptionOn) {
    EXPECT_EQ(Walk(GetParam(), false), Walk(GetParam(), true)) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, PinyinNotTakenTest,
                         testing::Values(L"y", L"hy*", L"*hy", L"\"yl\"", L"yl.", L"y?", L"hy jl", L"\uFF48\uFF59",
                                         L"\u4F1A\u8BAE", L"2024"));

// A one-letter text is refused with the short-names status when the second argument is true and
// ignored when it is false; TakesPinyinInitials needs two letters, so no such text is read as
// initials.
TEST(PinyinStartTest, OneLetterTextsAreRefusedAsBefore) {
    const SearchStartCheck forced = CheckSearchText(L"h", true);
    EXPECT_EQ(StartDecision::Refused, forced.decision);
    EXPECT_STREQ(kStatusQuoteShortNames, forced.status);
    EXPECT_EQ(StartDecision::Ignored, CheckSearchText(L"h", false).decision);
}

}  // namespace
}  // namespace QOR40Lib::Search
