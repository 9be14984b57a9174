#include "NameListCase.h"

#include "UpperCase.h"

#include <emmintrin.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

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

}  // namespace

void UpperCaseList(const void* source, size_t count, wchar_t* destination) {
    static const bool asciiFastPath = TableIsPlainAscii();
    const wchar_t* table = System::UpperCaseTable::Table();
    const BYTE* bytes = static_cast<const BYTE*>(source);
    auto mapOne = [&](size_t k) {
        uint16_t c;
        std::memcpy(&c, bytes + 2 * k, 2);
        destination[k] = table[c];
    };
    size_t i = 0;
    if (asciiFastPath) {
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
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                                 _mm_sub_epi16(v, _mm_and_si128(lower, caseBit)));
            } else {
                for (size_t k = i; k < i + 8; ++k) mapOne(k);
            }
        }
    }
    for (; i < count; ++i) mapOne(i);
}

size_t CountSeparators(const wchar_t* list, size_t count) {
    const __m128i bar = _mm_set1_epi16(L'|');
    size_t total = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i));
        total += static_cast<size_t>(__builtin_popcount(_mm_movemask_epi8(_mm_cmpeq_epi16(v, bar)))) / 2;
    }
    for (; i < count; ++i) total += list[i] == L'|';
    return total;
}

size_t FindSeparator(const wchar_t* list, size_t count, size_t position) {
    const __m128i bar = _mm_set1_epi16(L'|');
    size_t i = position;
    for (; i + 8 <= count; i += 8) {
        const int mask = _mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i)), bar));
        if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
    for (; i < count; ++i)
        if (list[i] == L'|') return i;
    return count;
}

}  // namespace QOR40Lib::Search
