// The refresh schedule of the search cache as the settings see it: the cache follows the
// values it is given, and reports its built-in defaults when the settings hold none.
#pragma once

#include <windows.h>

namespace QOR40Lib::Cache {

class RefreshScheduleTarget {
public:
    // Intervals in seconds; of the preferred time only the hour and the minute count.
    virtual void SetRefreshSchedule(LONG fixedDiskSeconds, LONG netDriveSeconds, const SYSTEMTIME& preferred) = 0;
    virtual void GetRefreshSchedule(LONG& fixedDiskSeconds, LONG& netDriveSeconds, SYSTEMTIME& preferred) const = 0;

protected:
    ~RefreshScheduleTarget() = default;
};

}  // namespace QOR40Lib::Cache
