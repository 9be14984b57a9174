// One volume known to the search cache, recognised by its GUID wherever it is mounted.
//
// Every member is guarded by lock, except enabled, which the rebuild also reads without the
// lock at each folder (changed with interlocked operations). Volumes are created by
// DriveIndexHost and never destroyed while the process runs, so pointers to them stay valid.
#pragma once

#include "CacheInterfaces.h"
#include "QORDb2.h"

#include "Object.h"
#include "Sync.h"

#include <windows.h>

#include <memory>
#include <string>

namespace QOR40Lib::Cache {

enum VolumeType : LONG {
    VolumeNotPresent = 0,  // not seen at the last drive enumeration
    VolumeFixed = 3,
    VolumeRemote = 4,  // never searched nor offered in the drive chooser
};

class IndexedVolume {
public:
    explicit IndexedVolume(std::wstring volumeKey) : key(std::move(volumeKey)) {}
    IndexedVolume(const IndexedVolume&) = delete;
    IndexedVolume& operator=(const IndexedVolume&) = delete;

    bool IsEnabled() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&enabled), 0, 0) != 0; }
    void SetEnabled(bool on) { InterlockedExchange(&enabled, on ? 1 : 0); }

    System::CriticalSection lock;
    // "%d%s" of the drive type and the 32 hex digits of the volume GUID; the base name of
    // the volume database.
    std::wstring key;
    // As reported for the root, for example "NTFS".
    std::wstring fileSystem;
    LONG type = VolumeNotPresent;
    // For example "C:\"; empty until the drive is first seen.
    wchar_t rootPath[4] = {};
    // The host generation of the last enumeration that saw the volume.
    LONG generation = 0;
    // Cleared when the user excluded the volume ("x" bit 0).
    volatile LONG enabled = 1;
    // UTC of the last complete rebuild; 0 forces a rebuild.
    FILETIME lastIndexTime{};
    // Local time of the preferred refresh time last used; 0 until the first due test.
    FILETIME scheduledSlot{};
    // Open on key + ".db" in the data folder, or null.
    System::ObjectPtr<DB::QORDb2> database;
    // Node id of the volume's record in the main database.
    DWORD listNode = 0;
    std::unique_ptr<VolumeWatcher> watcher;
    // Starting the watcher failed; no new attempt until the program restarts.
    bool watchFailed = false;
    // UTC: every change of the disk made before this moment is in the index (0: no such moment
    // is known). Kept in key + ".since.db" (IndexMoment.h).
    FILETIME currentSince{};
    // A catch-up pass is due: the folders changed after catchUpSince are to be listed again.
    // catchUpRequests counts the requests, so that a rebuild clears only those made before its
    // walk began.
    bool catchUpDue = false;
    FILETIME catchUpSince{};
    LONG catchUpRequests = 0;
};

}  // namespace QOR40Lib::Cache
