// The orders of a ResultSet. Every order but random is stable: items that compare equal keep
// the order they had before the sort.
//
//   name      names as CompareStringW orders them (user default locale, case ignored)
//   rank      a name sort, then (unless a new request is pending) by rank, higher first
//   location  folder paths compared like names
//   size      files before folders; files larger first, folders smaller first
//   newest    files before folders; files by the later of modified and created, later first
//   created   files before folders; files by creation time, later first
//   modified  files before folders; files by last-write time, later first
//   type      files before folders; files by the text from their last "." (none first),
//             compared like names
//   random    a uniform shuffle drawn from the system's cryptographic generator
// Folders keep their order in newest, created, modified and type.
//
// Text orders compare sort keys of LCMapStringW (LCMAP_SORTKEY, NORM_IGNORECASE), which order
// exactly as CompareStringW with the same locale and flags does, at a fraction of its cost.
#pragma once

#include "ResultSet.h"

namespace QOR40Lib::Search {

// Sorts the set's items in place. pending, when given, is the search thread's count of newer
// requests: a rank sort skips its second pass once it is non-zero. Raises std::bad_alloc when
// memory runs out and Win32Exception when the random generator (BCryptGenRandom) fails.
void SortResultSet(ResultSet& set, int16_t order, const volatile LONG* pending);

}  // namespace QOR40Lib::Search
