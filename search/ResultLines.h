// The text form of a result set that the console tool prints and the running program's query
// server sends: one line per item, the folder path and the name, optionally prefixed with the
// item's kind, size, times and rank.
//
//   short:  <folder>\<name>
//   long:   F|D <TAB> size KB <TAB> modified <TAB> created <TAB> rank <TAB> <folder>\<name>
//           (times as ISO 8601 UTC, "-" for folders)
#pragma once

#include "ResultSet.h"

#include <functional>
#include <string>

namespace QOR40Lib::Search {

// Appends the line of one item, its newline included.
void AppendResultLine(const ResultItem& item, bool longFormat, std::wstring& out);

// Hands the lines of the first `limit` items to write, in pieces of about 32 KB.
void WriteResultLines(const ResultSet& set, bool longFormat, size_t limit,
                      const std::function<void(const std::wstring&)>& write);

}  // namespace QOR40Lib::Search
