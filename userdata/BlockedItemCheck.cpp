#include "BlockedItemCheck.h"

#include "PathUtil.h"

namespace QOR40Lib::UserData {

BlockedItemCheck::BlockedItemCheck(BlockedFolders& store, BlockRegion region)
    : store_(store), region_(region), lock_(store.Lock()) {}

bool BlockedItemCheck::IsBlocked(std::wstring_view folder, std::wstring_view name) {
    if (name.empty()) return store_.IsBlocked(folder, region_, false);
    const std::wstring key(folder);
    const auto found = folders_.find(key);
    if (found != folders_.end()) return found->second;
    // The item's own path is judged by its folder part, which is this folder.
    std::wstring path = key;
    System::PathUtil::AppendBackslash(path);
    path.append(name);
    const bool blocked = store_.IsBlocked(path, region_, false);
    folders_.emplace(key, blocked);
    return blocked;
}

}  // namespace QOR40Lib::UserData
