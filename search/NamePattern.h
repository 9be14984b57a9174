// The syntax of a name pattern: double quotes and stars at the ends anchor it, "?" and "*"
// inside it are wildcards, and a few forms are refused.
#pragma once

#include "SearchRequest.h"

#include <string>
#include <string_view>

namespace QOR40Lib::Search {

// Checks text and splits it into its anchoring kind and its pattern (the text without the
// quotes and stars that only expressed the anchoring; case is kept). Returns false when the
// text is refused or the pattern is empty. kind and pattern may be null to only validate.
//
// Refused: a double quote other than the first or last character; "*" followed by "*" or "?";
// "?" followed by "*"; a "|" (the separator of stored names); a text that begins with a quote
// followed by a star or ends with a star followed by a quote.
bool ParseNamePattern(std::wstring_view text, NameKind* kind, std::wstring* pattern);

// A parsed pattern as the walk uses it.
struct NamePattern {
    NameKind kind = NameContains;
    std::wstring text;         // upper case
    bool hasWildcard = false;  // contains "*" or "?"
    bool hasStar = false;      // contains "*"
    bool noDot = false;        // only names without any "." match
};

// Parses an upper-cased match text for a search of the given mode. In a custom search, an
// ends-with pattern whose first "." is its last character loses that dot and matches only
// names without a dot (the pattern may become empty: every name without a dot matches).
// Returns false when ParseNamePattern refuses the text.
bool PrepareNamePattern(std::wstring_view matchText, SearchMode mode, NamePattern& out);

}  // namespace QOR40Lib::Search
