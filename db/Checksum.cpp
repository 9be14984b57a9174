#include "Checksum.h"

#include <array>
#include <cstring>

namespace QOR40Lib::DB {

namespace {

using Table = std::array<uint32_t, 256>;

constexpr Table MakeCrcTable() {
    Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr Table kTable = MakeCrcTable();

constexpr uint32_t ShiftArithmetic8(uint32_t r) {
    return (r >> 8) | ((r & 0x80000000u) ? 0xFF000000u : 0u);
}

constexpr uint32_t Step(uint32_t r) { return kTable[r & 0xFF] ^ ShiftArithmetic8(r); }

// One word: four steps on (register XOR word).
constexpr uint32_t Word(uint32_t x) { return Step(Step(Step(Step(x)))); }

// Step is linear over GF(2): the CRC table is (T[a ^ b] = T[a] ^ T[b]) and the arithmetic
// shift only moves and copies bits. So Word(x) is the XOR of Word applied to each byte of x
// in its place, and Word(Word(x)) likewise; eight tables of these let two words be folded
// with eight independent lookups instead of eight dependent steps.
struct SliceTables {
    Table word[4];
    Table twoWords[4];
};

constexpr SliceTables MakeSliceTables() {
    SliceTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t once = Word(b << (8 * k));
            t.word[k][b] = once;
            t.twoWords[k][b] = Word(once);
        }
    }
    return t;
}

constexpr SliceTables kSlices = MakeSliceTables();

inline uint32_t Fold(const Table* tables, uint32_t x) {
    return tables[0][x & 0xFF] ^ tables[1][(x >> 8) & 0xFF] ^ tables[2][(x >> 16) & 0xFF] ^ tables[3][x >> 24];
}

}  // namespace

uint32_t Checksum(const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t r = 0xFFFFFFFFu;
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && length > 0) {
        r = Step(r ^ *p++);
        --length;
    }
    // Two words at a time: Word(Word(r ^ w0) ^ w1) = Word(Word(r ^ w0)) ^ Word(w1).
    for (; length >= 8; length -= 8, p += 8) {
        uint32_t w[2];
        memcpy(w, p, 8);
        r = Fold(kSlices.twoWords, r ^ w[0]) ^ Fold(kSlices.word, w[1]);
    }
    if (length >= 4) {
        uint32_t w;
        memcpy(&w, p, 4);
        r = Fold(kSlices.word, r ^ w);
        length -= 4;
        p += 4;
    }
    while (length-- > 0) r = Step(r ^ *p++);
    return ~r;
}

}  // namespace QOR40Lib::DB
