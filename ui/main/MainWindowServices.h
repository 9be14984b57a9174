// What the main window needs from the program around it: the settings and lists it shows and
// stores, and the workers it starts searches on. The composition root (app/) implements it; a
// test can implement it over its own cache. Every call is made on the main thread and returns
// without waiting for a worker, except StopWorkers, which the exit routine alone calls.
#pragma once

#include "DriveIndexHost.h"
#include "IconWorker.h"
#include "SearchRequest.h"
#include "Settings.h"
#include "UserLists.h"

#include <windows.h>

namespace QOR40Lib::Ui {

class MainWindowServices {
public:
    virtual UserData::Settings& Settings() = 0;
    // The blocked folders, launch history, favourites and search monitor list, with the list lock.
    virtual UserData::UserLists& Lists() = 0;
    virtual Cache::DriveIndexHost& CacheHost() = 0;
    // The icon worker's queues and list generations, for all three lists.
    virtual IconRequests& Icons() = 0;

    // Hands a request to the search thread (copied; returns at once).
    virtual void StartSearch(const Search::SearchRequest& request) = 0;
    // Asks the refresh scheduler for a pass (a drive came or went).
    virtual void RequestRefresh() = 0;
    // Asks the refresh scheduler to rebuild every fixed volume.
    virtual void RequestReset() = 0;
    // The refresh scheduler has opened the cache (on a first run the window waits for the
    // first pass as well).
    virtual bool SchedulerReady() = 0;
    // True when this run builds the cache for the first time.
    virtual bool IsFirstRun() = 0;

    // Makes the search box's handle known to a second start of the program.
    virtual void PublishSearchBox(HWND searchBox) = 0;

    // Saves the user's lists (launch history, favourites, search monitor list, blocked
    // folders, in this order); the window then stores its own state and writes the settings.
    virtual void SaveLists() = 0;
    // The exit routine has begun: from now on a later start of the program does not count this
    // process as the user's running instance.
    virtual void InstanceEnding() = 0;
    // The exit routine's worker shutdown: stops every worker thread in the program's order and
    // waits for each, serving messages sent to this thread's windows meanwhile.
    virtual void StopWorkers() = 0;
    // The process's final clean-up, for an exit routine that cannot return to the message loop
    // (it ran inside a modal loop); the caller then ends the process.
    virtual void FinalCleanup() = 0;

protected:
    ~MainWindowServices() = default;
};

}  // namespace QOR40Lib::Ui
