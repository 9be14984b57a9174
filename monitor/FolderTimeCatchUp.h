// The catch-up pass of a volume: brings its index in line with the disk by the folders'
// last-write times, for the changes that no watch reported (made while the program was not
// running, lost to an overflow of the system's buffer, or made under Wine in a folder not yet
// opened by arming).
//
// A folder's last-write time moves whenever a name is added to it, removed from it or renamed
// in it. The pass therefore reads the time of every folder of the index, one attribute query
// each without listing it, and lists again only the folders changed after the moment it is
// given, or whose time cannot be read, through change application's own listing and merge
// (BatchApplier::RelistChanged): a vanished folder leaves with its subtree, a new subfolder
// is listed with its subtree, and every item found added or removed is posted as a change
// event. What it cannot see: a file whose size or time changed without a change of its
// folder's names keeps its old values, and a folder whose time was set back hides its changes.
//
// Two steps, on the refresh scheduler's thread. Reading: the index's folders are taken from
// their records in pieces of kFoldersPerPiece under the volume's lock, and their times are read
// without it, so searches go on between pieces (the pass waits while a search asks to pause).
// Listing: the changed folders, parents first, under the volume's lock, which is given up
// whenever a search asks for it (as every batch of changes does).
#pragma once

#include "ChangeEventPoster.h"

#include "CacheInterfaces.h"
#include "DriveIndexHost.h"

#include "QORDb2.h"

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {

class FolderTimeCatchUp : public Cache::FolderCatchUp {
public:
    static constexpr size_t kFoldersPerPiece = 256;

    // Registers itself with the host as its folder catch-up. events may be null (nothing is
    // posted); both must outlive the host's use.
    FolderTimeCatchUp(Cache::DriveIndexHost& host, ChangeEventPoster* events);

    bool CatchUp(Cache::IndexedVolume& volume, const FILETIME& since) override;

private:
    // Reads the times of the index's folders; changed receives the folders to list, parents
    // first. False when stopped, held off too long, or the index went.
    bool FindChanged(Cache::IndexedVolume& volume, DB::QORDb2& database, const FILETIME& since,
                     std::vector<std::wstring>& changed);
    // Lists the changed folders. False as FindChanged, or when the index was found damaged
    // (damaged is then set).
    bool ListChanged(Cache::IndexedVolume& volume, DB::QORDb2& database, const std::vector<std::wstring>& changed,
                     bool& damaged);
    // Waits while a search asks change application to pause (at most as long as a batch
    // would); false when stopping or when the pause outlasted that.
    bool WaitForSearches();

    Cache::DriveIndexHost& host_;
    ChangeEventPoster* events_;
};

}  // namespace QOR40Lib::Monitor
