/*
 * Checks UpperCaseList against UpperCopy over every code unit, every ASCII unit at each alignment,
 * random mixed lists and an odd source address. It also checks the separator count and search at
 * known positions.
 */
#include "NameListCase.h"

#include "UpperCase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// out has one spare unit, dropped before the comparison, so only source.size() units count.
std::vector<wchar_t> ByTable(const std::vector<wchar_t>& source) {
    std::vector<wchar_t> out(source.size() + 1);
    System::UpperCopy(source.data(), out.data(), static_cast<int>(source.size()));
    out.pop_back();
    return out;
}

// Writing at offset shifts the destination, so the stores land at different alignments.
std::vector<wchar_t> Fast(const std::vector<wchar_t>& source, size_t offset) {
    std::vector<wchar_t> out(source.size() + offset);
    UpperCaseList(source.data(), source.size(), out.data() + offset);
    return std::vector<wchar_t>(out.begin() + static_cast<std::ptrdiff_t>(offset), out.end());
}

TEST(NameListCase, EveryCodeUnitMapsAsTheTableMapsIt) {
    std::vector<wchar_t> all(65536);
    for (size_t c = 0; c < all.size(); ++c) all[c] = static_cast<wchar_t>(c);
    EXPECT_EQ(ByTable(all), Fast(all, 0));
    // Every ASCII code unit also inside a run of eight ASCII units, at every alignment.
    for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<wchar_t> ascii;
        for (size_t k = 0; k < offset; ++k) ascii.push_back(L'x');
        for (wchar_t c = 0; c < 0x80; ++c) ascii.push_back(c);
        EXPECT_EQ(ByTable(ascii), Fast(ascii, offset)) << offset;
    }
}

TEST(NameListCase, MixedListsMatchTheTableAtEveryLength) {
    std::mt19937 random(12345);
    const wchar_t alphabet[] = L"abcxyzABCXYZ019._-| ~\u00e9\u00df\u0131\u017f\u4e2d\u0430\u0451\uff41";
    const size_t letters = sizeof(alphabet) / sizeof(wchar_t) - 1;
    for (int round = 0; round < 2000; ++round) {
        std::vector<wchar_t> list(random() % 70);
        const bool mostlyAscii = round % 2 == 0;
        for (wchar_t& c : list) {
            const size_t pick = random() % letters;
            // Picks above 20 are the non-ASCII entries of alphabet; in mostly-ASCII rounds they
            // become q, so many blocks of eight take the vector path.
            c = mostlyAscii && pick > 20 ? L'q' : alphabet[pick];
        }
        ASSERT_EQ(ByTable(list), Fast(list, round % 5)) << round;
    }
}

TEST(NameListCase, ReadsListsAtOddAddresses) {
    // Records in a mapped database may start at any byte.
    const std::vector<wchar_t> list = {L'a', L'B', L'|', L'\u00e9', L'x', L'y', L'z', L'q', L'r', L's', L'|', L'k'};
    // One extra byte lets the list start at byte 1, an odd address.
    std::vector<BYTE> bytes(list.size() * 2 + 1);
    std::memcpy(bytes.data() + 1, list.data(), list.size() * 2);
    std::vector<wchar_t> out(list.size());
    UpperCaseList(bytes.data() + 1, list.size(), out.data());
    EXPECT_EQ(ByTable(list), out);
}

TEST(NameListCase, CountsAndFindsSeparators) {
    // Separators sit at 1, 4, 25, 27 and 37. The first 25 units hold two of them and the first 26
    // hold three, and a search from 5 crosses an eight-unit block to reach 25.
    const std::wstring list = L"A|BB|CCCCCCCCCCCCCCCCCCCC|D|EEEEEEEEE|";
    EXPECT_EQ(5u, CountSeparators(list.data(), list.size()));
    EXPECT_EQ(2u, CountSeparators(list.data(), 25));
    EXPECT_EQ(3u, CountSeparators(list.data(), 26));
    EXPECT_EQ(1u, FindSeparator(list.data(), list.size(), 0));
    EXPECT_EQ(4u, FindSeparator(list.data(), list.size(), 2));
    EXPECT_EQ(25u, FindSeparator(list.data(), list.size(), 5));
    // With count 37 the last separator is excluded, so the search from 28 returns count.
    EXPECT_EQ(list.size() - 1, FindSeparator(list.data(), list.size() - 1, 28)) << "none before the end";
}

}  // namespace
}  // namespace QOR40Lib::Search
