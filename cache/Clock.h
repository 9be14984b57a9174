// The clock of the refresh schedule; tests substitute one of their own.
#pragma once

#include <windows.h>

namespace QOR40Lib::Cache {

class Clock {
public:
    virtual ~Clock() = default;
    virtual FILETIME NowUtc() const = 0;
    virtual SYSTEMTIME NowLocal() const = 0;
    // A UTC time as local time (the current time-zone rules).
    virtual FILETIME UtcToLocal(const FILETIME& utc) const = 0;

    // The system's clock.
    static const Clock& System();
};

inline LONGLONG FileTimeValue(const FILETIME& ft) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

inline FILETIME MakeFileTime(LONGLONG value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(value) >> 32);
    return ft;
}

}  // namespace QOR40Lib::Cache
