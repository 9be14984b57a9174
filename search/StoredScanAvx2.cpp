// Compiled with -mavx2 (see CMakeLists.txt): called only when ProcessorHasAvx2().
#include "StoredScan.h"

#include <immintrin.h>

namespace QOR40Lib::Search {

namespace {

// Same test as the SSE2 version, over sixteen lanes.
template <bool kOthers>
inline __m256i Passes(__m256i v, const UnitFilter& f) {
    __m256i pass = _mm256_cmpeq_epi16(_mm256_or_si256(v, _mm256_set1_epi16(static_cast<short>(f.fold))),
                                      _mm256_set1_epi16(static_cast<short>(f.value)));
    if constexpr (kOthers) {
        pass = _mm256_or_si256(
            pass, _mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(f.others[0]))),
                                  _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(f.others[1])))));
    }
    return pass;
}

template <bool kEndAnchored, bool kOthers>
size_t Scan(const unsigned char* bytes, size_t count, size_t position, const CandidateFilter& f) {
    const size_t reach = f.Reach();
    auto candidates = [&](size_t at) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * (at + f.lastOffset)));
        __m256i pass = _mm256_and_si256(Passes<kOthers>(a, f.first), Passes<kOthers>(b, f.last));
        if constexpr (kEndAnchored) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * (at + reach)));
            pass = _mm256_and_si256(pass, _mm256_cmpeq_epi16(c, _mm256_set1_epi16(L'|')));
        }
        return static_cast<unsigned>(_mm256_movemask_epi8(pass));
    };
    size_t i = position;
    // Each 32-byte load covers sixteen positions, with 32 mask bits.
    for (; i + reach + 16 <= count; i += 16) {
        const unsigned mask = candidates(i);
        if (mask) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
    const size_t tail = count - reach - 16;
    const size_t tested = i - tail;  // 1 to 16 positions of the last block
    // tested can reach 16, and a shift by 32 would be out of range for a 32-bit unsigned, so then
    // every bit is dropped. Otherwise the low 2 * tested bits, already tested, are dropped.
    const unsigned keep = tested >= 16 ? 0u : ~0u << (2 * tested);
    const unsigned mask = candidates(tail) & keep;
    return mask ? tail + static_cast<size_t>(__builtin_ctz(mask)) / 2 : count;
}

}  // namespace

size_t NextCandidateAvx2(const void* list, size_t count, size_t position, const CandidateFilter& f) {
    const auto* bytes = static_cast<const unsigned char*>(list);
    // The caller must ensure position + Reach() + 16 <= count; there is no short-range fallback
    // here, since tail would otherwise start before position.
    const bool others = f.first.HasOthers() || f.last.HasOthers();
    if (f.endAnchored) return others ? Scan<true, true>(bytes, count, position, f) : Scan<true, false>(bytes, count, position, f);
    return others ? Scan<false, true>(bytes, count, position, f) : Scan<false, false>(bytes, count, position, f);
}

size_t NextUnitAtLeastAvx2(const void* list, size_t position, size_t limit, uint16_t least) {
    const auto* bytes = static_cast<const unsigned char*>(list);
    // least must be at least 1, which NextUnitAtLeast handles before calling. Units below least
    // subtract to zero.
    const __m256i below = _mm256_set1_epi16(static_cast<short>(least - 1));
    const __m256i zero = _mm256_setzero_si256();
    auto lowUnits = [&](size_t at) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * at));
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_subs_epu16(v, below), zero)));
    };
    size_t i = position;
    for (; i + 16 <= limit; i += 16) {
        const unsigned low = lowUnits(i);
        if (low != ~0u) return i + static_cast<size_t>(__builtin_ctz(~low)) / 2;
    }
    // The loop ended exactly at the limit, so no units are left.
    if (i == limit) return limit;
    // The last units: the block that ends at the limit, less the units tested.
    const size_t tail = limit - 16;
    // The units already tested are marked as below. i - tail runs from 1 to 15 here, so the shift
    // stays under 32. For limit 20 and position 0, i is 16 and tail is 4, so bits 0 to 23 are set
    // and only units 16 to 19 can pass.
    const unsigned low = lowUnits(tail) | ~(~0u << (2 * (i - tail)));
    return low != ~0u ? tail + static_cast<size_t>(__builtin_ctz(~low)) / 2 : limit;
}

}  // namespace QOR40Lib::Search
