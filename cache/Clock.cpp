/*
 * Supplies Clock::System as one function-local static SystemClock, whose methods read UTC and
 * local time from the system and convert UTC times to local ones.
 */
#include "Clock.h"

namespace QOR40Lib::Cache {

namespace {

class SystemClock : public Clock {
public:
    FILETIME NowUtc() const override {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        return ft;
    }
    SYSTEMTIME NowLocal() const override {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return st;
    }
    FILETIME UtcToLocal(const FILETIME& utc) const override {
        FILETIME local{};
        // When the conversion fails, the UTC time is returned unchanged rather than a zeroed time.
        if (!FileTimeToLocalFileTime(&utc, &local)) return utc;
        return local;
    }
};

}  // namespace

const Clock& Clock::System() {
    static const SystemClock clock;
    return clock;
}

}  // namespace QOR40Lib::Cache
