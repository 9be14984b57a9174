/*
 * Loads and saves the four user lists (blocked folders, launch history, favourites and monitor
 * list) from fixed file names in the data folder. Favourites and the monitor list are loaded and
 * saved while lock_ is held; the other two are handled outside it. LoadResult reports which loads
 * succeeded.
 */
#include "UserLists.h"

namespace QOR40Lib::UserData {

// Only failed loads of blocked folders and favourites give warnings; failures of the launch
// history and monitor list do not.
std::vector<const wchar_t*> UserLists::LoadResult::Warnings() const {
    std::vector<const wchar_t*> warnings;
    if (!blockedFolders) warnings.push_back(kBlockedFoldersResetMessage);
    if (!favourites) warnings.push_back(kFavouritesResetMessage);
    return warnings;
}

UserLists::UserLists(const Cache::Clock& clock) : favourites(blocked, clock), monitor(blocked) {}

UserLists::LoadResult UserLists::LoadAll(const std::wstring& dataFolder) {
    LoadResult result;
    // Blocked folders load first, before favourites and the monitor list, which were both given
    // the blocked list.
    result.blockedFolders = blocked.Load(dataFolder + L"\\bfolders.db");
    result.launchHistory = history.Load(dataFolder + L"\\lh.db");
    System::ScopedLock lock(lock_);
    result.favourites = favourites.Load(dataFolder + L"\\picks.db");
    result.monitorList = monitor.Load(dataFolder + L"\\ml.db");
    return result;
}

bool UserLists::SaveAll() {
    // The save comes before && all, so every save runs even after an earlier one has failed.
    bool all = SaveIndependently([this] { history.Save(); });
    {
        System::ScopedLock lock(lock_);
        all = SaveIndependently([this] { favourites.Save(); }) && all;
        all = SaveIndependently([this] { monitor.Save(); }) && all;
    }
    all = SaveIndependently([this] { blocked.Save(); }) && all;
    return all;
}

}  // namespace QOR40Lib::UserData
