// One search over the cache: the volumes one at a time under their locks, each volume's folders
// depth first in stored order, every stored name tested against the request.
//
// Per folder: the subfolder names, then the file names are matched (custom: the pattern, and
// with the pinyin option the names that hold a text of letters as initials, ranked as if they
// contained it; categories: each extension in turn, files only; show-all and the browsed folder: every
// name), then each subfolder is walked. A folder browse walks only the folders on the way to
// the browsed one. Lists in a folder blocked for the search's region are skipped; categories
// skip everything below a hidden or system folder and the places their folder class leaves
// out.
//
// With search filters (SearchFilters.h) every term must hold. The names are found by the
// longest name pattern, else by the extensions of a lone ext: term, else by the plain run that
// a regular expression requires, else every name is read; each name found is then tested
// against the other terms, the tests of its stored size and times first. A category finds its
// extensions as always and show-all reads every name, and both test every term. Folders that an in: term rules out are not walked.
#pragma once

#include "BlockedFolders.h"
#include "CacheInterfaces.h"
#include "Clock.h"
#include "FolderClass.h"
#include "ResultSet.h"
#include "SearchRequest.h"

namespace QOR40Lib::Search {

struct WalkEnvironment {
    Cache::CacheReader* reader = nullptr;
    // The caller holds the store's lock for the whole walk (it comes before the volume locks).
    const UserData::BlockedFolders* blocked = nullptr;
    const ClassFolders* folders = nullptr;
    // Either non-zero ends the walk at the next folder; may be null.
    const volatile LONG* stopFlag = nullptr;
    const volatile LONG* pendingCount = nullptr;
    // Volume databases of at least this many bytes are walked by two threads when the machine
    // has two processors (searches that match every name excepted: their sort costs far more
    // than their walk, and a second set would add to their peak memory).
    DWORD splitWalkFromBytes = kSplitWalkBytes;
    static constexpr DWORD kSplitWalkBytes = 4u << 20;  // about 50,000 names
    // Today and the time zone of the date filters; null: the system's clock.
    const Cache::Clock* clock = nullptr;
};

// Runs a search of mode 1 to 9, appending its matches to set (and setting the set's folder
// found, text, remembered and focus items and total size). Returns false when the stop flag or
// the pending count ended it early. A text that the pattern syntax refuses gives no items.
//
// A damaged volume database raises DbException with module 4 (or the engine's own), carrying
// the database, after the volume's lock and the cursor have been released; the items found
// until then stay in the set.
bool RunSearchWalk(const RequestCopy& request, const WalkEnvironment& environment, ResultSet& set);

}  // namespace QOR40Lib::Search
