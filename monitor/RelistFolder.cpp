// Listing a changed folder again and merging the listing into its stored record.
#include "BatchApplier.h"

#include "FolderRecordIo.h"

#include "DirectoryRecord.h"
#include "VolumeTree.h"

#include "PathUtil.h"

#include <deque>

namespace QOR40Lib::Monitor {

using Cache::DirectoryRecord;
using Cache::FileEntry;
using Cache::SubfolderEntry;
namespace VolumeTree = Cache::VolumeTree;

namespace {

// Limit on a full folder path including its terminator.
constexpr size_t kMaxPath = MAX_PATH;

struct NamedFolder {
    std::wstring name;
    SubfolderEntry entry;
    // A loops folder is given a node when new but is never queued for listing.
    bool loops = false;  // a link back onto its own path: recorded, never entered
};

struct NamedFile {
    std::wstring name;
    FileEntry entry;
};

// One folder's entries, in ascending upper-case order of their names.
struct FolderContent {
    std::vector<NamedFolder> folders;
    std::vector<NamedFile> files;
};

// The folder's listing (VolumeTree's rule, cut to what one record holds) as entries to merge.
// New subfolders get node 0 and size -1. False when the listing cannot start.
bool ListFolder(const std::wstring& folder, DWORD maxRecordBytes, Cache::VolumeTree::FolderListing& listing,
                FolderContent& content) {
    // A folder whose listing cannot start keeps its stored record untouched. FitRecord trims the
    // listing so its record fits maxRecordBytes.
    if (!listing.List(folder)) return false;
    if (listing.NamesLeftOut() != 0) Cache::LogNamesLeftOut(folder, listing.NamesLeftOut());
    listing.FitRecord(maxRecordBytes);
    for (size_t i = 0; i < listing.SubfolderCount(); ++i) {
        // Node 0 marks a subfolder without a stored node; RelistFolder assigns one before writing.
        content.folders.push_back({std::wstring(listing.SubfolderName(i)),
                                   SubfolderEntry{0, listing.SubfolderHiddenOrSystem(i), Cache::kFolderSizeUnknown},
                                   listing.SubfolderLoops(i)});
    }
    for (size_t i = 0; i < listing.FileCount(); ++i)
        content.files.push_back({std::wstring(listing.FileName(i)), listing.File(i)});
    return true;
}

FolderContent StoredContent(const std::wstring& text) {
    // The record's size is given in bytes, two per wchar_t. Entries come out in the record's own
    // order, which WalkOrdered relies on.
    const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    FolderContent content;
    for (Cache::SubfolderNameIterator it(record); !it.AtEnd(); it.Next())
        content.folders.push_back({it.NameString(), record.Subfolder(it.Index()), false});
    for (Cache::FileNameIterator it(record); !it.AtEnd(); it.Next())
        content.files.push_back({it.NameString(), record.File(it.Index())});
    return content;
}

// Size in KB and both times decide whether a file changed; a change of case alone is caught by the
// name comparison.
bool SameFile(const FileEntry& a, const FileEntry& b) {
    return a.sizeKb == b.sizeKb && a.lastWrite == b.lastWrite && a.created == b.created;
}

// The merge of a listing into a stored record.
struct Merge {
    FolderContent result;           // the new record's entries; new subfolders have node 0
    std::vector<DWORD> removedNodes;
    std::vector<size_t> newFolders;  // indexes into result.folders
    std::vector<size_t> addedFiles;  // indexes into result.files
    bool changed = false;
};

// Walks two ordered sequences; both(listed, stored), listedOnly(listed), storedOnly(stored).
template <class Item, class Both, class ListedOnly, class StoredOnly>
void WalkOrdered(const std::vector<Item>& listed, const std::vector<Item>& stored, Both both, ListedOnly listedOnly,
                 StoredOnly storedOnly) {
    // A merge walk over two lists sorted by CompareUpper, where an exhausted side counts as
    // greater. With listed {A, C} and stored {B, C}, it calls listedOnly(A), then storedOnly(B),
    // then both(C, C). Names equal under CompareUpper pair up, so a rename that only changes case
    // reaches both.
    size_t i = 0, j = 0;
    while (i < listed.size() || j < stored.size()) {
        const int order = i == listed.size()   ? 1
                          : j == stored.size() ? -1
                                               : VolumeTree::CompareUpper(listed[i].name, stored[j].name);
        if (order == 0) {
            both(listed[i++], stored[j++]);
        } else if (order < 0) {
            listedOnly(listed[i++]);
        } else {
            storedOnly(stored[j++]);
        }
    }
}

}  // namespace

// Breadth-first relisting from start. Each listed folder is merged into its stored record, and
// only changed records are rewritten. New subfolders are always queued; existing ones are queued
// only with wholeSubtree. listed counts folders whose listing started, and the result tells
// whether any record was written. records reads and writes folder records, and nodes inserts new
// nodes.
bool BatchApplier::RelistFolder(const std::wstring& start, DWORD startNode, bool wholeSubtree, LONG& listed) {
    ConnectedCursor records(database_);
    ConnectedCursor nodes(database_);
    std::deque<std::pair<std::wstring, DWORD>> queue{{start, startNode}};
    // The listing object and the text buffer are reused for every folder in the queue.
    VolumeTree::FolderListing listing;
    bool wrote = false;
    std::wstring text;
    while (!queue.empty()) {
        const auto [folder, node] = queue.front();
        queue.pop_front();
        // Stops the whole walk when the pause wait returns false or the database is gone.
        if (!WaitWhilePaused(true) || !DatabaseAttached()) break;
        if (folder.size() + 1 > kMaxPath) continue;
        FolderContent content;
        if (!ListFolder(folder, host_.MaxRecordBytes(), listing, content)) continue;
        ++listed;

        VolumeTree::ReadFolderRecord(*records, node, text, System::ModuleCacheMain);
        Merge merge;
        // Subfolders already indexed, listed too when the whole subtree is (their nodes stay).
        std::vector<std::pair<std::wstring, DWORD>> below;
        // With no stored text, every listed entry is new, and changed is set only if there are
        // entries.
        if (text.empty()) {
            merge.changed = !content.folders.empty() || !content.files.empty();
            merge.result = std::move(content);
            for (size_t i = 0; i < merge.result.folders.size(); ++i) merge.newFolders.push_back(i);
            for (size_t i = 0; i < merge.result.files.size(); ++i) merge.addedFiles.push_back(i);
        } else {
            const FolderContent stored = StoredContent(text);
            WalkOrdered(
                content.folders, stored.folders,
                [&](const NamedFolder& now, const NamedFolder& before) {
                    SubfolderEntry entry = before.entry;
                    // The stored node and size are kept, and the hidden/system flag is taken from
                    // the listing. A differing flag or a case-only rename marks the record as
                    // changed.
                    if (entry.hiddenOrSystem != now.entry.hiddenOrSystem || now.name != before.name) merge.changed = true;
                    entry.hiddenOrSystem = now.entry.hiddenOrSystem;
                    merge.result.folders.push_back({now.name, entry});
                    // Only subfolders with a node are descended; loops are never entered.
                    if (wholeSubtree && !now.loops && entry.node != 0) below.emplace_back(JoinPath(folder, now.name), entry.node);
                },
                [&](const NamedFolder& now) {
                    merge.newFolders.push_back(merge.result.folders.size());
                    merge.result.folders.push_back(now);
                },
                [&](const NamedFolder& before) {
                    // Removed subfolders' nodes are only collected here; their subtrees are
                    // deleted after the pause, together with the record edit.
                    merge.removedNodes.push_back(before.entry.node);
                    merge.changed = true;
                    if (events_) events_->PostRemoved(JoinPath(folder, before.name), FILE_ATTRIBUTE_DIRECTORY);
                });
            WalkOrdered(
                content.files, stored.files,
                [&](const NamedFile& now, const NamedFile& before) {
                    // Different contents post a modification. Identical contents under a
                    // case-changed name still rewrite the record, but post nothing.
                    if (!SameFile(now.entry, before.entry)) {
                        merge.changed = true;
                        if (events_) events_->PostModified(JoinPath(folder, now.name), 0);
                    } else if (now.name != before.name) {
                        merge.changed = true;
                    }
                    merge.result.files.push_back(now);
                },
                [&](const NamedFile& now) {
                    merge.addedFiles.push_back(merge.result.files.size());
                    merge.result.files.push_back(now);
                },
                [&](const NamedFile& before) {
                    merge.changed = true;
                    if (events_) events_->PostRemoved(JoinPath(folder, before.name), 0);
                });
        }

        // Give a waiting search its turn before the edit; the edit itself is never interrupted,
        // so a search never meets a record that names deleted or missing nodes.
        WaitWhilePaused(false);
        if (!DatabaseAttached()) break;
        for (auto& subfolder : below) queue.push_back(std::move(subfolder));
        // Nothing differs from the stored record, so no write is needed.
        if (!merge.changed && merge.newFolders.empty() && merge.addedFiles.empty()) continue;

        for (DWORD removed : merge.removedNodes) DeleteSubtree(removed);
        for (size_t index : merge.newFolders) {
            NamedFolder& added = merge.result.folders[index];
            if (events_) events_->PostAdded(folder, added.name, FILE_ATTRIBUTE_DIRECTORY);
            // The new node starts empty. When it is dequeued, its empty record sends it through
            // the text.empty() branch, so all its entries count as new.
            added.entry.node = VolumeTree::InsertEmptyFolderNode(*nodes);
            if (!added.loops) queue.emplace_back(JoinPath(folder, added.name), added.entry.node);
        }
        for (size_t index : merge.addedFiles) {
            if (events_) events_->PostAdded(folder, merge.result.files[index].name, 0);
        }

        // RecordName points into the strings of merge.result, which stay alive until
        // WriteDirectoryRecord has built the buffer.
        std::vector<Cache::RecordName> folderNames, fileNames;
        std::vector<SubfolderEntry> folderEntries;
        std::vector<FileEntry> fileEntries;
        for (const NamedFolder& f : merge.result.folders) {
            folderNames.push_back({f.name.data(), static_cast<DWORD>(f.name.size())});
            folderEntries.push_back(f.entry);
        }
        for (const NamedFile& f : merge.result.files) {
            fileNames.push_back({f.name.data(), static_cast<DWORD>(f.name.size())});
            fileEntries.push_back(f.entry);
        }
        std::vector<wchar_t> buffer;
        Cache::WriteDirectoryRecord(buffer, folderNames, folderEntries, fileNames, fileEntries);
        // Replaces the node's record. Subtrees of removed folders were deleted just before, so the
        // record never names a deleted node.
        VolumeTree::WriteFolderRecord(*records, node, buffer);
        wrote = true;
    }
    return wrote;
}

}  // namespace QOR40Lib::Monitor
