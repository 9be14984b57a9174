// Which folders a Wine subtree watch may have left wrong in the index, and when to list them
// again against the disk.
//
// Under Wine 8 a watch cannot be trusted inside a folder that was created or renamed while it
// ran: under load some folders created during a burst never report anything after their own
// creation, and a folder rename can arrive some 400 ms after notices from inside the renamed
// folder, which then name a path that is gone (both measured with seeded churn on the test
// drive: the changes made were logged against the notices received). What was reported is
// applied as usual; this plan remembers the folders whose reports may be incomplete:
//
// - a folder reported created, or renamed or moved (by its path now; renames seen later move
//   the remembered paths along);
// - the folder of a notice whose path the stale-path translation rewrote.
//
// When the volume has been quiet for kQuietMs after such activity, the watcher hands these
// folders on and change application lists each one with its whole subtree, merging the
// listings into the index, so the index converges on the disk. The cost is one listing per
// folder of the churned subtrees; the rest of the volume is never walked. Under lasting
// activity the folders are handed on after kLongestWaitMs as well, but kept: a folder whose
// changes Wine does not report must still be listed once the activity stops; each such hand-on
// doubles the wait for the next (up to kLongestWaitCapMs), so activity that never stops costs
// a listing of the churned folders that grows only with the logarithm of its length. A folder
// below a remembered one is not remembered on its own: its ancestor's listing covers it.
//
// Times are GetTickCount values (differences taken unsigned, so the wrap is harmless). Used on
// the watcher's thread only; paths are relative to the volume root, without a leading
// backslash. Windows reports every change with current paths; there this plan is not used.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Monitor {

class QuietReconcile {
public:
    static constexpr DWORD kQuietMs = 1000;
    static constexpr DWORD kLongestWaitMs = 30000;
    static constexpr DWORD kLongestWaitCapMs = 480000;

    // One notice as the watcher hands it on (after the stale-path translation), received at now.
    // folderNotice: from the folder-name read; stale: the translation rewrote its path.
    void Note(LONG action, bool folderNotice, std::wstring_view path, bool stale, DWORD now);

    // Milliseconds until TakeDue has folders to give; INFINITE while none are remembered.
    DWORD MillisecondsUntilDue(DWORD now) const;

    // When due: the folders whose subtrees are to be listed, none below another, in the order
    // of their upper-cased paths. After a quiet while they are forgotten; under activity they
    // are kept for the next time.
    bool TakeDue(DWORD now, std::vector<std::wstring>& folders);

    size_t RememberedFolders() const { return folders_.size(); }

private:
    void Remember(std::wstring_view folder);
    // Moves the folders remembered at or below from to the same place below to.
    void Move(std::wstring_view from, std::wstring_view to);

    // Upper-cased path -> the path as reported.
    std::map<std::wstring, std::wstring> folders_;
    // The first half of a folder rename: the paths it may stand for.
    std::vector<std::wstring> renamedFrom_;
    DWORD lastNotice_ = 0;
    // When the folders now remembered were first remembered, or last handed on.
    DWORD waitingSince_ = 0;
    // How long they may wait for a quiet moment before they are handed on regardless.
    DWORD longestWait_ = kLongestWaitMs;
};

}  // namespace QOR40Lib::Monitor
