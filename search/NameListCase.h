// Upper-casing of a whole stored name list into the search's buffer.
//
// The result is exactly what mapping every code unit through the UpperCaseTable gives. Runs of
// eight code units below 0x80 take a vector path that maps a-z to A-Z, used only when the
// table maps the 128 ASCII code units exactly that way (checked once against the table);
// every other code unit goes through the table.
#pragma once

#include <cstddef>

namespace QOR40Lib::Search {

// Writes count upper-cased code units of source to destination (no terminator). source may be
// unaligned (a record in a mapped database). The UpperCaseTable must have been built.
void UpperCaseList(const void* source, size_t count, wchar_t* destination);

// Number of "|" separators in [list, list + count).
size_t CountSeparators(const wchar_t* list, size_t count);

// Index of the first "|" at or after position in [list, list + count), or count.
size_t FindSeparator(const wchar_t* list, size_t count, size_t position);

}  // namespace QOR40Lib::Search
