// One search run outside the window: on a search thread of its own, so that the window's
// search thread, its generations and its status text are never involved.
#pragma once

#include "BlockedFolders.h"
#include "CacheInterfaces.h"
#include "FolderClass.h"
#include "QueryProtocol.h"
#include "ResultSet.h"

#include <windows.h>

#include <memory>
#include <string>

namespace QOR40Lib::Search {

// Runs the plan (plan.run must be true) and waits for its set. Returns nullptr when stop
// (a manual-reset event, may be null) is signalled first; the thread is then stopped and
// waited for. Raises what the thread's creation raises.
std::unique_ptr<ResultSet> RunSearchOnce(Cache::CacheReader& reader, UserData::BlockedFolders& blocked,
                                         const ClassFolders& folders, const SearchPlan& plan, HANDLE stop);

}  // namespace QOR40Lib::Search
