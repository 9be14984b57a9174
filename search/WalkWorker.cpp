#include "WalkWorker.h"

#include "Exception.h"
#include "Sync.h"
#include "Thread.h"

namespace QOR40Lib::Search {

namespace {

class Worker final : public WalkWorker, public System::Thread {
public:
    // Raises when an event or the thread cannot be made.
    Worker() {
        work_.CreateAutoEvent(nullptr, false);
        done_.CreateAutoEvent(nullptr, false);
        Create();
        Resume();
    }

    DWORD Run() override {
        for (;;) {
            if (!work_.Wait(INFINITE)) return 1;
            // Priority is a hint: at another one the task only runs slower.
            if (priority_ != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), priority_);
            task_();
            task_ = nullptr;
            done_.SignalEvent();
        }
    }

    void StartTask(std::function<void()> task, int priority) {
        task_ = std::move(task);
        priority_ = priority;
        work_.SignalEvent();
    }
    void WaitTask() { done_.Wait(INFINITE); }

    volatile LONG busy = 0;

private:
    System::SyncEvent work_;
    System::SyncEvent done_;
    std::function<void()> task_;
    int priority_ = THREAD_PRIORITY_NORMAL;
};

// Made on first use and kept for the life of the process (it waits for work, costing nothing);
// never destroyed, as it may be waiting when the process ends.
Worker* TheWorker() {
    static Worker* worker = []() -> Worker* {
        try {
            return new Worker();
        } catch (const System::RootExceptionPtr&) {
            return nullptr;  // already in the error log; walks go on alone
        }
    }();
    return worker;
}

}  // namespace

WalkWorker* WalkWorker::TryAcquire() {
    Worker* worker = TheWorker();
    if (!worker || InterlockedCompareExchange(&worker->busy, 1, 0) != 0) return nullptr;
    return worker;
}

void WalkWorker::RunAlongside(const std::function<void()>& there, const std::function<void()>& here,
                              const std::function<void()>& onHereFailure) {
    Worker* worker = static_cast<Worker*>(this);
    std::exception_ptr failure;
    worker->StartTask(
        [&] {
            try {
                there();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        GetThreadPriority(GetCurrentThread()));
    try {
        here();
    } catch (...) {
        if (onHereFailure) onHereFailure();
        worker->WaitTask();
        throw;
    }
    worker->WaitTask();
    if (failure) std::rethrow_exception(failure);
}

void WalkWorker::Release() { InterlockedExchange(&static_cast<Worker*>(this)->busy, 0); }

}  // namespace QOR40Lib::Search
