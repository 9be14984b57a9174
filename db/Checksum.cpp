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
// in its place, and so are its repetitions. Tables of Word applied 1 to 4 times to each byte
// position let four words be folded with sixteen independent lookups instead of sixteen
// dependent steps: Word^4(r ^ w0) ^ Word^3(w1) ^ Word^2(w2) ^ Word(w3).
struct SliceTables {
    Table times[4][4];  // times[j][k][b] = Word applied j + 1 times to b << 8k
};

constexpr SliceTables MakeSliceTables() {
    SliceTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        for (int k = 0; k < 4; ++k) {
            uint32_t v = b << (8 * k);
            for (int j = 0; j < 4; ++j) {
                v = Word(v);
                t.times[j][k][b] = v;
            }
        }
    }
    return t;
}

constexpr SliceTables kSlices = MakeSliceTables();

inline uint32_t Fold(const Table* tables, uint32_t x) {
    return tables[0][x & 0xFF] ^ tables[1][(x >> 8) & 0xFF] ^ tables[2][(x >> 16) & 0xFF] ^ tables[3][x >> 24];
}

}  // namespace

uint32_t Checksum(const void* data, size_t length) { return ChecksumContinue(0, data, length); }

uint32_t ChecksumContinue(uint32_t previous, const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t r = ~previous;
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && length > 0) {
        r = Step(r ^ *p++);
        --length;
    }
    for (; length >= 16; length -= 16, p += 16) {
        uint32_t w[4];
        memcpy(w, p, 16);
        r = Fold(kSlices.times[3], r ^ w[0]) ^ Fold(kSlices.times[2], w[1]) ^ Fold(kSlices.times[1], w[2]) ^
            Fold(kSlices.times[0], w[3]);
    }
    for (; length >= 4; length -= 4, p += 4) {
        uint32_t w;
        memcpy(&w, p, 4);
        r = Fold(kSlices.times[0], r ^ w);
    }
    while (length-- > 0) r = Step(r ^ *p++);
    return ~r;
}

}  // namespace QOR40Lib::DB
