// The categories: which extensions make a music, video, picture, program, document or
// download file, and which block region each kind of search consults.
#pragma once

#include "BlockedFolders.h"
#include "SearchRequest.h"

#include <span>
#include <string_view>

namespace QOR40Lib::Search {

// The upper-case extensions (with their dot) of a category, in matching order; empty for
// modes that are not categories. A name belongs to the category when it ends with one of them.
std::span<const std::wstring_view> CategoryExtensions(SearchMode mode);

// The blocked-folder region that a search of this mode honours: 7 for custom searches, 1 to 6
// for the categories, BlockAllRegions (none) for show-all, folder browse and cancel.
UserData::BlockRegion RegionOfMode(SearchMode mode);

}  // namespace QOR40Lib::Search
