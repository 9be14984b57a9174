// Upper-casing of a whole stored name list into the search's buffer, and the questions the
// search asks of stored lists in place, without that copy.
//
// UpperCaseList gives exactly what mapping every code unit through the UpperCaseTable gives.
// Runs of eight code units below 0x80 take a vector path that maps a-z to A-Z, used only when
// the table maps the 128 ASCII code units exactly that way (checked once against the table);
// every other code unit goes through the table.
//
// Lists are given by address and count of code units; the address may be odd (a record in a
// mapped database). The UpperCaseTable must have been built.
#pragma once

#include <cstddef>
#include <vector>

namespace QOR40Lib::Search {

// Writes count upper-cased code units of source to destination (no terminator).
void UpperCaseList(const void* source, size_t count, wchar_t* destination);

// Number of "|" separators in the count code units at list.
size_t CountSeparators(const void* list, size_t count);

// Index of the first "|" at or after position in the count code units at list, or count.
size_t FindSeparator(const void* list, size_t count, size_t position);

// Every code unit that the UpperCaseTable maps to upper, ascending (empty when none does).
std::vector<wchar_t> UnitsMappingTo(wchar_t upper);

// Whether the stored separators can be found without upper-casing: "|" is the only code unit
// that the table maps to "|", so a stored "|" and an upper-cased "|" are the same positions.
bool SeparatorsMapToThemselves();

// Whether one of the count stored code units at units maps to upper.
bool ContainsMappedUnit(const void* units, size_t count, wchar_t upper);

// The code unit at index of a stored list (any byte address).
inline wchar_t StoredUnit(const void* list, size_t index) {
    wchar_t c;
    __builtin_memcpy(&c, static_cast<const unsigned char*>(list) + 2 * index, sizeof c);
    return c;
}

}  // namespace QOR40Lib::Search
