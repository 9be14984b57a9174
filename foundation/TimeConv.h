// Conversions between FILETIME (100 ns since 1601) and seconds since 1970 UTC.
#pragma once

#include <windows.h>

namespace QOR40Lib::System {

// Equals kSecondsFrom1601To1970 times 10,000,000, the number of 100 ns units in a second.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr LONGLONG kSecondsFrom1601To1970 = 11644473600LL;

inline FILETIME SecondsToFileTime(LONGLONG seconds) {
    // Example: 1 second gives (1 + 11644473600) × 10^7 = 116444736010000000, which is then split
    // into its high and low 32 bits.
    const ULONGLONG v = static_cast<ULONGLONG>(seconds + kSecondsFrom1601To1970) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

inline LONGLONG FileTimeToSeconds(const FILETIME& ft) {
    const ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Integer division truncates toward zero, dropping any fraction of a second.
    return (static_cast<LONGLONG>(v) - static_cast<LONGLONG>(kUnixEpochAsFileTime)) / 10000000LL;
}

}  // namespace QOR40Lib::System
