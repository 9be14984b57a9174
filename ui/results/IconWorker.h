// The icon worker: one thread that resolves the shell icons of visible list rows in the
// background, so that no shell call that may touch a disk or a network ever runs on the
// window's thread.
//
// How a list uses it (all three lists; list ids 202 results, 203 search monitor, 204
// favourites), on the main thread:
//   1. Every refill, re-sort or other change that moves rows: BumpGeneration(list). Answers
//      of older generations are then skipped by the worker and dropped by the window.
//   2. Painting a row whose icon is not known: show the placeholder and Enqueue a request with
//      the row, Generation(list) and its own copy of what the lookup needs: the extension
//      (per-extension kind, for ordinary files: upper-cased, without the dot) or the full path
//      (per-item kind, for folders and ".EXE", ".LNK" and ".ICO" files).
//   3. UM_ICONREADY arrives (lParam = const IconResult*, valid while it is handled). A
//      per-extension answer goes into the extension cache whatever the generation (it does not
//      depend on rows); a per-item answer is dropped if Generation(list) moved on, else stored
//      with the row's item (a negative index means the placeholder stays); the row is redrawn.
//      An index of kIconRowSkipped says the request was skipped (its row had left the visible
//      page, or its generation was old): the list forgets that it asked, so the row asks again
//      when it is painted.
//
// The worker: waits for its event or for messages (a single-threaded COM apartment); on the
// event it swaps out both queues under the queue lock, handles every per-extension request,
// then, unless stopped, every per-item request. A request is skipped when its list's
// generation changed or its row is no longer on the list's visible page (IconSink). The
// worker never reads a list's items: each request carries its own copy, made when queued.
//
// Threads: Enqueue, BumpGeneration and Generation on any thread (the main thread in the
// program); the sink is called on the worker thread. Lifecycle: constructed with the program's
// subsystems (the window may queue requests from its creation on), given its sink, Create()d
// suspended and Resume()d by the start-up after the search thread; Stop() then
// WaitForExitServingMessages at shutdown (the sink sends to the window).
#pragma once

#include "Sync.h"
#include "Thread.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace QOR40Lib::Ui {

enum IconListId : int {
    kIconListResults = 202,
    kIconListMonitor = 203,
    kIconListFavourites = 204,
};

enum class IconRequestKind : uint8_t {
    Extension = 1,  // subject: the extension, upper-cased, without the dot ("TXT")
    Item = 2,       // subject: the item's full path
};

struct IconRequest {
    int list = 0;
    int row = 0;
    DWORD generation = 0;
    IconRequestKind kind = IconRequestKind::Extension;
    std::wstring subject;
};

// The system small-icon index of a request, sent back to the window with UM_ICONREADY.
struct IconResult {
    int list = 0;
    int row = 0;
    int icon = -1;  // -1: the lookup failed; kIconRowSkipped: not looked up
    DWORD generation = 0;
    IconRequestKind kind = IconRequestKind::Extension;
    std::wstring subject;
};

inline constexpr int kIconRowSkipped = -2;

// Where the worker reads the visible pages and delivers its answers; a thin adapter implements
// it for the window (WindowIconSink). Called on the worker thread.
class IconSink {
public:
    struct VisiblePage {
        int top = 0;
        int perPage = 0;
        int count = 0;
        bool Holds(int row) const { return row >= top && row < top + perPage && row < count && row >= 0; }
    };
    // The list's visible rows now; false when the list cannot be asked (it is gone).
    virtual bool GetVisiblePage(int list, VisiblePage& page) = 0;
    // Hands one answer to the window; returns when the window has handled it.
    virtual void IconReady(const IconResult& result) = 0;

protected:
    ~IconSink() = default;
};

// The lookups themselves; the shell's by default, a test's own in tests and benchmarks.
class IconResolver {
public:
    virtual int ExtensionIcon(const std::wstring& extension) = 0;
    virtual int ItemIcon(const std::wstring& path) = 0;

protected:
    ~IconResolver() = default;
};

// The shell's lookups (on a thread that joined a COM apartment): SHGetFileInfoW on the
// extension with normal attributes; for an item, its folder's IShellIcon, failing that
// SHGetFileInfoW on its identifier list. -1 when the shell has no answer.
IconResolver& ShellIconResolver();

// What the lists need of the worker: queueing and the generations.
class IconRequests {
public:
    // Appends the request to the queue of its kind and wakes the worker.
    virtual void Enqueue(IconRequest request) = 0;
    // The list's generation now, and a new one (returned) after its rows moved.
    virtual DWORD Generation(int list) const = 0;
    virtual DWORD BumpGeneration(int list) = 0;

protected:
    ~IconRequests() = default;
};

class IconWorker : public IconRequests, public System::Thread {
public:
    // resolver may be null for the shell's; it must outlive the worker.
    explicit IconWorker(IconResolver* resolver = nullptr);
    ~IconWorker() override;

    // The sink is given once, before the thread is resumed (requests may be queued before);
    // it must outlive the thread.
    void SetSink(IconSink& sink) { sink_ = &sink; }

    void Enqueue(IconRequest request) override;
    DWORD Generation(int list) const override;
    DWORD BumpGeneration(int list) override;

    // Asks the thread to end (it ends at its next wake-up, after the request in hand). Never
    // throws.
    void Stop();

    // Requests handled and skipped so far, for tests and benchmarks.
    LONG Resolved() const { return resolved_.load(); }
    LONG Skipped() const { return skipped_.load(); }

private:
    DWORD Run() override;
    void HandleBatch();
    bool Wanted(const IconRequest& request, IconSink::VisiblePage* pages, DWORD* pageTimes);
    static int Slot(int list);

    IconSink* sink_ = nullptr;
    IconResolver& resolver_;
    System::SyncEvent wake_;
    System::CriticalSection queueLock_;
    std::vector<IconRequest> extensionQueue_;  // guarded by queueLock_
    std::vector<IconRequest> itemQueue_;       // guarded by queueLock_
    std::atomic<DWORD> generations_[3] = {};
    std::atomic<LONG> stop_{0};
    std::atomic<LONG> resolved_{0};
    std::atomic<LONG> skipped_{0};
};

// The adapter of the program's window: reads the lists' visible pages and sends UM_ICONREADY
// to the main window. The windows must outlive the worker's thread.
class WindowIconSink : public IconSink {
public:
    WindowIconSink(HWND main, HWND results, HWND monitor, HWND favourites);
    bool GetVisiblePage(int list, VisiblePage& page) override;
    void IconReady(const IconResult& result) override;

private:
    HWND main_;
    HWND lists_[3];
};

}  // namespace QOR40Lib::Ui
