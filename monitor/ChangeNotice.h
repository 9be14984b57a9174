// One directory change notification and the interface through which a watcher hands it on: to
// its volume's queue (VolumeWatch) in the program, to recorders in tests.
#pragma once

#include <windows.h>

#include <string_view>

namespace QOR40Lib::Cache {
class IndexedVolume;
}

namespace QOR40Lib::Monitor {

// The system's action codes of a notification record.
enum NoticeAction : LONG {
    NoticeAdded = FILE_ACTION_ADDED,              // 1
    NoticeRemoved = FILE_ACTION_REMOVED,          // 2
    NoticeModified = FILE_ACTION_MODIFIED,        // 3
    NoticeRenamedOld = FILE_ACTION_RENAMED_OLD_NAME,  // 4
    NoticeRenamedNew = FILE_ACTION_RENAMED_NEW_NAME,  // 5
};

// Valid only during the OnChange call: path points into the watcher's buffer.
struct ChangeNotice {
    LONG action;                  // NoticeAction
    const wchar_t* path;          // relative to the volume root, not terminated
    int length;                   // code units of path
    Cache::IndexedVolume* volume;
    const wchar_t* rootPath;      // the volume root, for example "C:\"
    BYTE isDirectory;             // 1 when reported by the folder-name read
};

// Called on the watcher's thread.
class ChangeSink {
public:
    // Takes one notification of the watcher's volume.
    virtual void OnChange(const ChangeNotice& notice) = 0;
    // After a buffer that yielded notifications: wakes whoever applies them.
    virtual void SignalChanges(Cache::IndexedVolume* volume) = 0;
    // Asks for the folder (relative to the volume root) and every folder below it to be listed
    // against the disk with the next batch (QuietReconcile.h); SignalChanges follows.
    virtual void ReconcileFolder(std::wstring_view relativePath) = 0;
    // The system's buffer overflowed: changes made after since (UTC, when the read that lost
    // them was issued) may be missing. Called once the overflows have stopped for a moment.
    virtual void LostChangesSince(const FILETIME& since) = 0;
    // Under Wine, arming has ended: every folder of the index has been opened since
    // readsArmedAt (UTC), and a change made in a folder before it was opened was not reported.
    virtual void ArmingEnded(const FILETIME& readsArmedAt) = 0;

protected:
    ~ChangeSink() = default;
};

}  // namespace QOR40Lib::Monitor
