// Critical sections, scoped locks and events: the program's only synchronisation primitives.
#pragma once

#include "Handle.h"

namespace QOR40Lib::System {

class CriticalSection {
public:
    // Raises "InitializeCriticalSectionAndSpinCount failed.".
    CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&cs_); }

    void Enter() { EnterCriticalSection(&cs_); }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

// Enters on construction, leaves on destruction if still held.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : cs_(&cs) { Lock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() { Unlock(); }

    void Lock() {
        if (!locked_) {
            cs_->Enter();
            locked_ = true;
        }
    }
    void Unlock() {
        if (locked_) {
            locked_ = false;
            cs_->Leave();
        }
    }

private:
    CriticalSection* cs_;
    bool locked_ = false;
};

namespace Sync {
// True when the object is signalled; raises "Sync::WaitForSingleObject failed." on WAIT_FAILED.
bool WaitForSingleObject(HANDLE h, DWORD milliseconds);
}  // namespace Sync

class SyncEvent {
public:
    SyncEvent() = default;
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void CreateAutoEvent(const wchar_t* name, bool signalled);
    void CreateManualEvent(const wchar_t* name, bool signalled);
    void SignalEvent();
    void ResetEvent() { ::ResetEvent(handle_.Get()); }
    bool Wait(DWORD milliseconds) { return Sync::WaitForSingleObject(handle_.Get(), milliseconds); }

    HANDLE Handle() const { return handle_.Get(); }

private:
    HandleHolder handle_;
};

}  // namespace QOR40Lib::System
