// The process's second walking thread, made once and kept: under Wine a thread costs several
// milliseconds to start and join, as much as a whole selective search of a million names, while
// handing a task to a waiting thread costs a pair of events.
//
// One walk at a time borrows it; a walk that finds it busy (another search thread has it) or
// that cannot have it made walks alone.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

namespace QOR40Lib::Search {

class WalkWorker {
public:
    // The worker when it is free (it is then the caller's until Release), else null.
    static WalkWorker* TryAcquire();

    // Runs there on the worker, at the caller's thread priority, and here on the calling
    // thread; returns when both have returned. A failure of here runs onHereFailure (which can
    // tell there to stop early) and is raised once there has returned; otherwise a failure of
    // there is raised.
    void RunAlongside(const std::function<void()>& there, const std::function<void()>& here,
                      const std::function<void()>& onHereFailure = {});
    void Release();

    virtual ~WalkWorker() = default;

protected:
    WalkWorker() = default;
};

}  // namespace QOR40Lib::Search
