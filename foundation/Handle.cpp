/*
 * Both Close methods empty the holder before closing, so after a failed close and raise, neither a
 * second Close nor the destructor touches the handle again.
 */
#include "Handle.h"

#include "Exception.h"

namespace QOR40Lib::System {

void HandleHolder::Close() {
    HANDLE h = std::exchange(h_, nullptr);
    if (IsValid(h) && !CloseHandle(h)) QOR_RAISE_LAST_ERROR(ModuleSystem, L"Close Win32 handle failed.");
}

void FindHandle::Close() {
    HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE && !FindClose(h)) QOR_RAISE_LAST_ERROR(ModuleSystem, L"FindClose handle failed.");
}

}  // namespace QOR40Lib::System
