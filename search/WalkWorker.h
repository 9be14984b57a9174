// The process's second walking thread, made once and kept: under Wine a thread costs several
// milliseconds to start and join, as much as a whole selective search of a million names, while
// handing a task to a waiting thread costs a pair of events.
//
// One walk at a time borrows it; a walk that finds it busy (another search thread has it) or
// that cannot have it made walks alone.
#pragma once

#include <windows.h>

#include <functional>

namespace QOR40Lib::Search {

class WalkWorker {
public:
    // The worker when it is free (it is then the caller's until Release), else null.
    static WalkWorker* TryAcquire();

    // Runs task on the worker at the given thread priority; task must not throw.
    void Start(std::function<void()> task, int priority);
    // Waits until the started task has returned.
    void Wait();
    void Release();

    virtual ~WalkWorker() = default;

protected:
    WalkWorker() = default;
};

}  // namespace QOR40Lib::Search
