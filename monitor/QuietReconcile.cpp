/*
 * Implements the folder plan with a map keyed by upper-cased path, so lookups ignore case and a
 * folder's descendants sort together right after the folder plus a backslash. Note records
 * activity and feeds Remember and Move, which keep no remembered folder below another;
 * MillisecondsUntilDue and TakeDue read the two clocks Note keeps.
 */
#include "QuietReconcile.h"

#include "UpperCase.h"

#include <algorithm>

namespace QOR40Lib::Monitor {

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Differences are unsigned, so the tick wrap cancels out: since 0xFFFFFF00 and now 0x100 give an
// elapsed 0x200 = 512, leaving 488 of a 1000 span.
DWORD Remaining(DWORD since, DWORD span, DWORD now) {
    const DWORD elapsed = now - since;
    return elapsed >= span ? 0 : span - elapsed;
}

}  // namespace

void QuietReconcile::Note(LONG action, bool folderNotice, std::wstring_view path, bool stale, DWORD now) {
    lastNotice_ = now;
    // Read before any change, so waitingSince_ is set only when the set goes from empty to
    // non-empty.
    const bool waiting = !folders_.empty();
    if (folderNotice && action == FILE_ACTION_RENAMED_NEW_NAME) {
        for (const std::wstring& from : renamedFrom_) Move(from, path);
        renamedFrom_.clear();
    } else if (folderNotice && action == FILE_ACTION_RENAMED_OLD_NAME) {
        renamedFrom_.emplace_back(path);
    } else {
        // Any other notice ends a pending rename, so a lone old half moves nothing.
        renamedFrom_.clear();
    }
    if (folderNotice && (action == FILE_ACTION_ADDED || action == FILE_ACTION_RENAMED_NEW_NAME)) Remember(path);
    if (stale) {
        const size_t cut = path.rfind(L'\\');
        // A path with no backslash lies in the root, and the root is never remembered.
        if (cut != std::wstring_view::npos) Remember(path.substr(0, cut));
    }
    if (!waiting && !folders_.empty()) waitingSince_ = now;
}

void QuietReconcile::Remember(std::wstring_view folder) {
    if (folder.empty()) return;
    const std::wstring upper = System::UpperCased(folder);
    // Every proper ancestor is tried: for NEW\A\B, NEW and then NEW\A.
    for (size_t cut = upper.find(L'\\'); cut != std::wstring::npos; cut = upper.find(L'\\', cut + 1)) {
        if (folders_.count(upper.substr(0, cut)) != 0) return;
    }
    if (folders_.count(upper) != 0) return;
    const std::wstring below = upper + L'\\';
    // Descendants of the new folder are contiguous from the key folder plus backslash, so they are
    // erased in one run.
    for (auto it = folders_.lower_bound(below); it != folders_.end() && StartsWith(it->first, below);)
        it = folders_.erase(it);
    folders_.emplace(upper, std::wstring(folder));
}

void QuietReconcile::Move(std::wstring_view from, std::wstring_view to) {
    const std::wstring upper = System::UpperCased(from);
    const std::wstring below = upper + L'\\';
    std::vector<std::wstring> moved;
    const auto same = folders_.find(upper);
    if (same != folders_.end()) {
        moved.emplace_back(to);
        folders_.erase(same);
    }
    for (auto it = folders_.lower_bound(below); it != folders_.end() && StartsWith(it->first, below);) {
        // The tail after from is kept in its reported spelling: from pre\p, remembered pre\p\A\B
        // and to new\q give new\q\A\B.
        moved.push_back(std::wstring(to) + it->second.substr(from.size()));
        it = folders_.erase(it);
    }
    // Re-remembered through Remember, so the moved paths merge with whatever already lies at or
    // above them.
    for (const std::wstring& folder : moved) Remember(folder);
}

DWORD QuietReconcile::MillisecondsUntilDue(DWORD now) const {
    if (folders_.empty()) return INFINITE;
    return std::min(Remaining(lastNotice_, kQuietMs, now), Remaining(waitingSince_, longestWait_, now));
}

bool QuietReconcile::TakeDue(DWORD now, std::vector<std::wstring>& folders) {
    folders.clear();
    if (MillisecondsUntilDue(now) != 0) return false;
    for (const auto& [upper, folder] : folders_) folders.push_back(folder);
    // Quiet: forget all and reset the wait. Still busy: keep them, restart the wait and double it,
    // 30 s, 60 s, 120 s, 240 s, then 480 s each time.
    if (Remaining(lastNotice_, kQuietMs, now) == 0) {
        folders_.clear();
        longestWait_ = kLongestWaitMs;
    } else {
        waitingSince_ = now;
        longestWait_ = std::min(longestWait_ * 2, kLongestWaitCapMs);
    }
    return true;
}

}  // namespace QOR40Lib::Monitor
