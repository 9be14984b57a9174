// When a volume's index is rebuilt.
//
// Due when the index is older than its interval, or dated in the future (the clock was set
// back). Otherwise the preferred time of day decides, once per day: at the first test after
// today's preferred time, the index is due when, at that time, it is already older than the
// interval minus one day (it would pass its interval before the next day's preferred time).
// The scheduled slot remembers the preferred time that was used; it starts at 0, and the first
// test sets it to today's preferred time when that has already passed, so a preferred time
// counts only if the program was running before it. An interval of 0 or less never elapses:
// only a missing index (0) or one dated in the future is then due.
#pragma once

#include "Clock.h"

namespace QOR40Lib::Cache {

// lastIndexUtc: the last complete rebuild (0: never). intervalSeconds: the volume's interval.
// preferred: only hour and minute count. scheduledSlot: local time, kept per volume.
bool IsRebuildDue(const FILETIME& lastIndexUtc, LONG intervalSeconds, const SYSTEMTIME& preferred,
                  FILETIME& scheduledSlot, const Clock& clock);

}  // namespace QOR40Lib::Cache
