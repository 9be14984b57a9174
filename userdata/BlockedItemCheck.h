// Blocked checks of many list items in a row (a list being loaded or purged): the blocked-folder
// store's lock is held for the whole pass, and each folder is judged once, since an item is
// judged by the folder it is in. Lives for one pass only: blocking in between is not seen.
#pragma once

#include "BlockedFolders.h"
#include "Sync.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace QOR40Lib::UserData {

class BlockedItemCheck {
public:
    BlockedItemCheck(BlockedFolders& store, BlockRegion region);
    BlockedItemCheck(const BlockedItemCheck&) = delete;
    BlockedItemCheck& operator=(const BlockedItemCheck&) = delete;

    // Whether the item name in folder is hidden in the region. An item with an empty name (a
    // drive root) is the folder itself.
    bool IsBlocked(std::wstring_view folder, std::wstring_view name);

private:
    BlockedFolders& store_;
    BlockRegion region_;
    System::ScopedLock lock_;
    std::unordered_map<std::wstring, bool> folders_;  // folder -> blocked, for named items
};

}  // namespace QOR40Lib::UserData
