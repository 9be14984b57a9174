// The one thread that hands item-level change events to the user interface.
//
// Change application posts events from the refresh scheduler's thread; posting only copies the
// strings into the notifier's private heap and appends to the queue under the lock, so it never
// waits for the listener. The thread swaps the whole queue out under the lock, filters each event
// (ChangeEventFilter), and calls the listener outside the lock, retrying once a second while the
// listener answers busy. Once StopNotifier has run, the remaining events are dropped.
#pragma once

#include "ChangeEvent.h"
#include "ChangeEventPoster.h"
#include "ChangeEventFilter.h"
#include "PrivateHeap.h"
#include "Sync.h"
#include "Thread.h"

#include <string_view>
#include <vector>

namespace QOR40Lib::Monitor {

class ChangeNotifier : public System::Thread, public ChangeEventPoster {
public:
    // Creates the events; raises when the system refuses them or the heap.
    ChangeNotifier();
    ~ChangeNotifier() override = default;

    // Set before the thread starts.
    void SetListener(ChangeListener* listener) { listener_ = listener; }
    void SetFilter(const ChangeEventFilter& filter) { filter_ = filter; }

    // Any thread. The path of an added item is folder + "\" + name. Allocation failure throws
    // std::bad_alloc.
    void PostAdded(std::wstring_view folder, std::wstring_view name, LONG attributes) override;
    void PostModified(std::wstring_view path, LONG attributes) override;
    void PostRemoved(std::wstring_view path, LONG attributes) override;
    void PostRenamed(std::wstring_view oldPath, std::wstring_view newPath, LONG attributes) override;

    // Any thread: the thread ends at its next wake-up; queued events are not delivered.
    void StopNotifier();

    DWORD Run() override;

private:
    void Post(ChangeKind kind, std::wstring_view path, std::wstring_view newPath, LONG attributes);
    void Process(std::vector<ChangeEvent>& batch);
    void Deliver(const ChangeEvent& event);
    // Calls the listener until it is not busy or the notifier stops.
    template <class Call>
    void CallUntilTaken(Call call);
    void FreeStrings(ChangeEvent& event);
    bool Stopping() const { return stopFlag_ != 0; }

    ChangeListener* listener_ = nullptr;
    ChangeEventFilter filter_{ChangeEventFilter::Folders{}, nullptr};
    System::CriticalSection lock_;
    PrivateHeap heap_;                 // guarded by lock_
    std::vector<ChangeEvent> queue_;   // guarded by lock_
    System::SyncEvent posted_;         // auto-reset, set after each post and by StopNotifier
    System::SyncEvent stop_;           // manual-reset, set by StopNotifier
    volatile LONG stopFlag_ = 0;       // interlocked
};

}  // namespace QOR40Lib::Monitor
