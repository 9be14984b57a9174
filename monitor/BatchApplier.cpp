#include "BatchApplier.h"

#include "FolderRecordIo.h"

#include "DirectoryRecord.h"
#include "VolumeTree.h"

#include "PathUtil.h"
#include "UpperCase.h"

#include <algorithm>
#include <cstring>

namespace QOR40Lib::Monitor {

using Cache::DirectoryRecord;
using Cache::FileEntry;
using Cache::SubfolderEntry;
namespace VolumeTree = Cache::VolumeTree;

namespace {

DWORD FileEntryOffset(const DirectoryRecord& record, int index) {
    return record.FileTableStart() + Cache::kFileEntrySize * static_cast<DWORD>(index);
}

void WriteDword(std::wstring& text, DWORD offset, DWORD value) {
    std::memcpy(reinterpret_cast<BYTE*>(text.data()) + offset, &value, sizeof(value));
}

// The names of one section of a record as the record writer takes them.
std::vector<Cache::RecordName> FileNames(const DirectoryRecord& record) {
    std::vector<Cache::RecordName> names;
    for (Cache::FileNameIterator it(record); !it.AtEnd(); it.Next())
        names.push_back({it.Name(), static_cast<DWORD>(it.Length())});
    return names;
}

std::vector<FileEntry> FileEntries(const DirectoryRecord& record) {
    std::vector<FileEntry> entries;
    for (int i = 0, n = record.FileCount(); i < n; ++i) entries.push_back(record.File(i));
    return entries;
}

}  // namespace

volatile LONG BatchApplier::reconciledFolders_ = 0;
volatile LONG BatchApplier::reconcileListings_ = 0;
volatile LONG BatchApplier::reconcileMs_ = 0;

BatchApplier::BatchApplier(Cache::DriveIndexHost& host, ChangeEventPoster* events, Cache::IndexedVolume& volume,
                           System::ScopedLock& holder, DB::QORDb2& database, bool stalePaths)
    : host_(host), events_(events), volume_(volume), holder_(holder), database_(database), stalePaths_(stalePaths) {}

void BatchApplier::MapForSearches(Cache::DriveIndexHost& host, DB::QORDb2& database) {
    // Mapping it again and touching its pages here takes the cost of faulting the database in
    // off the next search's path; a search that asks for the volume meanwhile stops the
    // touching and faults the rest in itself. A mapping that fails here (already in the error
    // log) is left to the next search, which maps for itself and reports.
    if (database.IsMapped()) return;
    try {
        database.MapForReaders([&] { return host.PauseRequests() != 0 || host.IsStopRequested(); });
    } catch (const System::RootExceptionPtr&) {
    }
}

void BatchApplier::DeleteSubtree(DWORD node) {
    ConnectedCursor cursor(database_);
    VolumeTree::DeleteFolderNodes(*cursor, node);
}

bool BatchApplier::WaitWhilePaused(bool canAbort) {
    if (host_.PauseRequests() == 0 && !host_.IsStopRequested()) return true;
    holder_.Unlock();
    int waits = 0;
    if (!host_.IsStopRequested()) {
        while (waits < kPauseWaits && host_.PauseRequests() != 0 && !host_.IsStopRequested()) {
            System::Sync::WaitForSingleObject(host_.StopEvent(), kPauseWaitMs);
            ++waits;
        }
    }
    if (canAbort && (waits == kPauseWaits || host_.IsStopRequested())) {
        aborted_ = true;
        return false;
    }
    holder_.Lock();
    return true;
}

void BatchApplier::Apply(const PendingChange& change) {
    Context context(change);
    ApplyPendingChange(context);
    const DWORD started = GetTickCount();
    LONG listed = 0;
    // A fast path may already have changed sizes before the folder's flags asked for a listing.
    if (context.relist && RelistFolder(context.folderToList, context.chain.nodes[context.chain.depth - 1],
                                       context.wholeSubtree, listed))
        context.sizesMayHaveChanged = true;
    foldersListed_ += listed;
    if (!aborted_ && context.sizesMayHaveChanged && DatabaseAttached()) {
        ConnectedCursor cursor(database_);
        VolumeTree::PropagateFolderSizes(*cursor, context.chain, context.wholeSubtree);
    }
    if (change.kind == PendingReconcile) {
        InterlockedIncrement(&reconciledFolders_);
        InterlockedExchangeAdd(&reconcileListings_, listed);
        InterlockedExchangeAdd(&reconcileMs_, static_cast<LONG>(GetTickCount() - started));
    }
}

void BatchApplier::RelistChanged(const std::wstring& folder) {
    PendingFolder pending{folder, PendingQueued | kPendingRelistFlags};
    Apply(PendingChange{PendingRelistIfFlagged, &pending, {}, {}, {}, nullptr});
}

void BatchApplier::AskRelist(Context& context, const std::wstring& folder, bool ownFolder) {
    // Later records of the same folder in this batch do not list it again.
    context.folder.flags &= ~kPendingRelistFlags;
    if (ownFolder) context.folder.flags |= PendingListed;
    context.relist = true;
    context.folderToList = folder;
}

void BatchApplier::ApplyPendingChange(Context& context) {
    const PendingChange& record = context.record;
    if (record.kind == PendingRelistIfFlagged && (context.folder.flags & kPendingRelistFlags) == 0) return;
    // Every notice of the batch came before the batch was taken, so a listing made since shows
    // the named file or subfolder as it is now: a burst of writes in one folder costs one
    // listing, not one lookup per file.
    if (record.kind == PendingNamedChange && (context.folder.flags & PendingListed)) return;
    if (!DatabaseAttached()) return;
    // The index holds the names as the file system stores them: notices may carry short names.
    std::wstring folder(record.folder->path);
    System::PathUtil::ToLongPath(folder);
    const std::wstring upper = System::UpperCased(folder);
    if (record.kind == PendingReconcile) return Reconcile(context, folder, upper);
    if (stalePaths_ && listedAbove_.count(upper) != 0) return;
    ConnectedCursor cursor(database_);
    if (stalePaths_ && !VolumeTree::IsFolderOnDisk(folder)) return RelistNearestExisting(context, *cursor, folder);
    if (!VolumeTree::ResolvePath(upper, *cursor, context.chain)) {
        if (stalePaths_) RelistNearestExisting(context, *cursor, folder);
        return;
    }
    if (record.kind != PendingRelistIfFlagged && context.chain.hasRecord) {
        if (record.kind == PendingNewSubfolder) {
            std::wstring subfolder = JoinPath(folder, record.modifiedName);
            System::PathUtil::ToLongPath(subfolder);
            const std::wstring upperSubfolder = System::UpperCased(subfolder);
            if (VolumeTree::ResolvePath(upperSubfolder, *cursor, context.chain))
                AskRelist(context, subfolder, false);
            return;
        }
        if (!record.modifiedName.empty()) {
            if (!UpdateFile(context, *cursor, folder, record.modifiedName)) return AskRelist(context, folder, true);
        } else if (!record.newName.empty()) {
            if (!RenameSubfolder(context, *cursor, folder, record.oldName, record.newName))
                return AskRelist(context, folder, true);
        }
        if ((context.folder.flags & kPendingRelistFlags) == 0) return;
    }
    AskRelist(context, folder, true);
}

void BatchApplier::Reconcile(Context& context, const std::wstring& folder, const std::wstring& upper) {
    ConnectedCursor cursor(database_);
    if (!VolumeTree::IsFolderOnDisk(folder) || !VolumeTree::ResolvePath(upper, *cursor, context.chain))
        return RelistNearestExisting(context, *cursor, folder);
    AskRelist(context, folder, true);
    context.wholeSubtree = true;
}

void BatchApplier::RelistNearestExisting(Context& context, DB::DbNodeCursor& cursor, const std::wstring& folder) {
    std::wstring above = folder;
    std::wstring upper;
    for (;;) {
        std::wstring parent, name;
        System::PathUtil::SplitPath(above, parent, name);
        if (name.empty()) return;  // the volume root itself is gone
        above = std::move(parent);
        upper = System::UpperCased(above);
        if (listedAbove_.count(upper) != 0) return;
        if (VolumeTree::IsFolderOnDisk(above) && VolumeTree::ResolvePath(upper, cursor, context.chain)) break;
    }
    // The record's folder is not listed (it is not there); later records of it need nothing.
    context.folder.flags &= ~kPendingRelistFlags;
    listedAbove_.insert(upper);
    context.relist = true;
    context.folderToList = above;
}

bool BatchApplier::UpdateFile(Context& context, DB::DbNodeCursor& cursor, const std::wstring& folder,
                              std::wstring_view name) {
    const DirectoryRecord record = context.chain.Record();
    int index = -1;
    for (Cache::FileNameIterator it(record); !it.AtEnd() && index < 0; it.Next()) {
        const int order = VolumeTree::CompareUpper(it.NameString(), name);
        if (order > 0) break;
        if (order == 0) index = it.Index();
    }
    if (index < 0) {
        // Windows also reports the new last-write time of a folder after every change inside
        // it as a modified notice of the file read; a record keeps no times for subfolders.
        for (Cache::SubfolderNameIterator it(record); !it.AtEnd(); it.Next())
            if (VolumeTree::CompareUpper(it.NameString(), name) == 0) return true;
        return false;
    }

    const std::wstring path = JoinPath(folder, name);
    WIN32_FIND_DATAW data;
    if (!System::PathUtil::GetFindData(path, data)) return true;
    const FileEntry stored = record.File(index);
    const FileEntry current{
        Cache::SizeInKb((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow),
        Cache::FileTimeToRecordTime(data.ftLastWriteTime), Cache::FileTimeToRecordTime(data.ftCreationTime)};
    if (current.sizeKb == stored.sizeKb && current.lastWrite == stored.lastWrite && current.created == stored.created)
        return true;

    std::wstring& text = context.chain.recordText;
    const DWORD offset = FileEntryOffset(record, index);
    WriteDword(text, offset, current.sizeKb);
    WriteDword(text, offset + 4, current.lastWrite);
    WriteDword(text, offset + 8, current.created);
    VolumeTree::WriteFolderRecord(cursor, context.chain.nodes[context.chain.depth - 1], text);

    context.sizesMayHaveChanged = current.sizeKb != stored.sizeKb;
    if (events_ && (current.sizeKb != stored.sizeKb || current.lastWrite != stored.lastWrite))
        events_->PostModified(path, static_cast<LONG>(data.dwFileAttributes));
    return true;
}

bool BatchApplier::RenameSubfolder(Context& context, DB::DbNodeCursor& cursor, const std::wstring& folder,
                                   std::wstring_view oldName, std::wstring_view newName) {
    const DirectoryRecord record = context.chain.Record();
    struct Subfolder {
        std::wstring name;
        SubfolderEntry entry;
    };
    std::vector<Subfolder> subfolders;
    int renamed = -1;
    for (Cache::SubfolderNameIterator it(record); !it.AtEnd(); it.Next()) {
        subfolders.push_back({it.NameString(), record.Subfolder(it.Index())});
        if (renamed < 0 && VolumeTree::CompareUpper(subfolders.back().name, oldName) == 0) renamed = it.Index();
    }
    if (renamed < 0) return false;

    // A subfolder that already carried the new name is stale: it and its subtree go.
    std::vector<DWORD> dropped;
    for (int i = 0; i < static_cast<int>(subfolders.size()); ++i) {
        if (i != renamed && VolumeTree::CompareUpper(subfolders[i].name, newName) == 0) dropped.push_back(subfolders[i].entry.node);
    }
    // A new name that the record cannot store takes the subfolder out of the index.
    const bool storable = Cache::RecordCanHoldName(newName);
    if (!storable) {
        dropped.push_back(subfolders[renamed].entry.node);
        Cache::LogNamesLeftOut(folder, 1);
    }
    subfolders[renamed].name.assign(newName);
    subfolders.erase(std::remove_if(subfolders.begin(), subfolders.end(),
                                    [&](const Subfolder& s) {
                                        return std::find(dropped.begin(), dropped.end(), s.entry.node) != dropped.end();
                                    }),
                     subfolders.end());
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const Subfolder& a, const Subfolder& b) { return VolumeTree::CompareUpper(a.name, b.name) < 0; });

    // A longer name may no longer let the whole folder fit in one record: the prefix that
    // fits is kept, as the scanner keeps it, and subfolders cut off go with their subtrees.
    std::vector<Cache::RecordName> fileNames = FileNames(record);
    std::vector<FileEntry> fileEntries = FileEntries(record);
    const Cache::RecordPrefix kept = Cache::FitRecordPrefix(
        subfolders.size(), [&](size_t i) { return subfolders[i].name.size(); }, fileNames.size(),
        [&](size_t i) { return fileNames[i].length; }, host_.MaxRecordBytes());
    for (size_t i = kept.subfolders; i < subfolders.size(); ++i) dropped.push_back(subfolders[i].entry.node);
    subfolders.resize(kept.subfolders);
    fileNames.resize(kept.files);
    fileEntries.resize(kept.files);

    std::vector<Cache::RecordName> names;
    std::vector<SubfolderEntry> entries;
    for (const Subfolder& s : subfolders) {
        names.push_back({s.name.data(), static_cast<DWORD>(s.name.size())});
        entries.push_back(s.entry);
    }
    std::vector<wchar_t> buffer;
    Cache::WriteDirectoryRecord(buffer, names, entries, fileNames, fileEntries);
    for (DWORD node : dropped) DeleteSubtree(node);
    VolumeTree::WriteFolderRecord(cursor, context.chain.nodes[context.chain.depth - 1], buffer);

    // Folder sizes above count the dropped subtrees no more.
    if (!dropped.empty() || kept.files < static_cast<size_t>(record.FileCount())) context.sizesMayHaveChanged = true;
    if (events_ && storable)
        events_->PostRenamed(JoinPath(folder, oldName), JoinPath(folder, newName), FILE_ATTRIBUTE_DIRECTORY);
    if (events_ && !storable) events_->PostRemoved(JoinPath(folder, oldName), FILE_ATTRIBUTE_DIRECTORY);
    return true;
}

}  // namespace QOR40Lib::Monitor
