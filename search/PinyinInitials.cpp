#include "PinyinInitials.h"

#include "NameListCase.h"
#include "StoredScan.h"

#include "UpperCase.h"

#include <iterator>

namespace QOR40Lib::Search {

namespace {

#include "PinyinTable.inc"

uint32_t LetterSet(wchar_t upper) {
    return upper >= L'A' && upper <= L'Z' ? 1u << (upper - L'A') : 0;
}

// The index in kInitialSets of a code point's initials (0: none).
uint32_t InitialSetIndex(char32_t codePoint) {
    if (codePoint >= kCodePointLimit) return 0;
    const uint32_t block = kBlockOfGroup[codePoint >> kGroupBits];
    return kBlockEntries[(block << kGroupBits) | (codePoint & ((1u << kGroupBits) - 1))];
}

// No code unit below U+3007 has a reading.
constexpr char32_t kFirstReading = 0x3007;

// The first position in [position, limit) of an ideograph unit, or limit.
size_t NextIdeographUnit(const void* list, size_t position, size_t limit) {
    for (size_t at = position;; ++at) {
        at = NextUnitAtLeast(list, at, limit, static_cast<uint16_t>(kFirstReading));
        if (at == limit || IsIdeographUnit(StoredUnit(list, at))) return at;
    }
}

// The code point of the element of a name at i: the unit, or the code point of the surrogate
// pair from i on (then i is moved onto its second unit).
char32_t ElementAt(const void* name, size_t length, size_t& i) {
    const wchar_t u = StoredUnit(name, i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
        const wchar_t low = StoredUnit(name, i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return static_cast<unsigned short>(u);
}

}  // namespace

uint32_t PinyinInitialsOf(char32_t codePoint) { return kInitialSets[InitialSetIndex(codePoint)]; }

bool TakesPinyinInitials(std::wstring_view text) {
    if (text.size() < 2) return false;
    for (wchar_t c : text)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
    return true;
}

InitialsMatcher::InitialsMatcher(std::wstring_view text) {
    letters_.reserve(text.size());
    for (wchar_t c : text) letters_.push_back(static_cast<uint8_t>((c | 0x20) - L'a'));
    if (letters_.size() > 64) return;
    for (size_t k = 0; k < letters_.size(); ++k) positions_[letters_[k]] |= uint64_t{1} << k;
    const wchar_t* table = System::UpperCaseTable::Table();
    for (wchar_t u = 0; u < 0x80; ++u) asciiPositions_[u] = PositionsOf(LetterSet(table[u]));
    allowedOfSet_.resize(std::size(kInitialSets));
    for (size_t k = 0; k < allowedOfSet_.size(); ++k) allowedOfSet_[k] = PositionsOf(kInitialSets[k]);
}

uint64_t InitialsMatcher::PositionsOf(uint32_t letters) const {
    uint64_t positions = 0;
    for (; letters; letters &= letters - 1) positions |= positions_[__builtin_ctz(letters)];
    return positions;
}

// One pass over the name (shift-and): bit k of the state is set after an element when the
// text's first k + 1 letters lie in the elements that end there. An element's positions are the
// text positions whose letter it stands for.
bool InitialsMatcher::Matches(const void* name, size_t length) const {
    const size_t m = letters_.size();
    if (length < m) return false;
    if (m > 64) return MatchesLong(name, length);
    const wchar_t* table = System::UpperCaseTable::Table();
    const uint64_t whole = uint64_t{1} << (m - 1);
    uint64_t state = 0;
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = ElementAt(name, length, i);
        uint64_t allowed;
        if (c < 0x80) {
            allowed = asciiPositions_[c];
        } else if (c < kFirstReading) {
            allowed = PositionsOf(LetterSet(table[c]));
        } else {
            allowed = allowedOfSet_[InitialSetIndex(c)];
            if (c < 0x10000) allowed |= PositionsOf(LetterSet(table[c]));
        }
        state = ((state << 1) | 1) & allowed;
        if (state & whole) return true;
    }
    return false;
}

// Texts longer than the state's 64 bits: every start tried against the name's elements.
bool InitialsMatcher::MatchesLong(const void* name, size_t length) const {
    const wchar_t* table = System::UpperCaseTable::Table();
    std::vector<uint32_t> sets;
    sets.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = ElementAt(name, length, i);
        sets.push_back(PinyinInitialsOf(c) | (c < 0x10000 ? LetterSet(table[c]) : 0));
    }
    const size_t m = letters_.size();
    for (size_t s = 0; s + m <= sets.size(); ++s) {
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
