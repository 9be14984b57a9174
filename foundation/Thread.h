// A worker thread object: created suspended with the C runtime's thread start, resumed by its
// owner, stopped by its own event or flag, waited for, then destroyed.
#pragma once

#include "Handle.h"

namespace QOR40Lib::System {

class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread() = default;

    // The thread's body; its result is the thread's exit code.
    virtual DWORD Run() = 0;

    // Starts the thread suspended; raises "Thread::Create _beginthreadex failed.".
    void Create();
    void Suspend() { SuspendThread(handle_.Get()); }
    void Resume() { ResumeThread(handle_.Get()); }
    // True when the thread has ended, false on time-out; raises "Thread::WaitForExit failed.".
    bool WaitForExit(DWORD milliseconds);
    // Waits until the thread has ended while delivering messages that other threads send to
    // this thread's windows, so a worker that sends to a waiting window does not deadlock.
    void WaitForExitServingMessages(DWORD milliseconds);

    HANDLE Handle() const { return handle_.Get(); }
    DWORD Id() const { return id_; }
    bool IsCreated() const { return handle_.IsValid(); }

private:
    static unsigned __stdcall Entry(void* self);

    HandleHolder handle_;
    DWORD id_ = 0;
};

}  // namespace QOR40Lib::System
