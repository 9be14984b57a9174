// Finding the names of a name list that match a pattern.
//
// A list is the stored form of a DirectoryRecord section: every name followed by "|". The
// pattern is upper case, not empty, and never contains "|", so a match never spans names.
// Each name is reported at most once: the caller continues after the "|" that ends it.
//
// Two scans with the same answers:
// - FindNext runs over the list's upper-cased copy (UpperCaseList): the plain path.
// - FindNextStored runs over the stored code units in place, without that copy. A position is
//   a match when the table maps each stored unit there to the pattern's unit, so the answer is
//   the plain path's by construction. The vector filter that picks the positions worth checking
//   tests, for the first and the last unit of the pattern, every code unit that the table maps
//   to it (UnitsMappingTo), so it never drops a position the plain path would accept. It runs
//   only when ScansStoredLists(): a stored "|" is exactly an upper-cased one, and the filtered
//   units have few enough preimages to test in a vector.
#pragma once

#include "NamePattern.h"
#include "StoredScan.h"

#include <cstddef>
#include <memory>
#include <string>

namespace QOR40Lib::Search {

class NameMatcher {
public:
    explicit NameMatcher(const NamePattern& pattern);

    // Finds the first name at or after position (a name start) that matches, in an upper-cased
    // list. On success [nameStart, nameEnd) is the name and list[nameEnd] its "|".
    bool FindNext(const wchar_t* list, size_t count, size_t position, size_t& nameStart, size_t& nameEnd) const;

    // Whether FindNextStored may be used.
    bool ScansStoredLists() const { return storedScan_; }
    // FindNext over the stored code units of a list (any byte address): the same names as
    // FindNext finds in the list's upper-cased copy. Only when ScansStoredLists().
    bool FindNextStored(const void* list, size_t count, size_t position, size_t& nameStart, size_t& nameEnd) const;

    // Whether one upper-cased name matches, wildcards and anchoring included.
    bool Matches(const wchar_t* name, size_t length) const;

private:
    static bool MakeFilter(wchar_t upper, UnitFilter& filter);

    bool FindPlain(const wchar_t* list, size_t count, size_t position, size_t& nameStart, size_t& nameEnd) const;
    bool FindWildcard(const wchar_t* list, size_t count, size_t position, size_t& nameStart,
                      size_t& nameEnd) const;
    bool AnchoredAt(const wchar_t* list, size_t count, size_t at) const;

    bool FindPlainStored(const void* list, size_t count, size_t position, size_t& nameStart, size_t& nameEnd) const;
    bool FindWildcardStored(const void* list, size_t count, size_t position, size_t& nameStart,
                            size_t& nameEnd) const;
    bool StoredAnchoredAt(const void* list, size_t count, size_t at) const;
    // Plain patterns: the first position from position on where the pattern occurs with its
    // anchoring, in stored units; count when none.
    size_t NextOccurrenceStored(const void* list, size_t count, size_t position) const;
    // Matches over the upper-case units of a name given one at a time by unitAt(i).
    template <class UnitAt>
    bool MatchesUnits(size_t length, UnitAt unitAt) const {
        return MatchesUnitsFrom(0, leadingStar_, length, unitAt);
    }
    // The same for the pattern from patternFrom on, against units that follow what the part
    // before it took; star: whether a star run may take units before it.
    template <class UnitAt>
    bool MatchesUnitsFrom(size_t patternFrom, bool star, size_t length, UnitAt unitAt) const;

    std::wstring pattern_;
    NameKind kind_;
    bool hasWildcard_;
    bool leadingStar_;   // the name may have characters before the pattern
    bool trailingStar_;  // the name may have characters after the pattern
    // Wildcard patterns: the longest run of plain characters, which every matching name
    // contains; the plain scan for it picks the names worth matching.
    std::unique_ptr<NameMatcher> literal_;
    // The plain run is the pattern's first part, a star after it, and the name may have units
    // before it: the run's first occurrence in a name is then as good as any later one, so the
    // rest of the pattern is matched from there.
    bool literalLeads_ = false;
    size_t literalLength_ = 0;
    bool storedScan_ = false;
    CandidateFilter filter_;  // plain patterns: the in-place scan's filter
};

}  // namespace QOR40Lib::Search
