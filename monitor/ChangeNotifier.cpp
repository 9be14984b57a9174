/*
 * Queues change events posted from any thread and hands them to a listener on the notifier's own
 * thread. Post copies the paths into heap_ under lock_ and signals posted_. Run then takes the
 * whole queue under the same lock, and Process delivers each event the filter accepts and frees
 * its strings. Deliver looks added and modified items up on the disk and passes their find data.
 * It retries a busy listener until the listener takes the call or a stop is requested, and
 * StopNotifier ends both Run's wait and any retry wait.
 */
#include "ChangeNotifier.h"

#include "Exception.h"
#include "PathUtil.h"

#include <string>

namespace QOR40Lib::Monitor {

namespace {
// How long CallUntilTaken waits before it calls a busy listener again.
constexpr DWORD kBusyRetryMs = 1000;
}

ChangeNotifier::ChangeNotifier() {
    // posted_ resets itself, so one wake covers every post made before Run swaps the queue. stop_
    // stays set once signalled, so every later retry wait returns at once.
    posted_.CreateAutoEvent(nullptr, false);
    stop_.CreateManualEvent(nullptr, false);
}

void ChangeNotifier::PostAdded(std::wstring_view folder, std::wstring_view name, LONG attributes) {
    std::wstring path(folder);
    System::PathUtil::AppendBackslash(path);
    path.append(name);
    Post(ChangeAdded, path, {}, attributes);
}

void ChangeNotifier::PostModified(std::wstring_view path, LONG attributes) {
    Post(ChangeModified, path, {}, attributes);
}

void ChangeNotifier::PostRemoved(std::wstring_view path, LONG attributes) {
    Post(ChangeRemoved, path, {}, attributes);
}

void ChangeNotifier::PostRenamed(std::wstring_view oldPath, std::wstring_view newPath,
                                 LONG attributes) {
    Post(ChangeRenamed, oldPath, newPath, attributes);
}

void ChangeNotifier::Post(ChangeKind kind, std::wstring_view path, std::wstring_view newPath,
                          LONG attributes) {
    System::ScopedLock lock(lock_);
    // newPath stays null unless the event is a rename. Both strings live in heap_, which Process
    // frees under this same lock.
    ChangeEvent event{kind, heap_.CopyString(path), nullptr, attributes};
    try {
        if (kind == ChangeRenamed) event.newPath = heap_.CopyString(newPath);
        queue_.push_back(event);
    } catch (...) {
        FreeStrings(event);
        throw;
    }
    posted_.SignalEvent();
}

void ChangeNotifier::StopNotifier() {
    // posted_ wakes Run so that it sees the flag and returns, and stop_ ends a wait inside
    // CallUntilTaken.
    InterlockedIncrement(&stopFlag_);
    posted_.SignalEvent();
    stop_.SignalEvent();
}

DWORD ChangeNotifier::Run() {
    System::ThrowIfFailed(SetThreadPriorityBoost(GetCurrentThread(), TRUE), FALSE,
                          L"SetThreadPriorityBoost failed.");
    posted_.Wait(INFINITE);
    while (!Stopping()) {
        std::vector<ChangeEvent> batch;
        {
            System::ScopedLock lock(lock_);
            // Swapping takes the whole queue at once, so Post can keep adding while this batch is
            // delivered without the lock.
            batch.swap(queue_);
        }
        Process(batch);
        posted_.Wait(INFINITE);
    }
    return 0;
}

void ChangeNotifier::Process(std::vector<ChangeEvent>& batch) {
    for (ChangeEvent& event : batch) {
        // Strings are freed even for events skipped because of a stop or the filter. lock_ guards
        // heap_, which Post also uses.
        if (!Stopping() && filter_.Accepts(event)) Deliver(event);
        System::ScopedLock lock(lock_);
        FreeStrings(event);
    }
}

void ChangeNotifier::Deliver(const ChangeEvent& event) {
    if (!listener_) return;
    if (event.kind == ChangeRemoved) {
        const std::wstring path(event.path);
        CallUntilTaken([&] { return listener_->FileRemoved(path, event.attributes); });
        return;
    }
    if (event.kind == ChangeRenamed) {
        const std::wstring oldPath(event.path);
        std::wstring newPath;
        // The new path is passed in its on-disk case when that can be found, and as posted
        // otherwise.
        if (!System::PathUtil::TrueCasePath(event.newPath, newPath)) newPath = event.newPath;
        CallUntilTaken([&] { return listener_->FileRenamed(oldPath, newPath, event.attributes); });
        return;
    }
    // An added or modified item that vanished meanwhile is dropped.
    std::wstring path;
    WIN32_FIND_DATAW data;
    if (!System::PathUtil::TrueCasePath(event.path, path)) return;
    if (!System::PathUtil::GetFindData(path, data)) return;
    if (event.kind == ChangeAdded) {
        CallUntilTaken([&] { return listener_->FileAdded(path, data); });
    } else {
        CallUntilTaken([&] { return listener_->FileModified(path, data); });
    }
}

template <class Call>
void ChangeNotifier::CallUntilTaken(Call call) {
    while (call() == kListenerBusy) {
        // Waiting on stop_ instead of sleeping lets StopNotifier cut the retry short.
        stop_.Wait(kBusyRetryMs);
        if (Stopping()) return;
    }
}

void ChangeNotifier::FreeStrings(ChangeEvent& event) {
    heap_.Free(event.path);
    heap_.Free(event.newPath);
    event.path = nullptr;
    event.newPath = nullptr;
}

}  // namespace QOR40Lib::Monitor
