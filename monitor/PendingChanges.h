// The change notifications of one volume waiting to be applied, kept cheaply: a folder is
// named once per batch and its flags say what happened in it, so a burst of notifications in
// one folder costs one listing. Only named changes (a modified file, a renamed subfolder) and
// new subfolders of folders that gained something get records of their own.
//
// Everything is allocated from the volume's private heap. The owner serialises every use of a
// queue, and of a batch taken from it, with the volume's lock; the batch's records may be read
// and their flags and names changed without the lock, since that allocates and frees nothing.
#pragma once

#include "HeapAllocator.h"
#include "PrivateHeap.h"

#include "Sync.h"

#include <windows.h>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QOR40Lib::Monitor {

// PendingFolder flags.
enum PendingFlag : DWORD {
    PendingQueued = 1,    // a PendingChange for this folder is already queued in this batch
    PendingAdded = 2,     // something was added in this folder
    PendingRemoved = 4,   // something was removed in this folder
    PendingRenamed = 8,   // something was renamed in it, or a rename could not be paired
    PendingListed = 16,   // change application listed the folder in this batch
};
constexpr DWORD kPendingRelistFlags = PendingAdded | PendingRemoved | PendingRenamed;

struct PendingFolder {
    std::wstring_view path;  // as built from the notification (the volume's heap)
    DWORD flags = 0;
};

enum PendingKind : BYTE {
    PendingRelistIfFlagged = 0,  // list the folder again if its flags (2, 4, 8) are still set
    PendingNewSubfolder = 1,     // subfolder (in modifiedName) appeared where something was added
    PendingNamedChange = 2,      // a modified file (modifiedName) or a renamed subfolder
    PendingReconcile = 3,        // list the folder and every folder below it against the disk
};

struct PendingChange {
    PendingKind kind;
    PendingFolder* folder;
    std::wstring_view modifiedName;
    std::wstring_view newName;
    std::wstring_view oldName;
    wchar_t* block;  // the names' storage in the volume's heap
};

using PendingFolderMap =
    std::unordered_map<std::wstring_view, PendingFolder, std::hash<std::wstring_view>, std::equal_to<>,
                       HeapAllocator<std::pair<const std::wstring_view, PendingFolder>>>;
using PendingChangeList = std::vector<PendingChange, HeapAllocator<PendingChange>>;

// What one batch moved out of a volume's queue. lock: the volume's lock, which guards the
// heap; the batch takes it to free itself, also when an exception unwinds its owner.
struct PendingBatch {
    PendingBatch(PrivateHeap& heap, System::CriticalSection& lock);
    PendingBatch(const PendingBatch&) = delete;
    PendingBatch& operator=(const PendingBatch&) = delete;
    ~PendingBatch();

    PrivateHeap* heap;
    System::CriticalSection* lock;
    PendingFolderMap folders;
    PendingChangeList changes;
};

class VolumeChangeQueue {
public:
    VolumeChangeQueue();

    // Records one notification: folder and name as split from its full path, action the
    // system's code, isDirectory for the folder-name read. ownDatabaseFile: the name is one of
    // the cache's own volume database files, whose writes must not become records. Allocation
    // failure throws std::bad_alloc.
    void Add(std::wstring_view folder, std::wstring_view name, LONG action, bool isDirectory, bool ownDatabaseFile);
    // Records a folder whose whole subtree is to be listed against the disk (full path).
    void AddReconcile(std::wstring_view folder);

    // Moves everything into batch (allocated from this queue's heap); the queue becomes empty.
    void TakeInto(PendingBatch& batch);
    bool IsEmpty() const { return changes_.empty() && folders_.empty(); }
    const PendingChangeList& Changes() const { return changes_; }
    PrivateHeap& Heap() { return heap_; }

private:
    PendingFolder& FolderFor(std::wstring_view folder);
    void Append(PendingKind kind, PendingFolder& folder, std::wstring_view modifiedName, std::wstring_view newName,
                std::wstring_view oldName);

    PrivateHeap heap_;
    PendingFolderMap folders_;
    PendingChangeList changes_;
};

// Pairs the halves of folder renames, walking from the last record to the first: a record with
// a new name takes the nearest earlier record with an old name, which then describes the whole
// rename; halves without a partner become relists of their folder (flag 8).
void PairRenames(PendingChangeList& changes);

}  // namespace QOR40Lib::Monitor
