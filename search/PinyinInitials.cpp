#include "PinyinInitials.h"

#include "NameListCase.h"

#include "UpperCase.h"

#include <emmintrin.h>

namespace QOR40Lib::Search {

namespace {

#include "PinyinTable.inc"

// Names up to this length are read as initials on the stack.
constexpr size_t kStackName = 256;

uint32_t LetterSet(wchar_t upper) {
    return upper >= L'A' && upper <= L'Z' ? 1u << (upper - L'A') : 0;
}

// The first position in [position, limit) of an ideograph unit, or limit. Ideograph units are
// at least 0x3000, which every unit of a Latin, Greek or Cyrillic name is not: eight units are
// tested at once for that and only the units that pass are looked at one by one.
size_t NextIdeographUnit(const void* list, size_t position, size_t limit) {
    const auto* bytes = static_cast<const unsigned char*>(list);
    const __m128i below = _mm_set1_epi16(0x2FFF);
    const __m128i zero = _mm_setzero_si128();
    size_t i = position;
    for (; i + 8 <= limit; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, below), zero))) & 0xFFFF;
        while (mask) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
            if (IsIdeographUnit(StoredUnit(list, at))) return at;
            mask &= mask - 1;
            mask &= mask - 1;  // each position sets two bits of the byte mask
        }
    }
    for (; i < limit; ++i)
        if (IsIdeographUnit(StoredUnit(list, i))) return i;
    return limit;
}

}  // namespace

uint32_t PinyinInitialsOf(char32_t codePoint) {
    if (codePoint >= kCodePointLimit) return 0;
    const uint32_t block = kBlockOfGroup[codePoint >> kGroupBits];
    return kInitialSets[kBlockEntries[(block << kGroupBits) | (codePoint & ((1u << kGroupBits) - 1))]];
}

bool TakesPinyinInitials(std::wstring_view text) {
    if (text.size() < 2) return false;
    for (wchar_t c : text)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
    return true;
}

InitialsMatcher::InitialsMatcher(std::wstring_view text) {
    letters_.reserve(text.size());
    for (wchar_t c : text) letters_.push_back(static_cast<uint8_t>((c | 0x20) - L'a'));
}

bool InitialsMatcher::Matches(const void* name, size_t length) const {
    const size_t m = letters_.size();
    if (length < m) return false;
    uint32_t stackSets[kStackName];
    std::vector<uint32_t> longSets;
    uint32_t* sets = stackSets;
    if (length > kStackName) {
        longSets.resize(length);
        sets = longSets.data();
    }
    const wchar_t* table = System::UpperCaseTable::Table();
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t u = StoredUnit(name, i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
            const wchar_t low = StoredUnit(name, i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                sets[n++] = PinyinInitialsOf(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        sets[n++] = PinyinInitialsOf(u) | LetterSet(table[static_cast<unsigned short>(u)]);
    }
    for (size_t s = 0; s + m <= n; ++s) {
        size_t k = 0;
        while (k < m && ((sets[s + k] >> letters_[k]) & 1u)) ++k;
        if (k == m) return true;
    }
    return false;
}

bool InitialsMatcher::FindNext(const void* list, size_t count, size_t position, size_t limit, size_t& nameStart,
                               size_t& nameEnd) const {
    while (position < limit) {
        const size_t at = NextIdeographUnit(list, position, limit);
        if (at == limit) return false;
        size_t start = at;
        while (start > position && StoredUnit(list, start - 1) != L'|') --start;
        const size_t end = FindSeparator(list, count, at);
        if (Matches(static_cast<const unsigned char*>(list) + 2 * start, end - start)) {
            nameStart = start;
            nameEnd = end;
            return true;
        }
        position = end + 1;
    }
    return false;
}

}  // namespace QOR40Lib::Search
