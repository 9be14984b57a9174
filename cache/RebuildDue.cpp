#include "RebuildDue.h"

namespace QOR40Lib::Cache {

namespace {
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerDay = 864000000000;
}  // namespace

bool IsRebuildDue(const FILETIME& lastIndexUtc, LONG intervalSeconds, const SYSTEMTIME& preferred,
                  FILETIME& scheduledSlot, const Clock& clock) {
    const LONGLONG last = FileTimeValue(lastIndexUtc);
    const LONGLONG d = FileTimeValue(clock.NowUtc()) - last;
    if (d < 0 || last == 0) return true;
    // An interval of 0 or less is no interval at all: it never elapses, neither by age nor at
    // the preferred time, so a bad setting cannot make every pass a rebuild.
    if (intervalSeconds <= 0) return false;
    if (d / kTicksPerSecond >= intervalSeconds) return true;

    const SYSTEMTIME nowLocalTime = clock.NowLocal();
    SYSTEMTIME todayTime = nowLocalTime;
    todayTime.wHour = preferred.wHour;
    todayTime.wMinute = preferred.wMinute;
    todayTime.wSecond = 0;
    todayTime.wMilliseconds = 0;
    FILETIME todayFt, nowFt;
    if (!SystemTimeToFileTime(&todayTime, &todayFt) || !SystemTimeToFileTime(&nowLocalTime, &nowFt)) return false;
    const LONGLONG today = FileTimeValue(todayFt);
    const LONGLONG nowLocal = FileTimeValue(nowFt);

    if (FileTimeValue(scheduledSlot) == 0) scheduledSlot = MakeFileTime(nowLocal > today ? today : nowLocal);
    if (nowLocal < today) return false;

    const LONGLONG lastLocal = FileTimeValue(clock.UtcToLocal(lastIndexUtc));
    const LONGLONG x = (today + kTicksPerDay - lastLocal) / kTicksPerSecond;
    if (x <= intervalSeconds) return false;
    if (FileTimeValue(scheduledSlot) == today) return false;
    scheduledSlot = MakeFileTime(today);
    return true;
}

}  // namespace QOR40Lib::Cache
