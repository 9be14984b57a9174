/*
 * Folds a volume's notifications into one PendingFolder per path, held in a map, plus a list of
 * PendingChange records, with every string copied into the queue's private heap. TakeInto moves
 * both containers into a PendingBatch. PairRenames then rewrites the batch's records. The batch's
 * destructor returns all of its heap storage under the volume lock.
 */
#include "PendingChanges.h"

#include <cstring>

namespace QOR40Lib::Monitor {

// TakeInto swaps the queue's containers into these, so the heap passed here should be the one
// their storage came from.
PendingBatch::PendingBatch(PrivateHeap& owner, System::CriticalSection& volumeLock)
    : heap(&owner),
      lock(&volumeLock),
      folders(0, std::hash<std::wstring_view>(), std::equal_to<>(), PendingFolderMap::allocator_type(owner)),
      changes(PendingChangeList::allocator_type(owner)) {}

// Map keys and folder.path view the same copy, so one Free per folder covers both. Moving the
// containers into temporaries and clearing them releases their nodes and arrays while the lock is
// still held. The member destructors later run on empty containers.
PendingBatch::~PendingBatch() {
    System::ScopedLock locked(*lock);
    for (PendingChange& change : changes) heap->Free(change.block);
    for (auto& [path, folder] : folders) heap->Free(const_cast<wchar_t*>(folder.path.data()));
    PendingFolderMap(std::move(folders)).clear();
    PendingChangeList(std::move(changes)).clear();
}

VolumeChangeQueue::VolumeChangeQueue()
    : folders_(0, std::hash<std::wstring_view>(), std::equal_to<>(), PendingFolderMap::allocator_type(heap_)),
      changes_(PendingChangeList::allocator_type(heap_)) {}

// Each path is copied once per batch, and later notifications reuse the entry. unordered_map
// references survive rehashing, so PendingChange::folder pointers stay valid. If emplace throws,
// the copy is freed.
PendingFolder& VolumeChangeQueue::FolderFor(std::wstring_view folder) {
    const auto found = folders_.find(folder);
    if (found != folders_.end()) return found->second;
    wchar_t* copy = heap_.CopyString(folder);
    try {
        const std::wstring_view path(copy, folder.size());
        return folders_.emplace(path, PendingFolder{path, 0}).first->second;
    } catch (...) {
        heap_.Free(copy);
        throw;
    }
}

void VolumeChangeQueue::Append(PendingKind kind, PendingFolder& folder, std::wstring_view modifiedName,
                               std::wstring_view newName, std::wstring_view oldName) {
    // The three names share one block, back to back. For example, modifiedName "a.txt" with the
    // others empty allocates 6 units, and both empty views point at block+5.
    const size_t units = modifiedName.size() + newName.size() + oldName.size();
    auto* block = static_cast<wchar_t*>(heap_.Allocate((units + 1) * sizeof(wchar_t)));
    wchar_t* p = block;
    auto place = [&p](std::wstring_view name) {
        std::memcpy(p, name.data(), name.size() * sizeof(wchar_t));
        const std::wstring_view placed(p, name.size());
        p += name.size();
        return placed;
    };
    const PendingChange change{kind, &folder, place(modifiedName), place(newName), place(oldName), block};
    try {
        changes_.push_back(change);
    } catch (...) {
        heap_.Free(block);
        throw;
    }
}

// For example, the first ADDED in folder F sets PendingAdded and appends one relist record; a
// second ADDED in F appends nothing. File renames only set a flag, while each half of a folder
// rename gets its own record. Unknown actions change no flags. The new-subfolder test reads the
// folder's accumulated flags, so any directory notification in a folder that gained something this
// batch adds one.
void VolumeChangeQueue::Add(std::wstring_view folder, std::wstring_view name, LONG action, bool isDirectory,
                            bool ownDatabaseFile) {
    PendingFolder& pending = FolderFor(folder);
    bool named = false;
    std::wstring_view modifiedName, newName, oldName;
    switch (action) {
        case FILE_ACTION_ADDED:
            pending.flags |= PendingAdded;
            break;
        case FILE_ACTION_REMOVED:
            pending.flags |= PendingRemoved;
            break;
        case FILE_ACTION_MODIFIED:
            if (!ownDatabaseFile) {
                named = true;
                modifiedName = name;
            }
            break;
        case FILE_ACTION_RENAMED_OLD_NAME:
            pending.flags |= PendingRenamed;
            if (isDirectory) {
                named = true;
                oldName = name;
            }
            break;
        case FILE_ACTION_RENAMED_NEW_NAME:
            pending.flags |= PendingRenamed;
            if (isDirectory) {
                named = true;
                newName = name;
            }
            break;
        default:
            break;
    }
    const bool first = (pending.flags & PendingQueued) == 0;
    if (named || (first && pending.flags != 0)) {
        Append(named ? PendingNamedChange : PendingRelistIfFlagged, pending, modifiedName, newName, oldName);
        pending.flags |= PendingQueued;
    }
    if (isDirectory && (pending.flags & PendingAdded)) Append(PendingNewSubfolder, pending, name, {}, {});
}

// Appends every time without touching the flags, so repeated calls give repeated records.
void VolumeChangeQueue::AddReconcile(std::wstring_view folder) {
    Append(PendingReconcile, FolderFor(folder), {}, {}, {});
}

// A swap, not a move: the queue receives the batch's previous containers, which are empty for a
// fresh batch.
void VolumeChangeQueue::TakeInto(PendingBatch& batch) {
    batch.folders.swap(folders_);
    batch.changes.swap(changes_);
}

// The search takes the nearest earlier record of any kind that has an old name. When none is
// found, partner wraps from 0 past zero and fails partner < i. After a pairing, the loop resumes
// just below the partner. For example, records [old "A", new "B"] leave the first with A→B and
// turn the second into a relist.
void PairRenames(PendingChangeList& changes) {
    for (size_t i = changes.size(); i-- > 0;) {
        PendingChange& change = changes[i];
        if (change.kind != PendingNamedChange) continue;
        if (!change.newName.empty() && change.oldName.empty()) {
            size_t partner = i;
            while (partner-- > 0 && changes[partner].oldName.empty()) {
            }
            if (partner < i) {
                changes[partner].newName = change.newName;
                change.newName = {};
                change.kind = PendingRelistIfFlagged;
                i = partner;
                continue;
            }
            change.newName = {};
            change.kind = PendingRelistIfFlagged;
            change.folder->flags |= PendingRenamed;
        } else if (!change.oldName.empty() && change.newName.empty()) {
            change.oldName = {};
            change.kind = PendingRelistIfFlagged;
            change.folder->flags |= PendingRenamed;
        }
    }
}

}  // namespace QOR40Lib::Monitor
