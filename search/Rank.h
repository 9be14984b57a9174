// The rank of an item of a custom search or a category.
//
//   1. a name exactly as long as a pattern without "*" (equal up to "?"):
//        file class + 29000, folder class + 19400
//   2. a file of a custom search named like the pattern plus 4 characters:
//        extension LNK class + 28000, EXE class + 27900
//   3. a folder class other than 0: that class
//   4. otherwise a folder 101; a file the weight of its extension (100 when it has none, when
//      it is shorter than 2 or longer than 6 characters, or when it is not listed), where 22000
//      becomes 21000 up to 200 KB and 21900 becomes 20900 up to 300 KB
// A folder item with a class other than 0 counts the class less one. The caller adds the
// folder bonus (+50 or -2) to every outcome.
#pragma once

#include "SearchRequest.h"

#include <cstdint>
#include <string_view>

namespace QOR40Lib::Search {

enum ItemKind : uint8_t {
    ItemFile = 1,
    ItemFolder = 2,
};

// The weight of an upper-case extension without its dot, or 0 when it is not listed.
RankWeight ExtensionWeight(std::wstring_view upperExtension);

RankWeight ComputeRank(RankWeight folderClass, ItemKind kind, SearchMode mode, size_t patternLength, bool hasStar,
                       const wchar_t* name, size_t nameLength, uint32_t sizeKB);

}  // namespace QOR40Lib::Search
