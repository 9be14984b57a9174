/*
 * Catches a volume up in two steps that share the database pointer taken at the start. FindChanged
 * walks the index's folder records breadth-first and reads each folder's time. ListChanged relists
 * the changed folders through a BatchApplier. Under the volume's lock, both steps check that the
 * volume still holds that database; if it does not, they return false. A database exception from
 * either step discards the index.
 */
#include "FolderTimeCatchUp.h"

#include "BatchApplier.h"
#include "FolderRecordIo.h"

#include "DirectoryRecord.h"
#include "IndexedVolume.h"
#include "ScanStatistics.h"
#include "VolumeTree.h"

#include "DbException.h"
#include "Exception.h"
#include "Sync.h"

#include <deque>

namespace QOR40Lib::Monitor {

using Cache::IndexedVolume;
using System::ObjectPtr;
using System::ScopedLock;
namespace VolumeTree = Cache::VolumeTree;

FolderTimeCatchUp::FolderTimeCatchUp(Cache::DriveIndexHost& host, ChangeEventPoster* events)
    : host_(host), events_(events) {
    host_.SetFolderCatchUp(this);
}

bool FolderTimeCatchUp::WaitForSearches() {
    // Each wait lasts kPauseWaitMs and ends early on stop. After kPauseWaits waits with a pause
    // still requested, this gives up.
    for (int waits = 0; host_.PauseRequests() != 0 && !host_.IsStopRequested(); ++waits) {
        if (waits == BatchApplier::kPauseWaits) return false;
        System::Sync::WaitForSingleObject(host_.StopEvent(), BatchApplier::kPauseWaitMs);
    }
    return !host_.IsStopRequested();
}

bool FolderTimeCatchUp::CatchUp(IndexedVolume& volume, const FILETIME& since) {
    ObjectPtr<DB::QORDb2> database;
    {
        // Later steps compare against this pointer to notice that the index was replaced or
        // removed.
        ScopedLock lock(volume.lock);
        database = volume.database;
    }
    if (!database) return false;
    std::vector<std::wstring> changed;
    bool damaged = false;
    bool complete = false;
    try {
        complete = FindChanged(volume, *database, since, changed) && ListChanged(volume, *database, changed, damaged);
    } catch (const ObjectPtr<DB::DbException>&) {
        damaged = true;
    }
    if (damaged) {
        // The search or batch that meets it would discard it all the same; the rebuild that
        // follows replaces this pass.
        host_.DiscardVolumeIndex(database.Get());
        return false;
    }
    return complete;
}

bool FolderTimeCatchUp::FindChanged(IndexedVolume& volume, DB::QORDb2& database, const FILETIME& since,
                                    std::vector<std::wstring>& changed) {
    struct Folder {
        std::wstring path;
        DWORD node;
    };
    Cache::ScanStatistics& statistics = Cache::ScanStatistics::Process();
    std::deque<Folder> queue;
    {
        ScopedLock lock(volume.lock);
        if (volume.database.Get() != &database) return false;
        ConnectedCursor cursor(database);
        // After MoveFirst, MoveNext reaches the root folder's node. An index with no such node has
        // no folders, which counts as complete.
        cursor->MoveFirst();
        if (!cursor->MoveNext()) return true;
        queue.push_back({volume.rootPath, cursor->Position()});
    }
    std::vector<std::wstring> piece;
    std::wstring text;
    while (!queue.empty()) {
        if (!WaitForSearches()) return false;
        piece.clear();
        {
            // Searches may run between pieces, so the lock is taken again and the database checked
            // again.
            ScopedLock lock(volume.lock);
            if (volume.database.Get() != &database) return false;
            ConnectedCursor cursor(database);
            // Each lock reads at most kFoldersPerPiece records. Subfolders go to the back of the
            // queue, so parents come before their children in changed.
            for (size_t n = 0; n < kFoldersPerPiece && !queue.empty(); ++n) {
                Folder folder = std::move(queue.front());
                queue.pop_front();
                VolumeTree::ReadFolderRecord(*cursor, folder.node, text, System::ModuleCacheMain);
                // The length is in bytes, two per wide character.
                const Cache::DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
                for (Cache::SubfolderNameIterator it(record); !it.AtEnd(); it.Next())
                    queue.push_back({JoinPath(folder.path, it.NameString()), record.Subfolder(it.Index()).node});
                piece.push_back(std::move(folder.path));
            }
        }
        for (std::wstring& path : piece) {
            statistics.AddItem();
            FILETIME lastWrite;
            // A folder is listed if its time cannot be read or is strictly later than since. An
            // equal time is not.
            if (!VolumeTree::ReadFolderTime(path, lastWrite) || CompareFileTime(&lastWrite, &since) > 0)
                changed.push_back(std::move(path));
        }
    }
    return true;
}

bool FolderTimeCatchUp::ListChanged(IndexedVolume& volume, DB::QORDb2& database,
                                    const std::vector<std::wstring>& changed, bool& damaged) {
    // With nothing changed, the volume lock is never taken.
    if (changed.empty()) return true;
    Cache::ScanStatistics& statistics = Cache::ScanStatistics::Process();
    // The applier receives the holder itself, so it can give up the lock for searches during the
    // pass.
    ScopedLock holder(volume.lock);
    if (volume.database.Get() != &database) return false;
    bool complete = true;
    {
        // The pass names folders by the paths the index has: gone ones list the nearest folder
        // above them that is still on the disk.
        BatchApplier applier(host_, events_, volume, holder, database, true);
        try {
            for (const std::wstring& folder : changed) {
                if (host_.IsStopRequested() || !applier.WaitWhilePaused(true)) {
                    complete = false;
                    break;
                }
                const LONG before = applier.FoldersListed();
                applier.RelistChanged(folder);
                statistics.AddFoldersListed(applier.FoldersListed() - before);
                if (applier.Aborted()) {
                    complete = false;
                    break;
                }
            }
        } catch (const ObjectPtr<DB::DbException>&) {
            damaged = true;
            return false;
        }
        // The lock may have been given up while listing, so the database is checked once more.
        complete = complete && !applier.Aborted() && volume.database.Get() == &database;
    }
    // This runs only for a complete pass, after the applier's scope has closed.
    if (complete) BatchApplier::MapForSearches(host_, database);
    return complete;
}

}  // namespace QOR40Lib::Monitor
