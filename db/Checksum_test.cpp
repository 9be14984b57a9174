/*
 * Tests Checksum against a step-at-a-time reference built from the same definition, against fixed
 * values, at every alignment and length up to 64 bytes, and across pieces joined with
 * ChecksumContinue. The reference never uses the slicing tables, so any disagreement points at the
 * sliced 16-byte and 4-byte paths.
 */
#include "Checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace QOR40Lib::DB {
namespace {

// The checksum taken one step at a time, as its definition states it.
uint32_t ReferenceChecksum(const unsigned char* p, size_t length) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Casting to int32_t before shifting right copies the top bit into the vacated bits, which is
    // the arithmetic shift the definition calls for.
    const auto step = [](uint32_t r) { return table[r & 0xFF] ^ static_cast<uint32_t>(static_cast<int32_t>(r) >> 8); };
    uint32_t r = 0xFFFFFFFFu;
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && length > 0) {
        r = step(r ^ *p++);
        --length;
    }
    // Each whole word is XORed into the register and then stepped four times, with no table
    // folding.
    for (; length >= 4; length -= 4, p += 4) {
        uint32_t word;
        memcpy(&word, p, 4);
        r ^= word;
        for (int i = 0; i < 4; ++i) r = step(r);
    }
    while (length-- > 0) r = step(r ^ *p++);
    return ~r;
}

TEST(ChecksumTest, KnownValues) {
    alignas(4) const char abcd[] = "abcd";
    EXPECT_EQ(Checksum(abcd, 3), 0xCADBBEC2u);
    EXPECT_EQ(Checksum(abcd, 4), 0xED7D32EEu);
    // With no data, the starting register 0xFFFFFFFF is complemented straight back to 0.
    EXPECT_EQ(Checksum(abcd, 0), 0u);
}

// Every length from 0 to 64 at every alignment, and a large buffer, agree with the definition.
TEST(ChecksumTest, AgreesWithTheStepByStepDefinition) {
    std::mt19937 rng(5);
    std::vector<unsigned char> data(1 << 16);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    // Offsets 0 to 3 from the allocation cover every alignment modulo 4, so the leading byte loop
    // runs 0 to 3 times. Lengths up to 64 reach several 16-byte blocks as well as the word and
    // byte tails.
    for (size_t start = 0; start < 4; ++start) {
        for (size_t length = 0; length <= 64; ++length) {
            ASSERT_EQ(Checksum(data.data() + start, length), ReferenceChecksum(data.data() + start, length))
                << start << " " << length;
        }
    }
    EXPECT_EQ(Checksum(data.data() + 1, data.size() - 1), ReferenceChecksum(data.data() + 1, data.size() - 1));
    // A register with its top bit set must shift in ones.
    std::vector<unsigned char> ones(40, 0xFF);
    EXPECT_EQ(Checksum(ones.data(), ones.size()), ReferenceChecksum(ones.data(), ones.size()));
}

TEST(ChecksumTest, ContinuesAcrossAlignedPieces) {
    std::mt19937 rng(9);
    std::vector<unsigned char> data(10000);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    // Starting from 0 matches Checksum, which is ChecksumContinue(0, ...).
    uint32_t sum = 0;
    for (size_t done = 0; done < data.size();) {
        // Every piece but the last is a whole number of words (4 to 1200 bytes). Each is copied
        // into its own vector so that it starts aligned, which is the condition under which
        // ChecksumContinue joins pieces.
        const size_t piece = std::min<size_t>(4 * (1 + rng() % 300), data.size() - done);
        std::vector<unsigned char> copy(data.begin() + done, data.begin() + done + piece);
        sum = ChecksumContinue(sum, copy.data(), copy.size());
        done += piece;
    }
    EXPECT_EQ(sum, Checksum(data.data(), data.size()));
}

}  // namespace
}  // namespace QOR40Lib::DB
