// Pinyin initials: finding a name by the first letters of the readings of its Chinese
// characters ("hyjl" finds "会议记录 2024.doc").
//
// A name read as initials is a sequence of letter sets: each CJK ideograph (a BMP code unit, or
// a surrogate pair for the ideographs beyond the BMP) stands for the initials of all of its
// readings (a polyphone such as 乐 for both Y and L), every other code unit for itself mapped
// through the UpperCaseTable (an ASCII letter for its letter either way, anything else for no
// letter). A name holds a text as initials when the text's letters, in order, lie in
// consecutive sets of the name.
//
// A name without any ideograph reads as itself, so it holds a text as initials exactly when it
// contains the text: only names with an ideograph unit are ever read as initials.
//
// The readings come from the table generated at build time (MakePinyinTable.py) from
// go-pinyin's dictionary (MIT licence). The UpperCaseTable must have been built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

// The set of initials of a code point's readings, bit 0 = A ... bit 25 = Z; 0 when it has none.
uint32_t PinyinInitialsOf(char32_t codePoint);

// The ideograph ranges: U+3007, the unified ideographs of the BMP with extension A, the
// compatibility ideographs, and planes 2 and 3 (the extensions beyond the BMP).
inline bool IsIdeographCodePoint(char32_t c) {
    return c == 0x3007 || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Whether a code unit begins or is an ideograph of those ranges: an ideograph of the BMP or a
// high surrogate of planes 2 and 3.
inline bool IsIdeographUnit(wchar_t u) {
    return u == 0x3007 || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xD840 && u <= 0xD8BF);
}

// Whether a search text is looked for as initials too: two or more ASCII letters and nothing
// else (no wildcard, no quote, no digit).
bool TakesPinyinInitials(std::wstring_view text);

// Finds the names of a stored name list (every name followed by "|", any byte address) that
// hold a text as initials.
class InitialsMatcher {
public:
    // Precondition: TakesPinyinInitials(text).
    explicit InitialsMatcher(std::wstring_view text);

    // Whether the stored units of one name hold the text as initials.
    bool Matches(const void* name, size_t length) const;

    // The first name that starts at or after position (a name start) and before limit, holds
    // an ideograph unit and holds the text as initials. On success [nameStart, nameEnd) is the
    // name and nameEnd its "|" (or count).
    bool FindNext(const void* list, size_t count, size_t position, size_t limit, size_t& nameStart,
                  size_t& nameEnd) const;

private:
    uint64_t PositionsOf(uint32_t letters) const;
    bool MatchesLong(const void* name, size_t length) const;

    std::vector<uint8_t> letters_;  // the text's letters, 0 = A ... 25 = Z
    // Texts of up to 64 letters: for each letter, the positions of the text that hold it; the
    // same for each ASCII code unit and for each set of initials of the generated table.
    uint64_t positions_[26] = {};
    uint64_t asciiPositions_[0x80] = {};
    std::vector<uint64_t> allowedOfSet_;
};

}  // namespace QOR40Lib::Search
