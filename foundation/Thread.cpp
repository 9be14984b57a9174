/*
 * Runs a Thread object's Run on a C-runtime thread and waits for that thread to end, either
 * plainly or while serving messages sent to the waiting thread. Create must come first, since it
 * stores the handle that Resume and both waits use.
 */
#include "Thread.h"

#include "Exception.h"

#include <process.h>

#include <cstdlib>

namespace QOR40Lib::System {

unsigned __stdcall Thread::Entry(void* self) {
    const DWORD code = static_cast<Thread*>(self)->Run();
    _endthreadex(code);
    return code;
}

void Thread::Create() {
    unsigned id = 0;
    // Suspended, so Run cannot start before the owner calls Resume; this object arrives as Entry's
    // argument.
    const uintptr_t h = _beginthreadex(nullptr, 0, &Thread::Entry, this, CREATE_SUSPENDED, &id);
    if (h == 0) {
        QOR_RAISE(ModuleSystem, new Win32Exception(static_cast<DWORD>(_doserrno),
                                                   L"Thread::Create _beginthreadex failed."));
    }
    handle_.Replace(reinterpret_cast<HANDLE>(h));
    id_ = id;
}

bool Thread::WaitForExit(DWORD milliseconds) {
    const DWORD r = WaitForSingleObject(handle_.Get(), milliseconds);
    if (r == WAIT_FAILED) QOR_RAISE_LAST_ERROR(ModuleSystem, L"Thread::WaitForExit failed.");
    return r == WAIT_OBJECT_0;
}

void Thread::WaitForExitServingMessages(DWORD milliseconds) {
    HANDLE h = handle_.Get();
    for (;;) {
        MSG msg;
        // Removes nothing: peeking with PM_QS_SENDMESSAGE delivers pending sent messages.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD | PM_QS_SENDMESSAGE);
        // Returns WAIT_OBJECT_0 + 1 when a message is sent to this thread, and the loop peeks
        // again to deliver it; a time-out also loops, so only the thread's end or a failure
        // leaves.
        const DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, milliseconds, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return;
        if (r == WAIT_FAILED) QOR_RAISE_LAST_ERROR(ModuleSystem, L"Thread::WaitForExit failed.");
    }
}

}  // namespace QOR40Lib::System
