/*
 * Finds the next position in a stored list of 16-bit units where a pattern can start. The unit
 * there must pass the first filter and the unit lastOffset further on the last filter; an
 * end-anchored pattern also needs "|" after that. A second search finds the next unit at or above
 * a bound. NextCandidate and NextUnitAtLeast take AVX2 when the processor has it and a 16-unit
 * block fits, otherwise SSE2, which falls back to a plain loop for short ranges. Blocks are loaded
 * unaligned, and a partial last block is read as the block ending at the list's end.
 */
#include "StoredScan.h"

#include "NameListCase.h"

#include <emmintrin.h>

namespace QOR40Lib::Search {

namespace {

// A lane passes when its unit or-ed with fold equals value, so units that differ only in fold's
// bits match, or when it equals either of the others. With kOthers false the two extra compares
// are skipped.
template <bool kOthers>
inline __m128i Passes(__m128i v, const UnitFilter& f) {
    __m128i pass = _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(static_cast<short>(f.fold))),
                                   _mm_set1_epi16(static_cast<short>(f.value)));
    if constexpr (kOthers) {
        pass = _mm_or_si128(pass, _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(f.others[0]))),
                                               _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(f.others[1])))));
    }
    return pass;
}

// Each 16-byte load covers eight positions, and movemask gives two bits per 16-bit lane, so ctz /
// 2 is the first passing lane.
template <bool kEndAnchored, bool kOthers>
size_t Scan(const unsigned char* bytes, size_t count, size_t position, const CandidateFilter& f) {
    const size_t reach = f.Reach();
    // The passing positions among the eight from `at` on, two mask bits each.
    auto candidates = [&](size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * (at + f.lastOffset)));
        __m128i pass = _mm_and_si128(Passes<kOthers>(a, f.first), Passes<kOthers>(b, f.last));
        if constexpr (kEndAnchored) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * (at + reach)));
            pass = _mm_and_si128(pass, _mm_cmpeq_epi16(c, _mm_set1_epi16(L'|')));
        }
        return static_cast<unsigned>(_mm_movemask_epi8(pass));
    };
    size_t i = position;
    for (; i + reach + 8 <= count; i += 8) {
        const unsigned mask = candidates(i);
        if (mask) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
    // The last positions: the block that ends at the list's end, less the positions tested.
    const size_t tail = count - reach - 8;
    // The tail block overlaps positions already tested, and their 2 * (i - tail) low mask bits are
    // dropped. For count 20, reach 2 and position 0, blocks at 0 and 8 are tested. Then tail is
    // 10, the first 12 bits are dropped and positions 16 and 17 remain.
    const unsigned mask = candidates(tail) & (~0u << (2 * (i - tail)));
    return mask ? tail + static_cast<size_t>(__builtin_ctz(mask)) / 2 : count;
}

}  // namespace

size_t NextCandidateSse2(const void* list, size_t count, size_t position, const CandidateFilter& f) {
    const auto* bytes = static_cast<const unsigned char*>(list);
    if (position + f.Reach() + 8 > count) {
        // Fewer than eight positions whose tests lie within the list.
        for (size_t i = position; i + f.Reach() < count; ++i) {
            if (f.first.Passes(StoredUnit(list, i)) && f.last.Passes(StoredUnit(list, i + f.lastOffset)) &&
                (!f.endAnchored || StoredUnit(list, i + f.Reach()) == L'|'))
                return i;
        }
        return count;
    }
    // Filters without extra units take the cheaper template.
    const bool others = f.first.HasOthers() || f.last.HasOthers();
    if (f.endAnchored) return others ? Scan<true, true>(bytes, count, position, f) : Scan<true, false>(bytes, count, position, f);
    return others ? Scan<false, true>(bytes, count, position, f) : Scan<false, false>(bytes, count, position, f);
}

bool ProcessorHasAvx2() {
    // The processor check is run once, when the static is first initialised.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

size_t NextUnitAtLeast(const void* list, size_t position, size_t limit, uint16_t least) {
    // With least 0 every unit passes, and least - 1 below would wrap to 0xFFFF.
    if (least == 0) return position < limit ? position : limit;
    if (ProcessorHasAvx2() && position + 16 <= limit) return NextUnitAtLeastAvx2(list, position, limit, least);
    const auto* bytes = static_cast<const unsigned char*>(list);
    // A unit passes when subtracting least - 1 with saturation leaves more than zero.
    const __m128i below = _mm_set1_epi16(static_cast<short>(least - 1));
    const __m128i zero = _mm_setzero_si128();
    size_t i = position;
    for (; i + 8 <= limit; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        // A saturating subtract of least - 1 is zero exactly for units below least, which gives an
        // unsigned compare. For least 0x8000, unit 0x7FFF yields 0 and 0x8000 yields 1. low has
        // bits set for the units below, so the first zero bit of low marks the answer.
        const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, below), zero)));
        if (low != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~low)) / 2;
    }
    for (; i < limit; ++i)
        if (static_cast<uint16_t>(StoredUnit(list, i)) >= least) return i;
    return limit;
}

size_t NextCandidate(const void* list, size_t count, size_t position, const CandidateFilter& filter) {
    // Lists shorter than one wide block gain nothing from AVX2.
    if (ProcessorHasAvx2() && position + filter.Reach() + 16 <= count)
        return NextCandidateAvx2(list, count, position, filter);
    return NextCandidateSse2(list, count, position, filter);
}

}  // namespace QOR40Lib::Search
