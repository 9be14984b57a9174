/*
 * Builds a new volume index. Walk makes a unique empty file in the data folder, opens it as a
 * database and connects two read-write cursors to it: one writes folder records and the other
 * allocates the empty child nodes. A FIFO queue of path and node pairs drives the listing, which
 * is breadth first. Each folder's children get nodes before its record is written, so the record
 * can hold their ids. The destructor releases the cursors and the database in that order and
 * deletes the file unless MarkRenamed was called. CloseDatabase does the same release early and
 * keeps the file, so the caller can move it.
 */
#include "VolumeScanner.h"
#include "VolumeSchema.h"

#include "DirectoryRecord.h"
#include "IndexedVolume.h"
#include "ScanStatistics.h"
#include "VolumeTree.h"

#include "DbSchema.h"
#include "ErrorLog.h"
#include "Exception.h"

#include <deque>
#include <vector>

namespace QOR40Lib::Cache {

using DB::DbNodeCursor;
using DB::QORDb2;
using System::ObjectPtr;

namespace {

// Paths of 260 code units or more are not listed.
constexpr size_t kMaxPath = 260;
// 65,536 wchar_t units, that is 128 KB, reserved before the first record; the vector grows past
// this for larger folders.
constexpr size_t kInitialRecordUnits = 131072 / 2;

// node is the empty node the parent allocated; it is 0 only for the root, which is inserted
// instead.
struct DirectoryWorkItem {
    std::wstring path;
    DWORD node;
};

}  // namespace

VolumeScanner::VolumeScanner(const std::wstring& dataFolder, const volatile LONG& stopFlag,
                             const IndexedVolume& volume, ScanStatistics& statistics, DWORD maxRecordBytes)
    : dataFolder_(dataFolder),
      stopFlag_(stopFlag),
      volume_(volume),
      statistics_(statistics),
      maxRecordBytes_(maxRecordBytes) {}

VolumeScanner::~VolumeScanner() {
    if (recordCursor_) recordCursor_->Disconnect();
    if (allocationCursor_) allocationCursor_->Disconnect();
    if (database_) {
        try {
            database_->Close();
        } catch (const System::RootExceptionPtr&) {
        }
    }
    database_.Reset();
    // The file is deleted after the database is closed, because it cannot be removed while open.
    if (!renamed_ && !temporaryPath_.empty()) DeleteFileW(temporaryPath_.c_str());
}

bool VolumeScanner::Stopping() const {
    // The const_cast is needed only because the interlocked call takes a non-const pointer; the
    // value is just read.
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&stopFlag_), 0, 0) != 0 || !volume_.IsEnabled();
}

bool VolumeScanner::Walk(const std::wstring& root) {
    wchar_t temporary[MAX_PATH] = {};
    // With a unique value of 0, this creates the empty file itself; a return of 0 means failure.
    if (!GetTempFileNameW(dataFolder_.c_str(), L"qor", 0, temporary)) {
        QOR_RAISE_LAST_ERROR(System::ModuleCacheMain, L"GetTempFileName failed.");
    }
    temporaryPath_ = temporary;
    database_ = new QORDb2();
    database_->Open(temporary);
    // The schema is registered only when Open reports a newly created database.
    if (database_->IsCreated()) {
        RegisterVolumeSchema(*database_);
    }
    recordCursor_ = new DbNodeCursor(DB::DbAccessReadWrite);
    allocationCursor_ = new DbNodeCursor(DB::DbAccessReadWrite);
    recordCursor_->Connect(database_.Get());
    allocationCursor_->Connect(database_.Get());

    // This single item counts the start of the volume walk.
    statistics_.AddItem();
    VolumeTree::FolderListing listing;
    std::vector<SubfolderEntry> subfolders;
    std::vector<wchar_t> record;
    record.reserve(kInitialRecordUnits);
    std::deque<DirectoryWorkItem> queue;
    DirectoryWorkItem current{root, 0};
    for (bool first = true;; first = false) {
        // Checked before every folder; returning false leaves the partial file for the destructor
        // to delete.
        if (Stopping()) return false;
        if (!first) {
            current = std::move(queue.front());
            queue.pop_front();
        }
        // A folder that cannot be listed keeps its empty node; the root gets an empty record.
        const bool listed = current.path.size() < kMaxPath && listing.List(current.path);
        if (first) rootListed_ = listed;
        if (current.path.size() < kMaxPath && (listed || first)) {
            if (listing.NamesLeftOut() != 0) LogNamesLeftOut(current.path, listing.NamesLeftOut());
            // Items and KB are counted from the full listing, before FitRecord may drop entries.
            for (size_t i = 0; i < listing.ListedCount(); ++i) statistics_.AddItem();
            for (size_t i = 0; i < listing.FileCount(); ++i) statistics_.AddKb(listing.File(i).sizeKb);
            // A true result means entries were dropped; the message compares the subfolder and
            // file counts kept with the number listed.
            if (listing.FitRecord(maxRecordBytes_)) {
                ObjectPtr<System::Exception> e = new System::Exception(
                    System::Format(L"Folder too large for one index record, %u of %u entries kept: %ls",
                                   static_cast<unsigned>(listing.SubfolderCount() + listing.FileCount()),
                                   static_cast<unsigned>(listing.ListedCount()), current.path.c_str()),
                    0);
                System::ErrorLog::Write(*e, System::ModuleCacheMain, static_cast<WORD>(__LINE__));
            }
            // Each kept subfolder gets a new empty node, queued for listing unless it is a
            // link back onto its own path (its node stays empty).
            subfolders.clear();
            for (size_t i = 0; i < listing.SubfolderCount(); ++i) {
                const DWORD node = VolumeTree::InsertEmptyFolderNode(*allocationCursor_);
                subfolders.push_back({node, listing.SubfolderHiddenOrSystem(i), 0});
                if (!listing.SubfolderLoops(i))
                    queue.push_back({listing.Prefix() + std::wstring(listing.SubfolderName(i)), node});
            }
            listing.WriteRecord(subfolders, record);
            if (first) {
                VolumeTree::InsertRootFolder(*recordCursor_, record);
            } else {
                VolumeTree::WriteFolderRecord(*recordCursor_, current.node, record);
            }
        }
        // A root with no subfolders ends the walk after its own record.
        if (queue.empty()) break;
    }
    return true;
}

void VolumeScanner::CloseDatabase() {
    // The cursors are disconnected before Close, and the reset pointer makes the destructor skip
    // the database; deleting the file still depends on renamed_.
    recordCursor_->Disconnect();
    allocationCursor_->Disconnect();
    database_->Close();
    database_.Reset();
}

}  // namespace QOR40Lib::Cache
