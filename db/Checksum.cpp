#include "Checksum.h"

#include <array>
#include <cstring>

namespace QOR40Lib::DB {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t ShiftArithmetic8(uint32_t r) {
    return static_cast<uint32_t>(static_cast<int32_t>(r) >> 8);
}

inline uint32_t Step(uint32_t r) { return kTable[r & 0xFF] ^ ShiftArithmetic8(r); }

}  // namespace

uint32_t Checksum(const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t r = 0xFFFFFFFFu;
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && length > 0) {
        r = Step(r ^ *p++);
        --length;
    }
    for (; length >= 4; length -= 4, p += 4) {
        uint32_t word;
        memcpy(&word, p, 4);
        r = Step(Step(Step(Step(r ^ word))));
    }
    while (length-- > 0) r = Step(r ^ *p++);
    return ~r;
}

}  // namespace QOR40Lib::DB
