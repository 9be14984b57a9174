/*
 * Holds the out-of-line parts of the synchronisation wrappers. Each failing Win32 call is turned
 * into a raised exception through ThrowIfFailed or RaiseLastError.
 */
#include "Sync.h"

#include "Exception.h"

namespace QOR40Lib::System {

CriticalSection::CriticalSection() {
    // With a spin count of 0, a contended Enter waits at once instead of spinning first.
    ThrowIfFailed(InitializeCriticalSectionAndSpinCount(&cs_, 0), FALSE,
                  L"InitializeCriticalSectionAndSpinCount failed.");
}

bool Sync::WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    const DWORD r = ::WaitForSingleObject(h, milliseconds);
    if (r == WAIT_FAILED) RaiseLastError(L"Sync::WaitForSingleObject failed.", ModuleNone, 0);
    // A timeout or an abandoned wait returns false; only WAIT_FAILED raises.
    return r == WAIT_OBJECT_0;
}

void SyncEvent::CreateAutoEvent(const wchar_t* name, bool signalled) {
    // Replace lets the event be created again on the same object. A non-null name may open an
    // existing named event instead of making a new one.
    handle_.Replace(ThrowIfFailed(CreateEventW(nullptr, FALSE, signalled, name), nullptr,
                                  L"SyncEvent::CreateAutoEvent failed"));
}

void SyncEvent::CreateManualEvent(const wchar_t* name, bool signalled) {
    handle_.Replace(ThrowIfFailed(CreateEventW(nullptr, TRUE, signalled, name), nullptr,
                                  L"SyncEvent::CreateManualEvent failed"));
}

void SyncEvent::SignalEvent() {
    ThrowIfFailed(SetEvent(handle_.Get()), FALSE, L"SyncEvent::SignalEvent failed");
}

}  // namespace QOR40Lib::System
