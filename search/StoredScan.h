// The vector filter of the in-place scan of stored name lists (NameMatcher::FindNextStored):
// finds the next position where a pattern may start, testing eight (SSE2) or sixteen (AVX2,
// chosen at run time when the processor has it) positions at once.
//
// A position passes when its unit passes the first filter, the unit lastOffset further on the
// last filter and, for the patterns anchored at the end, the unit after that is "|". Only
// positions whose tested units lie within the list are reported; the caller checks each one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QOR40Lib::Search {

// The stored code units that pass for one pattern unit: those equal to value once fold is
// or-ed in, and the others (repeats of value when unused).
struct UnitFilter {
    uint16_t fold = 0;
    uint16_t value = 0;
    uint16_t others[2] = {};
    bool HasOthers() const { return others[0] != value || others[1] != value; }
    bool Passes(wchar_t c) const {
        return static_cast<uint16_t>(c | fold) == value || c == others[0] || c == others[1];
    }
};

struct CandidateFilter {
    UnitFilter first;
    UnitFilter last;
    size_t lastOffset = 0;     // pattern length - 1
    bool endAnchored = false;  // the unit after the last one must be "|"
    // The furthest unit from a position that its test reads.
    size_t Reach() const { return endAnchored ? lastOffset + 1 : lastOffset; }
};

// The first position from position on that passes the filter, or count.
size_t NextCandidate(const void* list, size_t count, size_t position, const CandidateFilter& filter);

// The same with SSE2 only, and with AVX2 (only on a processor that has it and only when
// position + filter.Reach() + 16 <= count); NextCandidate picks one.
size_t NextCandidateSse2(const void* list, size_t count, size_t position, const CandidateFilter& filter);
size_t NextCandidateAvx2(const void* list, size_t count, size_t position, const CandidateFilter& filter);
bool ProcessorHasAvx2();

// The first position in [position, limit) whose unit is least or above (compared unsigned), or
// limit; eight or sixteen units are tested at once.
size_t NextUnitAtLeast(const void* list, size_t position, size_t limit, uint16_t least);
size_t NextUnitAtLeastAvx2(const void* list, size_t position, size_t limit, uint16_t least);

}  // namespace QOR40Lib::Search
