/*
 * Upper-cases stored name lists through the UpperCaseTable, and answers separator and mapping
 * questions directly on unaligned stored units read with StoredUnit. UpperCaseList and the
 * separator scans handle eight units per SSE2 step, then finish the remainder one unit at a time.
 * A one-time inversion of the table, built on first use in Moved, lets UnitsMappingTo list every
 * unit that upper-cases to a given one. SeparatorsMapToThemselves caches its answer for "|".
 */
#include "NameListCase.h"

#include "UpperCase.h"

#include <emmintrin.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace QOR40Lib::Search {

namespace {

// True when the table maps every ASCII code unit as plain ASCII upper-casing does.
bool TableIsPlainAscii() {
    for (unsigned c = 0; c < 0x80; ++c) {
        const wchar_t plain = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : static_cast<wchar_t>(c);
        if (System::UpperCaseTable::Map(static_cast<wchar_t>(c)) != plain) return false;
    }
    return true;
}

// The code units that the table does not map to themselves, ordered by what it maps them to;
// with the identity of every other unit, the whole inverse of the table.
class MovedUnits {
public:
    MovedUnits() {
        const wchar_t* table = System::UpperCaseTable::Table();
        std::vector<std::pair<wchar_t, wchar_t>> moved;
        // Only the units the table changes are stored; UnitsMappingTo adds identity units back.
        // Sorting the (image, unit) pairs groups the units by image and, within a group, puts them
        // in ascending order.
        for (unsigned c = 0; c < 0x10000; ++c)
            if (table[c] != static_cast<wchar_t>(c)) moved.emplace_back(table[c], static_cast<wchar_t>(c));
        std::sort(moved.begin(), moved.end());
        images_.reserve(moved.size());
        units_.reserve(moved.size());
        for (const auto& [image, unit] : moved) {
            images_.push_back(image);
            units_.push_back(unit);
        }
    }

    // The units moved to upper, ascending.
    std::span<const wchar_t> To(wchar_t upper) const {
        const auto [first, last] = std::equal_range(images_.begin(), images_.end(), upper);
        return std::span<const wchar_t>(units_.data() + (first - images_.begin()), static_cast<size_t>(last - first));
    }

private:
    std::vector<wchar_t> images_;
    std::vector<wchar_t> units_;
};

const MovedUnits& Moved() {
    static const MovedUnits moved;
    return moved;
}

}  // namespace

std::vector<wchar_t> UnitsMappingTo(wchar_t upper) {
    const std::span<const wchar_t> moved = Moved().To(upper);
    std::vector<wchar_t> units(moved.begin(), moved.end());
    // upper is added only when the table leaves it unchanged, and it goes in at its sorted place.
    // If the table maps a to A and leaves A as is, the result for A is {A, a}.
    if (System::UpperCaseTable::Map(upper) == upper) units.insert(std::lower_bound(units.begin(), units.end(), upper), upper);
    return units;
}

bool SeparatorsMapToThemselves() {
    static const bool exact = UnitsMappingTo(L'|') == std::vector<wchar_t>{L'|'};
    return exact;
}

bool ContainsMappedUnit(const void* units, size_t count, wchar_t upper) {
    const wchar_t* table = System::UpperCaseTable::Table();
    for (size_t i = 0; i < count; ++i)
        if (table[static_cast<unsigned short>(StoredUnit(units, i))] == upper) return true;
    return false;
}

void UpperCaseList(const void* source, size_t count, wchar_t* destination) {
    static const bool asciiFastPath = TableIsPlainAscii();
    const wchar_t* table = System::UpperCaseTable::Table();
    const BYTE* bytes = static_cast<const BYTE*>(source);
    auto mapOne = [&](size_t k) { destination[k] = table[static_cast<unsigned short>(StoredUnit(source, k))]; };
    size_t i = 0;
    if (asciiFastPath) {
        // Masking each unit with 0xFF80 leaves zero only for units below 0x80; the movemask then
        // has all sixteen bits set only when all eight units are ASCII.
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        const __m128i beforeA = _mm_set1_epi16(L'a' - 1);
        const __m128i afterZ = _mm_set1_epi16(L'z' + 1);
        const __m128i caseBit = _mm_set1_epi16(0x20);
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), zero);
            if (_mm_movemask_epi8(ascii) == 0xFFFF) {
                // All eight are below 0x80, so the signed compares see them as small positives.
                const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
                // Units strictly between a-1 and z+1 lose 0x20: q (0x71) becomes Q (0x51), and
                // other ASCII units pass unchanged.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                                 _mm_sub_epi16(v, _mm_and_si128(lower, caseBit)));
            } else {
                // One non-ASCII unit sends the whole block of eight through the table.
                for (size_t k = i; k < i + 8; ++k) mapOne(k);
            }
        }
    }
    for (; i < count; ++i) mapOne(i);
}

size_t CountSeparators(const void* list, size_t count) {
    const BYTE* bytes = static_cast<const BYTE*>(list);
    const __m128i bar = _mm_set1_epi16(L'|');
    size_t total = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        // Each matching 16-bit lane sets two bits of the byte mask, hence the halving of the
        // population count.
        total += static_cast<size_t>(__builtin_popcount(_mm_movemask_epi8(_mm_cmpeq_epi16(v, bar)))) / 2;
    }
    for (; i < count; ++i) total += StoredUnit(list, i) == L'|';
    return total;
}

size_t FindSeparator(const void* list, size_t count, size_t position) {
    const BYTE* bytes = static_cast<const BYTE*>(list);
    const __m128i bar = _mm_set1_epi16(L'|');
    size_t i = position;
    for (; i + 8 <= count; i += 8) {
        const int mask = _mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i)), bar));
        // The lowest set bit belongs to the first matching lane; halving its byte index gives the
        // unit index.
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
    for (; i < count; ++i)
        if (StoredUnit(list, i) == L'|') return i;
    return count;
}

}  // namespace QOR40Lib::Search
