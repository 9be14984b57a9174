// The user's lists as the program holds them, loaded at start-up and saved by the save-all
// step: the blocked folders, the launch history, the favourites and the search monitor list.
//
// Lock: `Lock()` is the main window's list lock. The window thread holds it around every
// change of the favourites and the monitor list and around reads that another thread could
// overlap. Change events reach the monitor list through a message sent to the window thread,
// which takes the lock there: no thread holds it while it sends a message to another thread or
// runs a modal loop, so a sender waiting for the window never blocks a window waiting for the
// lock. Inside it, the lists take the blocked-folder store's lock for each blocked check (the
// blocked-folder lock is first in the program's lock order, so nothing holding it may take the
// list lock).
#pragma once

#include "BlockedFolders.h"
#include "Clock.h"
#include "Favourites.h"
#include "LaunchHistory.h"
#include "MonitorList.h"
#include "Sync.h"

#include <string>
#include <vector>

namespace QOR40Lib::UserData {

// What the start-up tells the user (warning icon) when a list could not be loaded and was reset.
inline constexpr wchar_t kBlockedFoldersResetMessage[] =
    L"Zorvex 在载入屏蔽文件夹时侦测到一个错误。\r\n\r\n屏蔽文件夹列表已经被重置。";
inline constexpr wchar_t kFavouritesResetMessage[] =
    L"Zorvex 在载入我的收藏时侦测到一个错误。\r\n\r\n我的收藏列表已经被重置。";

class UserLists {
public:
    struct LoadResult {
        bool blockedFolders = false;  // false: the user is told the list was reset
        bool launchHistory = false;   // false: silent
        bool favourites = false;      // false: the user is told the list was reset
        bool monitorList = false;     // false: silent

        // The messages to show, in load order.
        std::vector<const wchar_t*> Warnings() const;
    };

    explicit UserLists(const Cache::Clock& clock = Cache::Clock::System());
    UserLists(const UserLists&) = delete;
    UserLists& operator=(const UserLists&) = delete;

    System::CriticalSection& Lock() { return lock_; }

    // Loads "bfolders.db", "lh.db", "picks.db" and "ml.db" of the data folder, in this order (the
    // blocked folders first, as the other lists drop blocked items while loading).
    LoadResult LoadAll(const std::wstring& dataFolder);
    // Saves the launch history, the favourites, the monitor list and the blocked folders, in
    // this order, each on its own: a file that cannot be written (its error is in the log) does
    // not keep the others from being saved. Returns whether every file was saved.
    bool SaveAll();

    BlockedFolders blocked;
    LaunchHistory history;
    Favourites favourites;
    MonitorList monitor;

private:
    System::CriticalSection lock_;
};

}  // namespace QOR40Lib::UserData
