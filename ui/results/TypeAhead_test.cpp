#include "TypeAhead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Ui {
namespace {

const std::vector<std::wstring> kRows = {L"Report.doc", L"re", L"readme.txt", L"报告.txt", L"REPORT final.doc", L"a"};

struct FindCase {
    const wchar_t* typed;
    int start;
    bool wrap;
    bool partial;
    int expected;
};

class TypeAheadTable : public testing::TestWithParam<FindCase> {};

TEST_P(TypeAheadTable, FindsTheFirstRowThatBeginsWithTheText) {
    const FindCase& c = GetParam();
    const int row = FindTypedRow(TypeAheadQuery{c.typed, c.start, c.wrap, c.partial}, static_cast<int>(kRows.size()),
                                 [](int i) { return std::wstring_view(kRows[static_cast<size_t>(i)]); });
    EXPECT_EQ(c.expected, row) << c.typed << " from " << c.start;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeAheadTable,
    testing::Values(FindCase{L"rep", 0, false, true, 0},           // case ignored
                    FindCase{L"rea", 0, false, true, 2},
                    FindCase{L"报", 0, false, true, 3},
                    FindCase{L"report f", 0, false, true, 4},      // the longer name
                    FindCase{L"rep", 1, false, true, 4},           // from the start row on
                    FindCase{L"rep", 5, true, true, 0},            // wraps to row 0
                    FindCase{L"rep", 5, false, true, -1},          // no wrap asked for
                    FindCase{L"rex", 0, true, true, 1},            // only "re" agrees: partial
                    FindCase{L"rex", 0, true, false, -1},          // not without partial
                    FindCase{L"zzz", 0, true, true, -1},
                    FindCase{L"", 0, true, true, -1}));

// A second list whose rows put an exact name before a longer name of the same start, and an
// exact name after a longer one, so that "the first row at least as long as the text" is seen
// apart from "the longest" and from "the shortest".
const std::vector<std::wstring> kExactRows = {L"re", L"readme.txt", L"Notes", L"no", L"n", L"REA", L"x"};

class TypeAheadExactTable : public testing::TestWithParam<FindCase> {};

TEST_P(TypeAheadExactTable, TheFirstNameAtLeastAsLongAsTheTextEndsTheSearch) {
    const FindCase& c = GetParam();
    const int row = FindTypedRow(TypeAheadQuery{c.typed, c.start, c.wrap, c.partial}, static_cast<int>(kExactRows.size()),
                                 [](int i) { return std::wstring_view(kExactRows[static_cast<size_t>(i)]); });
    EXPECT_EQ(c.expected, row) << c.typed << " from " << c.start;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeAheadExactTable,
    testing::Values(FindCase{L"re", 0, false, false, 0},            // the exact name, before the longer one
                    FindCase{L"RE", 0, false, false, 0},            // upper case typed, lower-case name
                    FindCase{L"rea", 0, false, false, 1},           // one character past the exact name
                    FindCase{L"REA", 0, false, false, 1},           // the first, not the exact "REA" below
                    FindCase{L"no", 0, false, false, 2},            // "Notes" comes first: it is returned
                    FindCase{L"no", 3, false, false, 3},            // from its own row the exact name
                    FindCase{L"not", 3, false, true, 3},            // partial: the longest shorter name "no"
                    FindCase{L"not", 3, false, false, -1},          // whole names only: none from row 3 on
                    FindCase{L"not", 3, true, false, 2},            // ... but the wrap finds "Notes"
                    FindCase{L"nox", 3, false, true, 3},            // the shorter "n" after "no" is no better
                    FindCase{L"nox", 4, true, true, 4},             // partial: "n" before the wrap reaches "no"
                    FindCase{L"x", 6, false, false, 6},             // the last row
                    FindCase{L"re", 6, true, false, 0},             // wraps from the last row to the first
                    FindCase{L"re", 7, false, false, 0},            // a start past the rows starts at 0
                    FindCase{L"re", -1, false, false, 0}));         // so does a negative one

// Whatever the start row, the list is asked only for its own rows.
TEST(TypeAhead, AsksOnlyForRowsOfTheList) {
    const int count = static_cast<int>(kExactRows.size());
    for (const int start : {-5, -1, 0, count - 1, count, count + 5}) {
        const int row = FindTypedRow(TypeAheadQuery{L"x", start, true, true}, count, [&](int i) {
            EXPECT_TRUE(i >= 0 && i < count) << "row " << i << " from " << start;
            return i >= 0 && i < count ? std::wstring_view(kExactRows[static_cast<size_t>(i)]) : std::wstring_view();
        });
        EXPECT_EQ(count - 1, row) << start;
    }
}

TEST(TypeAhead, NothingInAnEmptyList) {
    EXPECT_EQ(-1, FindTypedRow(TypeAheadQuery{L"a", 0, true, true}, 0, [](int) { return std::wstring_view(); }));
}

}  // namespace
}  // namespace QOR40Lib::Ui
