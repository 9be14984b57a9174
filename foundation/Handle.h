// Owns one kernel handle (null and INVALID_HANDLE_VALUE both mean none).
#pragma once

#include <windows.h>

#include <utility>

namespace QOR40Lib::System {

class HandleHolder {
public:
    HandleHolder() = default;
    explicit HandleHolder(HANDLE h) : h_(h) {}
    HandleHolder(const HandleHolder&) = delete;
    HandleHolder& operator=(const HandleHolder&) = delete;
    HandleHolder(HandleHolder&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    HandleHolder& operator=(HandleHolder&& o) noexcept {
        if (this != &o) Replace(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~HandleHolder() { CloseNoThrow(); }

    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

    HANDLE Get() const { return h_; }
    bool IsValid() const { return IsValid(h_); }
    // Closes the held handle (without raising) and takes h.
    void Replace(HANDLE h) {
        CloseNoThrow();
        h_ = h;
    }
    HANDLE Detach() { return std::exchange(h_, nullptr); }

    // Closes the handle; returns the Win32 error of a failed close, else 0.
    DWORD CloseNoThrow() {
        HANDLE h = std::exchange(h_, nullptr);
        if (IsValid(h) && !CloseHandle(h)) return GetLastError();
        return 0;
    }
    // Closes the handle; raises "Close Win32 handle failed." when the close fails.
    void Close();

private:
    HANDLE h_ = nullptr;
};

// Owns a directory-search handle from FindFirstFileW / FindFirstFileExW.
class FindHandle {
public:
    FindHandle() = default;
    explicit FindHandle(HANDLE h) : h_(h) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    FindHandle(FindHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    ~FindHandle() { CloseNoThrow(); }

    HANDLE Get() const { return h_; }
    bool IsValid() const { return h_ != INVALID_HANDLE_VALUE; }

    DWORD CloseNoThrow() {
        HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE && !FindClose(h)) return GetLastError();
        return 0;
    }
    // Raises "FindClose handle failed." when the close fails.
    void Close();

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace QOR40Lib::System
