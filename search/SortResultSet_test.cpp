/*
 * Checks SortResultSet's orders, and the SortKeys and OrderTexts text ordering, against
 * CompareStringW. Each set test builds a ResultSet from Row literals through SetBuilder, sorts it
 * through Sorted and compares the names read back with a fixed list. Some tests instead compare
 * with a std::stable_sort driven by CompareLikeWindows, which yields the stable CompareStringW
 * order. Key tests compare the sign of SortKeys::Compare with CompareStringW over pairs of names,
 * and compare the fast path's keys byte for byte with the system's. Sets of thousands of names
 * that share long stems exercise the large-set paths.
 */
#include "SortResultSet.h"

#include "SortKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

struct Row {
    const wchar_t* name;
    ItemKind kind = ItemFile;
    uint32_t size = 0;
    uint32_t modified = 0;
    uint32_t created = 0;
    RankWeight rank = 0;
    const wchar_t* folder = L"C:\\";
};

// A set whose items carry their row number in `created` when the test does not use times.
class SetBuilder {
public:
    // Each distinct folder text is copied into the set once, and every row with that text reuses
    // the same copy. Texts differing only in case, such as D:\b and D:\B, get separate copies. The
    // name length is kept as a uint16_t.
    explicit SetBuilder(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            auto it = folders_.find(r.folder);
            if (it == folders_.end()) it = folders_.emplace(r.folder, set_.CopyText(r.folder)).first;
            const std::wstring_view name(r.name);
            set_.Add(ResultItem{set_.CopyText(name), it->second, r.size, r.modified, r.created, r.rank,
                                static_cast<uint16_t>(name.size()), r.kind});
        }
    }
    ResultSet& Set() { return set_; }
    // Reads the names in the set's current order, so after a sort they show the sorted order.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < set_.Count(); ++i) names.emplace_back(set_.At(i)->name);
        return names;
    }

private:
    ResultSet set_;
    // Maps a folder text to its copy inside set_, so that equal paths share one pointer.
    std::map<std::wstring, const wchar_t*> folders_;
};

std::vector<std::wstring> Sorted(const std::vector<Row>& rows, int16_t order, LONG pending = 0) {
    SetBuilder b(rows);
    // The sort reads the pending count through a pointer; a non-zero value stands for a newer
    // request and makes a rank sort skip its second pass.
    const volatile LONG cancel = pending;
    SortResultSet(b.Set(), order, &cancel);
    return b.Names();
}

using Names = std::vector<std::wstring>;

// CompareStringW returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN (1, 2, 3). Subtracting
// CSTR_EQUAL turns these into -1, 0 and 1, as a comparator gives.
int CompareLikeWindows(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) - CSTR_EQUAL;
}

// Names that differ only in case, punctuation, word separators, digits, accents or script, plus a
// surrogate pair and the empty string.
const std::vector<std::wstring> kTrickyNames = {
    L"ab", L"a-b", L"a b", L"a_b", L"a.b", L"A", L"a", L"\u00c4", L"\u00e4", L"ae", L"10", L"9", L"09",
    L"co-op", L"coop", L"co op", L"r\u00e9sum\u00e9", L"resume", L"RESUME", L"'quote", L"~tilde", L"\u4e2d\u6587",
    L"\u0391\u0392\u0393", L"\u0430\u0431", L"Z", L"z", L"!bang", L"#hash", L"$dollar", L"(paren)", L"[b]",
    L"{c}", L"a1", L"a01", L"a10", L"a2", L"\u00df", L"ss", L"\u0131", L"i", L"I", L"file.TXT", L"file.txt",
    L"x-", L"x", L"-x", L"\uff21", L"\u2160", L"end\u0301", L"xyz\U0001F600", L""};

TEST(SortKeys, OrderExactlyAsCompareStringW) {
    SortKeys keys;
    for (const std::wstring& n : kTrickyNames) keys.Add(n);
    for (size_t a = 0; a < kTrickyNames.size(); ++a) {
        for (size_t b = 0; b < kTrickyNames.size(); ++b) {
            const int expected = CompareLikeWindows(kTrickyNames[a], kTrickyNames[b]);
            const int got = keys.Compare(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
            // Only the signs are compared, because Compare may return any magnitude.
            ASSERT_EQ((expected > 0) - (expected < 0), (got > 0) - (got < 0))
                << "\"" << kTrickyNames[a] << "\" vs \"" << kTrickyNames[b] << "\"";
        }
    }
}

// 400 names of zero to five units drawn from a small alphabet.
TEST(SortKeys, OrderExactlyAsCompareStringWOnRandomNames) {
    std::mt19937 random(99);
    const wchar_t alphabet[] = L"aAbB-_. '09\u00e9\u00c9\u00df\u4e2d~";
    // The array's size less its terminating zero.
    const size_t letters = sizeof(alphabet) / sizeof(wchar_t) - 1;
    std::vector<std::wstring> names(400);
    for (std::wstring& n : names) {
        n.resize(random() % 6);
        for (wchar_t& c : n) c = alphabet[random() % letters];
    }
    SortKeys keys;
    for (const std::wstring& n : names) keys.Add(n);
    for (size_t a = 0; a < names.size(); ++a) {
        // b starts at a, so each pair is checked once, plus each name against itself.
        for (size_t b = a; b < names.size(); ++b) {
            const int expected = CompareLikeWindows(names[a], names[b]);
            const int got = keys.Compare(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
            ASSERT_EQ((expected > 0) - (expected < 0), (got > 0) - (got < 0))
                << "\"" << names[a] << "\" vs \"" << names[b] << "\"";
        }
    }
}

TEST(SortKeys, TextOrderIsTheStableCompareStringWOrderAlsoBeyondTheKeyPrefix) {
    std::vector<std::wstring> texts = kTrickyNames;
    const wchar_t* stems[] = {L"Quarterly report 2019 ", L"quarterly REPORT 2019 ", L"Quarterly report 2019"};
    const wchar_t* ends[] = {L"final.docx", L"Final.docx", L"finalX.docx", L"fina.docx", L"final-.docx", L"", L"z"};
    for (const wchar_t* stem : stems)
        for (const wchar_t* end : ends) texts.push_back(std::wstring(stem) + end);
    std::mt19937 random(7);
    std::shuffle(texts.begin(), texts.end(), random);
    std::vector<size_t> expected(texts.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // expected holds indexes, so equal texts stay in their shuffled order, which is the order
    // OrderTexts must keep.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](size_t a, size_t b) { return CompareLikeWindows(texts[a], texts[b]) < 0; });
    const TextOrdering ordering =
        OrderTexts(texts.size(), [&](size_t i) { return std::wstring_view(texts[i]); }, true);
    ASSERT_EQ(expected.size(), ordering.order.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(expected[k], ordering.order[k]) << k << ": " << texts[ordering.order[k]];
        if (k == 0) continue;
        const bool equal = CompareLikeWindows(texts[expected[k - 1]], texts[expected[k]]) == 0;
        // Two neighbours share a rank exactly when they compare equal, and ranks never fall along
        // the order.
        EXPECT_EQ(equal, ordering.rank[expected[k - 1]] == ordering.rank[expected[k]]) << texts[expected[k]];
        EXPECT_LE(ordering.rank[expected[k - 1]], ordering.rank[expected[k]]);
    }
}

// The fast path is only worth its checks when it is on; under Wine and Windows it is.
TEST(SortKeys, AsciiFastPathMakesTheSystemsKeysByteForByte) {
    ASSERT_TRUE(AsciiSortKeysVerified());
    std::mt19937 random(31);
    std::vector<std::wstring> texts;
    for (int i = 0; i < 3000; ++i) {
        std::wstring t(random() % 40, L' ');
        // Printable ASCII only: 0x20 plus 0 to 0x5E, that is 95 values.
        for (wchar_t& c : t) c = static_cast<wchar_t>(0x20 + random() % 0x5F);
        // One text in ten gets a single unit from outside that range, or a separator, at a random
        // place.
        if (i % 10 == 0 && !t.empty()) t[random() % t.size()] = L"\u00e9\u4e2d-'"[random() % 4];
        texts.push_back(t);
    }
    // true takes the fast path and false asks the system, so each text's two keys must match.
    SortKeys fast(true);
    SortKeys system(false);
    for (const std::wstring& t : texts) {
        const uint32_t a = fast.Add(t);
        const uint32_t b = system.Add(t);
        ASSERT_EQ(system.Key(b), fast.Key(a)) << "\"" << t << "\"";
    }
}

// Hyphens and apostrophes have no primary weight: the key lists them, with their places, after
// the other weights. Texts full of them, at every place, still get the system's keys.
TEST(SortKeys, FastPathKeysOfTextsWithWordSeparatorsAreTheSystems) {
    std::mt19937 random(11);
    const wchar_t alphabet[] = L"aB-'- _.9~";
    std::vector<std::wstring> texts = {L"-", L"--", L"'", L"a-", L"-a", L"a--b", L"a-b-c", L"co-op", L"x'y-z"};
    for (int i = 0; i < 3000; ++i) {
        std::wstring t(1 + random() % 30, L' ');
        for (wchar_t& c : t) c = alphabet[random() % 10];
        texts.push_back(t);
    }
    // A long run before the separators places them far into the text.
    texts.push_back(std::wstring(500, L'a') + L"-b'c");
    SortKeys fast(true);
    SortKeys system(false);
    for (const std::wstring& t : texts) {
        const uint32_t a = fast.Add(t);
        const uint32_t b = system.Add(t);
        ASSERT_EQ(system.Key(b), fast.Key(a)) << "\"" << t << "\"";
    }
}

// 6000 texts built from two words, a number below 50 and ".txt", so many of them are equal or
// equal except for case.
TEST(SortKeys, LargeOrderingsWithTheFastPathMatchCompareStringW) {
    std::mt19937 random(5);
    const wchar_t* words[] = {L"report", L"Report", L"IMG_", L"img-", L"data", L"d\u00e4ta", L"x", L"co op", L"coop"};
    std::vector<std::wstring> texts(6000);
    for (std::wstring& t : texts) {
        t = std::wstring(words[random() % 9]) + words[random() % 9] + std::to_wstring(random() % 50) + L".txt";
    }
    const TextOrdering ordering =
        OrderTexts(texts.size(), [&](size_t i) { return std::wstring_view(texts[i]); }, true);
    // Each adjacent pair must be in CompareStringW order. Equal texts keep ascending indexes and
    // share a rank, and unequal ones do not share a rank.
    for (size_t k = 1; k < texts.size(); ++k) {
        const std::wstring& a = texts[ordering.order[k - 1]];
        const std::wstring& b = texts[ordering.order[k]];
        const int c = CompareLikeWindows(a, b);
        ASSERT_LE(c, 0) << a << " before " << b;
        if (c == 0) {
            ASSERT_LT(ordering.order[k - 1], ordering.order[k]) << "equal texts keep their order";
        }
        ASSERT_EQ(c == 0, ordering.rank[ordering.order[k - 1]] == ordering.rank[ordering.order[k]]);
    }
}

TEST(SortResultSet, NameOrderIsCompareStringWOrderAndStable) {
    std::vector<Row> rows;
    for (const std::wstring& n : kTrickyNames) rows.push_back(Row{n.c_str()});
    std::vector<std::wstring> expected = kTrickyNames;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::wstring& a, const std::wstring& b) { return CompareLikeWindows(a, b) < 0; });
    EXPECT_EQ(expected, Sorted(rows, SortName));
    // Sorting c, a, b, A, a gives a, A, a, b, c: the three equal names keep their input order.
    EXPECT_EQ((Names{L"a", L"A", L"a", L"b", L"c"}), Sorted({{L"c"}, {L"a"}, {L"b"}, {L"A"}, {L"a"}}, SortName))
        << "a and A compare equal and keep their order";
}

// A large set takes the fast keys, the prefetching tie runs and the gathering permutation:
// names that share stems of 10 to 40 characters tie over the first and the second key prefix,
// some only in case or in a word separator, and must still come out in the stable
// CompareStringW order, the equal ones in their set order.
TEST(SortResultSet, LargeNameSortWithLongSharedStemsIsTheStableCompareStringWOrder) {
    const std::wstring stems[] = {L"Quarterly report", L"quarterly report 2019 - final draft", L"IMG_2023",
                                  L"Meeting notes for the project kick", L"Meeting notes for the project kick-off"};
    const wchar_t* ends[] = {L".docx", L" v2.docx", L"-final.docx", L"'s.txt", L"", L"\u00e9t\u00e9.txt", L" (1).pdf"};
    std::mt19937 random(11);
    std::vector<std::wstring> names;
    for (int i = 0; i < 6000; ++i) {
        std::wstring n = stems[random() % 5] + ends[random() % 7];
        // A third of the names are uppercased and a quarter get a number, so many tie except for
        // case.
        if (random() % 3 == 0) std::transform(n.begin(), n.end(), n.begin(), [](wchar_t c) { return towupper(c); });
        if (random() % 4 == 0) n += std::to_wstring(random() % 20);
        names.push_back(n);
    }
    std::vector<Row> rows;
    // created holds each row's index, which reads back as the original position after the sort.
    for (size_t i = 0; i < names.size(); ++i) rows.push_back(Row{names[i].c_str(), ItemFile, 0, 0, static_cast<uint32_t>(i)});
    SetBuilder b(rows);
    const volatile LONG cancel = 0;
    SortResultSet(b.Set(), SortName, &cancel);
    std::vector<size_t> expected(names.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](size_t x, size_t y) { return CompareLikeWindows(names[x], names[y]) < 0; });
    ASSERT_EQ(expected.size(), b.Set().Count());
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(expected[k], b.Set().At(k)->created) << k << ": " << b.Set().At(k)->name;
}

// Ranks run 29000 for b, 19400 for e (a folder, ranked with the files), and 100 for a, c and d,
// which keep the name order a, c, d.
TEST(SortResultSet, RankOrderIsHigherFirstWithEqualRanksInNameOrder) {
    const std::vector<Row> rows = {{L"d", ItemFile, 0, 0, 0, 100}, {L"b", ItemFile, 0, 0, 0, 29000},
                                   {L"c", ItemFile, 0, 0, 0, 100}, {L"a", ItemFile, 0, 0, 0, 100},
                                   {L"e", ItemFolder, 0, 0, 0, 19400}};
    EXPECT_EQ((Names{L"b", L"e", L"a", L"c", L"d"}), Sorted(rows, SortRank));
    EXPECT_EQ((Names{L"a", L"b", L"c", L"d", L"e"}), Sorted(rows, SortRank, 1))
        << "a pending request leaves the name pass only";
}

TEST(SortResultSet, LocationOrderComparesFoldersLikeNamesKeepingOrderWithinOne) {
    const std::vector<Row> rows = {{L"1", ItemFile, 0, 0, 0, 0, L"D:\\b"},  {L"2", ItemFile, 0, 0, 0, 0, L"C:\\Z"},
                                   {L"3", ItemFile, 0, 0, 0, 0, L"D:\\b"},  {L"4", ItemFile, 0, 0, 0, 0, L"c:\\a"},
                                   {L"5", ItemFile, 0, 0, 0, 0, L"D:\\B"},  {L"6", ItemFile, 0, 0, 0, 0, L"C:\\Z"}};
    // c:\a sorts before C:\Z because case is ignored. D:\b and D:\B compare equal, so items 1, 3
    // and 5 keep their order.
    EXPECT_EQ((Names{L"4", L"2", L"6", L"1", L"3", L"5"}), Sorted(rows, SortLocation));
}

TEST(SortResultSet, SizeOrderListsFilesLargerFirstThenFoldersSmallerFirst) {
    const std::vector<Row> rows = {{L"f0", ItemFile, 0},      {L"d9", ItemFolder, 9}, {L"f5", ItemFile, 5},
                                   {L"d1", ItemFolder, 1},    {L"f5b", ItemFile, 5},  {L"fbig", ItemFile, 0xFFFFFFFF},
                                   {L"d1b", ItemFolder, 1}};
    // 0xFFFFFFFF is the largest size and sorts first. f5 and f5b tie and stay in order, and
    // folders run 1, 1, 9, with d1 before d1b.
    EXPECT_EQ((Names{L"fbig", L"f5", L"f5b", L"f0", L"d1", L"d1b", L"d9"}), Sorted(rows, SortSize));
}

TEST(SortResultSet, TimeOrdersListFilesLatestFirstAndKeepFolderOrder) {
    const std::vector<Row> rows = {{L"dA", ItemFolder}, {L"f1", ItemFile, 0, 10, 50}, {L"f2", ItemFile, 0, 40, 20},
                                   {L"dB", ItemFolder}, {L"f3", ItemFile, 0, 30, 30}, {L"f4", ItemFile, 0, 40, 60}};
    // Newest takes the later of modified and created: f4 60, f1 50, f2 40, f3 30.
    EXPECT_EQ((Names{L"f4", L"f1", L"f2", L"f3", L"dA", L"dB"}), Sorted(rows, SortNewest));
    // By creation: f4 60, f1 50, f3 30, f2 20.
    EXPECT_EQ((Names{L"f4", L"f1", L"f3", L"f2", L"dA", L"dB"}), Sorted(rows, SortCreated));
    // By last write, f2 and f4 tie at 40 and keep their order; then f3 30 and f1 10.
    EXPECT_EQ((Names{L"f2", L"f4", L"f3", L"f1", L"dA", L"dB"}), Sorted(rows, SortModified));
}

TEST(SortResultSet, TypeOrderPutsFilesWithoutExtensionFirst) {
    const std::vector<Row> rows = {{L"b.txt"}, {L"dir.txt", ItemFolder}, {L"readme"}, {L"a.TXT"},
                                   {L"z.doc"}, {L"trailing."},           {L"c.txt"},  {L".bashrc"}};
    // The extensions are none, ".", ".bashrc", ".doc" and ".txt" three times; ".TXT" equals
    // ".txt", so b, a and c keep their order. The folder goes last.
    EXPECT_EQ((Names{L"readme", L"trailing.", L".bashrc", L"z.doc", L"b.txt", L"a.TXT", L"c.txt", L"dir.txt"}),
              Sorted(rows, SortType));
}

// Three items have six orders, so 6000 rounds expect about 1000 of each.
TEST(SortResultSet, RandomOrderIsAUniformShuffle) {
    std::map<std::vector<std::wstring>, int> seen;
    const int rounds = 6000;
    for (int i = 0; i < rounds; ++i) ++seen[Sorted({{L"a"}, {L"b"}, {L"c"}}, SortRandom)];
    // Every one of the six orders must occur.
    ASSERT_EQ(6u, seen.size());
    for (const auto& [order, count] : seen) {
        EXPECT_GT(count, 800);
        EXPECT_LT(count, 1200);
    }
}

TEST(SortResultSet, UnknownOrderAndEmptySetChangeNothing) {
    EXPECT_EQ((Names{L"b", L"a"}), Sorted({{L"b"}, {L"a"}}, SortNone));
    // An empty set must come back empty for each listed order.
    for (int16_t order : {SortName, SortRank, SortLocation, SortSize, SortType, SortRandom})
        EXPECT_TRUE(Sorted({}, order).empty());
}

}  // namespace
}  // namespace QOR40Lib::Search
