// Finding the names of an upper-cased name list that match a pattern.
//
// A list is the stored form of a DirectoryRecord section: every name followed by "|". The
// pattern is upper case, not empty, and never contains "|", so a match never spans names.
// Each name is reported at most once: the caller continues after the "|" that ends it.
#pragma once

#include "NamePattern.h"

#include <cstddef>
#include <memory>
#include <string>

namespace QOR40Lib::Search {

class NameMatcher {
public:
    explicit NameMatcher(const NamePattern& pattern);

    // Finds the first name at or after position (a name start) that matches. On success
    // [nameStart, nameEnd) is the name and list[nameEnd] its "|".
    bool FindNext(const wchar_t* list, size_t count, size_t position, size_t& nameStart, size_t& nameEnd) const;

    // Whether one upper-cased name matches, wildcards and anchoring included.
    bool Matches(const wchar_t* name, size_t length) const;

private:
    bool FindPlain(const wchar_t* list, size_t count, size_t position, size_t& nameStart, size_t& nameEnd) const;
    bool FindWildcard(const wchar_t* list, size_t count, size_t position, size_t& nameStart,
                      size_t& nameEnd) const;
    bool AnchoredAt(const wchar_t* list, size_t count, size_t at) const;

    std::wstring pattern_;
    NameKind kind_;
    bool hasWildcard_;
    bool leadingStar_;   // the name may have characters before the pattern
    bool trailingStar_;  // the name may have characters after the pattern
    // Wildcard patterns: the longest run of plain characters, which every matching name
    // contains; the plain scan for it picks the names worth matching.
    std::unique_ptr<NameMatcher> literal_;
};

}  // namespace QOR40Lib::Search
