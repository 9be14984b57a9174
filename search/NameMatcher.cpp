#include "NameMatcher.h"

#include "NameListCase.h"

#include "UpperCase.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace QOR40Lib::Search {

namespace {

// The start of the stored name that holds the unit at `at`: just after the "|" before it.
size_t StoredNameStart(const void* list, size_t at) {
    while (at > 0 && StoredUnit(list, at - 1) != L'|') --at;
    return at;
}

}  // namespace

NameMatcher::NameMatcher(const NamePattern& pattern)
    : pattern_(pattern.text),
      kind_(pattern.kind),
      hasWildcard_(pattern.hasWildcard),
      leadingStar_(pattern.kind == NameContains || pattern.kind == NameEndsWith),
      trailingStar_(pattern.kind == NameContains || pattern.kind == NameBeginsWith) {
    if (!hasWildcard_) {
        filter_.lastOffset = pattern_.size() - 1;
        filter_.endAnchored = !trailingStar_;
        storedScan_ = SeparatorsMapToThemselves() && MakeFilter(pattern_.front(), filter_.first) &&
                      MakeFilter(pattern_.back(), filter_.last);
        return;
    }
    size_t bestStart = 0;
    size_t bestLength = 0;
    for (size_t i = 0; i < pattern_.size();) {
        size_t j = i;
        while (j < pattern_.size() && pattern_[j] != L'*' && pattern_[j] != L'?') ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j + 1;
    }
    storedScan_ = SeparatorsMapToThemselves();
    if (bestLength == 0) return;
    NamePattern literal;
    literal.kind = NameContains;
    literal.text = pattern_.substr(bestStart, bestLength);
    literal_ = std::make_unique<NameMatcher>(literal);
    literalLength_ = bestLength;
    literalLeads_ = leadingStar_ && bestStart == 0 && bestLength < pattern_.size() && pattern_[bestLength] == L'*';
    storedScan_ = storedScan_ && literal_->storedScan_;
}

// The filter lets through every unit that the table maps to upper: an ASCII letter takes both
// of its cases with one compare (or-ing 0x20 in), any further unit a compare of its own.
bool NameMatcher::MakeFilter(wchar_t upper, UnitFilter& filter) {
    std::vector<wchar_t> units = UnitsMappingTo(upper);
    filter = UnitFilter{};
    if (upper >= L'A' && upper <= L'Z') {
        filter.fold = 0x20;
        filter.value = static_cast<uint16_t>(upper | 0x20);
        std::erase_if(units, [&](wchar_t u) { return (u | 0x20) == filter.value; });
    } else if (!units.empty()) {
        filter.value = units.front();
        units.erase(units.begin());
    } else {
        // Nothing maps to upper: no position can match, and the check refuses whatever passes.
        filter.value = upper;
    }
    if (units.size() > std::size(filter.others)) return false;
    for (size_t k = 0; k < std::size(filter.others); ++k)
        filter.others[k] = k < units.size() ? units[k] : filter.value;
    return true;
}

bool NameMatcher::FindNext(const wchar_t* list, size_t count, size_t position, size_t& nameStart,
                           size_t& nameEnd) const {
    return hasWildcard_ ? FindWildcard(list, count, position, nameStart, nameEnd)
                        : FindPlain(list, count, position, nameStart, nameEnd);
}

bool NameMatcher::FindNextStored(const void* list, size_t count, size_t position, size_t& nameStart,
                                 size_t& nameEnd) const {
    return hasWildcard_ ? FindWildcardStored(list, count, position, nameStart, nameEnd)
                        : FindPlainStored(list, count, position, nameStart, nameEnd);
}

// Whether an occurrence of the pattern at `at` satisfies the kind's anchoring.
bool NameMatcher::AnchoredAt(const wchar_t* list, size_t count, size_t at) const {
    const size_t m = pattern_.size();
    if (std::memcmp(list + at, pattern_.data(), m * sizeof(wchar_t)) != 0) return false;
    if (!leadingStar_ && at != 0 && list[at - 1] != L'|') return false;
    if (!trailingStar_ && (at + m >= count || list[at + m] != L'|')) return false;
    return true;
}

// The same over stored units: the anchoring separators first, then each unit through the table.
bool NameMatcher::StoredAnchoredAt(const void* list, size_t count, size_t at) const {
    const size_t m = pattern_.size();
    if (!leadingStar_ && at != 0 && StoredUnit(list, at - 1) != L'|') return false;
    if (!trailingStar_ && (at + m >= count || StoredUnit(list, at + m) != L'|')) return false;
    const wchar_t* table = System::UpperCaseTable::Table();
    for (size_t k = 0; k < m; ++k)
        if (table[static_cast<unsigned short>(StoredUnit(list, at + k))] != pattern_[k]) return false;
    return true;
}

// The scan for the pattern without wildcards: candidates are the positions where the first
// character of the pattern and, further on, its last character (or, for the kinds anchored at
// the end, the "|" after it) both occur; eight positions are tested at once.
bool NameMatcher::FindPlain(const wchar_t* list, size_t count, size_t position, size_t& nameStart,
                            size_t& nameEnd) const {
    const size_t m = pattern_.size();
    if (m > count) return false;
    const bool endAnchored = !trailingStar_;
    const size_t secondOffset = endAnchored ? m : m - 1;
    const wchar_t secondChar = endAnchored ? L'|' : pattern_[m - 1];
    const __m128i first = _mm_set1_epi16(static_cast<short>(pattern_[0]));
    const __m128i second = _mm_set1_epi16(static_cast<short>(secondChar));
    size_t found = count;
    size_t i = position;
    for (; i + secondOffset + 8 <= count && found == count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i + secondOffset));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second))));
        while (mask) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
            mask &= mask - 1;
            mask &= mask - 1;  // each position sets two bits of the byte mask
            if (AnchoredAt(list, count, at)) {
                found = at;
                break;
            }
        }
    }
    for (; found == count && i + m <= count; ++i)
        if (list[i] == pattern_[0] && AnchoredAt(list, count, i)) found = i;
    if (found == count) return false;
    size_t start = found;
    while (start > 0 && list[start - 1] != L'|') --start;
    nameStart = start;
    nameEnd = FindSeparator(list, count, found + m);
    return true;
}

size_t NameMatcher::NextOccurrenceStored(const void* list, size_t count, size_t position) const {
    if (pattern_.size() > count) return count;
    for (size_t found = position;; ++found) {
        found = NextCandidate(list, count, found, filter_);
        if (found == count || StoredAnchoredAt(list, count, found)) return found;
    }
}

bool NameMatcher::FindPlainStored(const void* list, size_t count, size_t position, size_t& nameStart,
                                  size_t& nameEnd) const {
    const size_t m = pattern_.size();
    const size_t found = NextOccurrenceStored(list, count, position);
    if (found == count) return false;
    nameStart = StoredNameStart(list, found);
    nameEnd = FindSeparator(list, count, found + m);
    return true;
}

bool NameMatcher::FindWildcard(const wchar_t* list, size_t count, size_t position, size_t& nameStart,
                               size_t& nameEnd) const {
    size_t start = position;
    while (start < count) {
        if (literal_) {
            // Skip to the name that holds the next occurrence of the plain run.
            size_t holderEnd = 0;
            if (!literal_->FindPlain(list, count, start, start, holderEnd)) return false;
        }
        const size_t end = FindSeparator(list, count, start);
        if (Matches(list + start, end - start)) {
            nameStart = start;
            nameEnd = end;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The names that hold the plain run are matched in place, each stored unit through the table,
// exactly as FindWildcard matches them in the upper-cased list.
bool NameMatcher::FindWildcardStored(const void* list, size_t count, size_t position, size_t& nameStart,
                                     size_t& nameEnd) const {
    const wchar_t* table = System::UpperCaseTable::Table();
    size_t start = position;
    while (literalLeads_ && start < count) {
        const size_t at = literal_->NextOccurrenceStored(list, count, start);
        if (at == count) return false;
        const size_t rest = at + literalLength_;
        const size_t end = FindSeparator(list, count, rest);
        if (MatchesUnitsFrom(literalLength_, false, end - rest, [&](size_t i) {
                return table[static_cast<unsigned short>(StoredUnit(list, rest + i))];
            })) {
            nameStart = StoredNameStart(list, at);
            nameEnd = end;
            return true;
        }
        start = end + 1;
    }
    while (start < count) {
        size_t end = 0;
        if (literal_) {
            if (!literal_->FindPlainStored(list, count, start, start, end)) return false;
        } else {
            end = FindSeparator(list, count, start);
        }
        if (MatchesUnits(end - start, [&](size_t i) {
                return table[static_cast<unsigned short>(StoredUnit(list, start + i))];
            })) {
            nameStart = start;
            nameEnd = end;
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool NameMatcher::Matches(const wchar_t* name, size_t length) const {
    return MatchesUnits(length, [name](size_t i) { return name[i]; });
}

// "?" takes exactly one character, a run of "*" any run of characters. One backtrack point
// suffices: on a mismatch the last star run takes one more character and matching resumes
// after it; an earlier star never needs to take back a character, as the later one can absorb
// whatever it would have to.
template <class UnitAt>
bool NameMatcher::MatchesUnitsFrom(size_t patternFrom, bool star, size_t length, UnitAt unitAt) const {
    const wchar_t* p = pattern_.data();
    const size_t m = pattern_.size();
    size_t si = 0;
    size_t pi = patternFrom;
    bool haveStar = star;
    size_t starPattern = patternFrom;  // pattern position after the last star run
    size_t starName = 0;     // name position that star run currently reaches
    while (si < length) {
        if (pi == m && trailingStar_) return true;
        if (pi < m && p[pi] == L'*') {
            while (pi < m && p[pi] == L'*') ++pi;
            haveStar = true;
            starPattern = pi;
            starName = si;
            continue;
        }
        if (pi < m && (p[pi] == L'?' || p[pi] == unitAt(si))) {
            ++pi;
            ++si;
            continue;
        }
        if (!haveStar) return false;
        pi = starPattern;
        si = ++starName;
    }
    while (pi < m && p[pi] == L'*') ++pi;
    return pi == m;
}

}  // namespace QOR40Lib::Search
