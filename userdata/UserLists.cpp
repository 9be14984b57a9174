#include "UserLists.h"

namespace QOR40Lib::UserData {

UserLists::UserLists(const Cache::Clock& clock) : favourites(blocked, clock), monitor(blocked) {}

UserLists::LoadResult UserLists::LoadAll(const std::wstring& dataFolder) {
    LoadResult result;
    result.blockedFolders = blocked.Load(dataFolder + L"\\bfolders.db");
    result.launchHistory = history.Load(dataFolder + L"\\lh.db");
    System::ScopedLock lock(lock_);
    result.favourites = favourites.Load(dataFolder + L"\\picks.db");
    result.monitorList = monitor.Load(dataFolder + L"\\ml.db");
    return result;
}

bool UserLists::SaveAll() {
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
