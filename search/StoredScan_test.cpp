#include "StoredScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// The filter's definition, one position at a time.
size_t NextByDefinition(const std::wstring& list, size_t position, const CandidateFilter& f) {
    for (size_t i = position; i + f.Reach() < list.size(); ++i) {
        if (f.first.Passes(list[i]) && f.last.Passes(list[i + f.lastOffset]) &&
            (!f.endAnchored || list[i + f.Reach()] == L'|'))
            return i;
    }
    return list.size();
}

// Every position of random lists, at odd and even addresses, with filters with and without
// further units, for both anchorings: the vector scans agree with the definition.
TEST(StoredScan, VectorScansFindTheCandidatesTheDefinitionFinds) {
    std::mt19937 random(99);
    const std::wstring alphabet = L"aAbB|xX\u00e9\u00c9\u6587";
    for (int round = 0; round < 1500; ++round) {
        std::wstring list(random() % 80, L'a');
        for (wchar_t& c : list) c = alphabet[random() % alphabet.size()];
        CandidateFilter f;
        f.lastOffset = random() % 5;
        f.endAnchored = random() % 2 == 0;
        f.first = UnitFilter{0x20, L'a', {L'a', L'a'}};
        f.last = random() % 2 ? UnitFilter{0x20, L'b', {L'b', L'b'}} : UnitFilter{0, L'\u00e9', {L'\u00c9', L'\u6587'}};
        std::vector<unsigned char> bytes(list.size() * 2 + 1);
        const size_t offset = round % 2;
        std::memcpy(bytes.data() + offset, list.data(), list.size() * 2);
        const void* stored = bytes.data() + offset;
        for (size_t position = 0; position <= list.size(); ++position) {
            const size_t expected = NextByDefinition(list, position, f);
            ASSERT_EQ(expected, NextCandidate(stored, list.size(), position, f)) << round << " at " << position;
            ASSERT_EQ(expected, NextCandidateSse2(stored, list.size(), position, f)) << round << " at " << position;
            if (ProcessorHasAvx2() && position + f.Reach() + 16 <= list.size()) {
                ASSERT_EQ(expected, NextCandidateAvx2(stored, list.size(), position, f)) << round << " at " << position;
            }
        }
    }
}

// Random lists at odd and even addresses, every start and limit: the vector scans for a unit
// of at least a bound agree with a plain loop, near the bound and across the sign bit.
TEST(StoredScan, UnitAtLeastScansFindTheFirstUnitAtOrAboveTheBound) {
    std::mt19937 random(7);
    const std::wstring alphabet = L"a|\u2FFF\u3006\u3007\u4F1A\u7FFF\u8000\xD840\xDC00\uFFFF";
    for (int round = 0; round < 400; ++round) {
        std::wstring list(random() % 70, L'a');
        for (wchar_t& c : list) c = random() % 4 ? L'a' : alphabet[random() % alphabet.size()];
        const uint16_t least = static_cast<uint16_t>(alphabet[random() % alphabet.size()]);
        std::vector<unsigned char> bytes(list.size() * 2 + 1);
        const size_t offset = round % 2;
        std::memcpy(bytes.data() + offset, list.data(), list.size() * 2);
        const void* stored = bytes.data() + offset;
        for (size_t position = 0; position <= list.size(); ++position) {
            for (size_t limit = position; limit <= list.size(); ++limit) {
                size_t expected = position;
                while (expected < limit && static_cast<uint16_t>(list[expected]) < least) ++expected;
                ASSERT_EQ(expected, NextUnitAtLeast(stored, position, limit, least)) << round << " " << position;
                if (ProcessorHasAvx2() && position + 16 <= limit) {
                    ASSERT_EQ(expected, NextUnitAtLeastAvx2(stored, position, limit, least)) << round << " " << position;
                }
            }
        }
    }
}

}  // namespace
}  // namespace QOR40Lib::Search
