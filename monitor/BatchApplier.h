// Applies the records of one volume's batch to its database, one record at a time, on the
// refresh scheduler's thread with the volume's lock held (through holder, which pauses give up
// and take again). Database failures leave as DbException; the caller then discards the
// volume's index.
#pragma once

#include "ChangeEventPoster.h"
#include "PendingChanges.h"

#include "DriveIndexHost.h"
#include "PathChain.h"

#include "DbNodeCursor.h"
#include "QORDb2.h"

#include "Sync.h"

#include <set>
#include <string>
#include <string_view>

namespace QOR40Lib::Monitor {

class BatchApplier {
public:
    // Pause limit: 120 waits of 200 ms.
    static constexpr int kPauseWaits = 120;
    static constexpr DWORD kPauseWaitMs = 200;

    // stalePaths: the notices may name folders by paths they no longer have (under Wine, whose
    // watch can report a renamed folder's changes under its old path, or report them after the
    // folder was renamed or removed). A record whose folder then is not on the disk, or not in
    // the index, lists the nearest folder above it that is on both, once per batch: that
    // listing finds whatever the notice was about.
    BatchApplier(Cache::DriveIndexHost& host, ChangeEventPoster* events, Cache::IndexedVolume& volume,
                 System::ScopedLock& holder, DB::QORDb2& database, bool stalePaths);

    // Applies one record: fast path or listing, then the folder sizes along the changed path.
    void Apply(const PendingChange& change);
    // Lists the folder again as a record of a folder whose names changed would (new subfolders
    // with their subtrees), then the sizes; with stale paths, a folder no longer on the disk
    // lists the nearest folder above it that is (which drops the gone one with its subtree).
    void RelistChanged(const std::wstring& folder);
    // Folders listed by this applier so far.
    LONG FoldersListed() const { return foldersListed_; }

    // Yields the volume's lock while the search thread asks for it. Returns false (and the
    // batch counts as aborted, the lock not held) when canAbort and the pause outlasted the
    // limit or the host is stopping.
    bool WaitWhilePaused(bool canAbort);
    bool Aborted() const { return aborted_; }

    // After a batch that wrote: maps the database again for the searches (the writes left the
    // read-only mapping they read through). Volume lock held.
    static void MapForSearches(Cache::DriveIndexHost& host, DB::QORDb2& database);

    // Of every batch of the process: the folders handed on for a listing with their subtrees
    // (PendingReconcile), the folders those listings read, and the milliseconds they took.
    static LONG ReconciledFolders() { return InterlockedCompareExchange(&reconciledFolders_, 0, 0); }
    static LONG ReconcileListings() { return InterlockedCompareExchange(&reconcileListings_, 0, 0); }
    static LONG ReconcileMilliseconds() { return InterlockedCompareExchange(&reconcileMs_, 0, 0); }

private:
    struct Context {
        explicit Context(const PendingChange& change) : record(change), folder(*change.folder) {}

        const PendingChange& record;
        PendingFolder& folder;
        bool relist = false;
        // The listing covers every folder below folderToList, not only new ones.
        bool wholeSubtree = false;
        bool sizesMayHaveChanged = false;
        std::wstring folderToList;
        Cache::PathChain chain;
    };

    void ApplyPendingChange(Context& context);
    // Asks for a listing of folder: the record's own folder, or (kind 1) a subfolder of it.
    static void AskRelist(Context& context, const std::wstring& folder, bool ownFolder);
    // A reconcile record: the folder with its whole subtree when it is on the disk and in the
    // index, else the nearest folder above it that is.
    void Reconcile(Context& context, const std::wstring& folder, const std::wstring& upper);
    // With stale paths: asks for a listing of the nearest folder above folder that is on the
    // disk and in the index, unless this batch listed it already.
    void RelistNearestExisting(Context& context, DB::DbNodeCursor& cursor, const std::wstring& folder);
    // Fast path for a modified file; false when the name is neither a file nor a subfolder of
    // the folder's record.
    bool UpdateFile(Context& context, DB::DbNodeCursor& cursor, const std::wstring& folder, std::wstring_view name);
    // Fast path for a renamed subfolder; false when the old name is not in the record.
    bool RenameSubfolder(Context& context, DB::DbNodeCursor& cursor, const std::wstring& folder,
                         std::wstring_view oldName, std::wstring_view newName);
    // Lists the folder (node) and every new folder below it (with wholeSubtree, every folder
    // below it), merging each listing into the stored record; returns whether anything was
    // written. listed counts the folders listed.
    bool RelistFolder(const std::wstring& folder, DWORD node, bool wholeSubtree, LONG& listed);
    // Deletes a folder node and its subtree (VolumeTree::DeleteFolderNodes) with a cursor of its own.
    void DeleteSubtree(DWORD node);
    // Whether the volume still has the database this batch edits: while a pause had given up
    // the lock, a search may have discarded it as damaged.
    bool DatabaseAttached() const { return volume_.database.Get() == &database_; }

    Cache::DriveIndexHost& host_;
    ChangeEventPoster* events_;
    Cache::IndexedVolume& volume_;
    System::ScopedLock& holder_;
    DB::QORDb2& database_;
    const bool stalePaths_;
    // With stale paths: the folders (upper-cased) listed in this batch for records that named
    // a path not on the disk.
    std::set<std::wstring> listedAbove_;
    bool aborted_ = false;
    LONG foldersListed_ = 0;

    static volatile LONG reconciledFolders_;
    static volatile LONG reconcileListings_;
    static volatile LONG reconcileMs_;
};

}  // namespace QOR40Lib::Monitor
