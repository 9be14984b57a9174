/*
 * Runs the icon worker thread, the shell's icon lookups and the window adapter that the worker
 * reports through. Enqueue puts each request on one of two queues, guarded by queueLock_, and
 * signals the auto-reset event. Run wakes on that event and calls HandleBatch, which swaps both
 * queues out and checks each request with Wanted against the list's generation and visible page.
 * It then resolves the request or marks it skipped, and hands every result to the sink. The
 * generations and the stop flag are atomics shared between the lists' thread and the worker.
 */
#include "IconWorker.h"

#include "PrivateMessages.h"

#include "Exception.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include <utility>

namespace QOR40Lib::Ui {

namespace {

// A visible page read longer ago than this is read again before the next request is judged.
constexpr DWORD kPageFreshMs = 50;
// The longest wait, in milliseconds, of each message the sink sends to a list or to the main
// window.
constexpr UINT kSendTimeoutMs = 5000;

// Holds one COM interface pointer and releases it when it goes; Out hands its address to the call
// that fills it. Copying is deleted so the release happens once.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_) p_->Release();
    }
    T** Out() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Holds the absolute identifier list from SHParseDisplayName and frees it with CoTaskMemFree.
class ItemIdList {
public:
    ItemIdList() = default;
    ItemIdList(const ItemIdList&) = delete;
    ItemIdList& operator=(const ItemIdList&) = delete;
    ~ItemIdList() { CoTaskMemFree(pidl_); }
    PIDLIST_ABSOLUTE* Out() { return &pidl_; }
    PIDLIST_ABSOLUTE Get() const { return pidl_; }

private:
    PIDLIST_ABSOLUTE pidl_ = nullptr;
};

class ShellResolver : public IconResolver {
public:
    // SHGFI_USEFILEATTRIBUTES makes the shell answer from the file type alone, with no file on
    // disk: "TXT" is asked about as ".TXT". A zero return from SHGetFileInfoW means no answer,
    // given as -1.
    int ExtensionIcon(const std::wstring& extension) override {
        const std::wstring name = L"." + extension;
        SHFILEINFOW info{};
        if (!SHGetFileInfoW(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                            SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON)) {
            return -1;
        }
        return info.iIcon;
    }

    int ItemIcon(const std::wstring& path) override {
        ItemIdList pidl;
        // A failed parse, or a parse that yields no list, has nothing to look up.
        if (FAILED(SHParseDisplayName(path.c_str(), nullptr, pidl.Out(), 0, nullptr)) || !pidl.Get()) return -1;
        ComRef<IShellFolder> folder;
        PCUITEMID_CHILD child = nullptr;
        // The parent folder's IShellIcon is tried first. Only S_OK from GetIconOf is taken; any
        // other result falls through to SHGetFileInfoW.
        if (SUCCEEDED(SHBindToParent(pidl.Get(), IID_IShellFolder, reinterpret_cast<void**>(folder.Out()), &child)) &&
            folder) {
            ComRef<IShellIcon> shellIcon;
            int index = -1;
            if (SUCCEEDED(folder->QueryInterface(IID_IShellIcon, reinterpret_cast<void**>(shellIcon.Out()))) &&
                shellIcon && shellIcon->GetIconOf(child, GIL_FORSHELL, &index) == S_OK) {
                return index;
            }
        }
        SHFILEINFOW info{};
        // With SHGFI_PIDL, the identifier list is passed in place of the path.
        if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl.Get()), 0, &info, sizeof(info),
                            SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON)) {
            return -1;
        }
        return info.iIcon;
    }
};

}  // namespace

// A function-local static, built on first use and shared by every worker that is given no resolver
// of its own.
IconResolver& ShellIconResolver() {
    static ShellResolver resolver;
    return resolver;
}

IconWorker::IconWorker(IconResolver* resolver) : resolver_(resolver ? *resolver : ShellIconResolver()) {
    // Auto-reset: several Enqueue calls made before the worker wakes end in one wake-up. Nothing
    // is lost, because HandleBatch takes the whole of both queues.
    wake_.CreateAutoEvent(nullptr, false);
}

IconWorker::~IconWorker() = default;

// Maps the list ids to the index used by generations_, the pages and their read times: 202 to 0,
// 203 to 1, 204 to 2. Any other id shares slot 0 with the results list.
int IconWorker::Slot(int list) {
    switch (list) {
    case kIconListMonitor: return 1;
    case kIconListFavourites: return 2;
    default: return 0;
    }
}

void IconWorker::Enqueue(IconRequest request) {
    {
        System::ScopedLock lock(queueLock_);
        (request.kind == IconRequestKind::Extension ? extensionQueue_ : itemQueue_).push_back(std::move(request));
    }
    // The event is signalled after the lock is released, so the woken worker does not wait on the
    // lock it needs.
    wake_.SignalEvent();
}

DWORD IconWorker::Generation(int list) const { return generations_[Slot(list)].load(); }

// fetch_add returns the old value, so the result is the new generation: from 0, the call returns 1
// and Generation then reads 1.
DWORD IconWorker::BumpGeneration(int list) { return generations_[Slot(list)].fetch_add(1) + 1; }

void IconWorker::Stop() {
    // The flag is set before the event, so the woken thread sees it at its check after the wait.
    stop_.store(1);
    SetEvent(wake_.Handle());
}

DWORD IconWorker::Run() {
    MSG msg;
    // The thread's message queue exists before anyone may send to it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // A failure is raised, caught and logged. The thread then ends without serving requests, so
    // the rows keep their placeholders.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) {
        try {
            QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(hr), L"CoInitializeEx failed"));
        } catch (const System::RootExceptionPtr&) {
            // Logged by its raise; the lists keep their placeholders.
            return 1;
        }
    }
    HANDLE wake = wake_.Handle();
    // Without a sink the loop never starts, and the thread uninitializes COM and returns 0.
    while (!stop_.load() && sink_) {
        // A thread in a single-threaded apartment must keep dispatching its messages while it
        // waits. WAIT_OBJECT_0 is the event, WAIT_OBJECT_0 + 1 is input in the queue, and any
        // other result ends the loop.
        const DWORD r = MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT);
        // A wake-up caused by Stop must not start a batch.
        if (stop_.load()) break;
        if (r == WAIT_OBJECT_0) {
            HandleBatch();
        } else if (r == WAIT_OBJECT_0 + 1) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else {
            break;
        }
    }
    CoUninitialize();
    return 0;
}

// The generation is checked first, so requests of a re-sorted or refilled list are skipped without
// asking the window anything. Each slot's page is reused for kPageFreshMs. A page read at tick
// 1000 serves a request at tick 1030; one at tick 1051 reads it again. Unsigned subtraction keeps
// this right when the tick count wraps. A failed read caches nothing, so the next request asks
// again.
bool IconWorker::Wanted(const IconRequest& request, IconSink::VisiblePage* pages, DWORD* pageTimes) {
    if (request.generation != Generation(request.list)) return false;
    const int slot = Slot(request.list);
    const DWORD now = GetTickCount();
    if (pageTimes[slot] == 0 || now - pageTimes[slot] > kPageFreshMs) {
        if (!sink_->GetVisiblePage(request.list, pages[slot])) return false;
        // A time of 0 marks a page as never read, so a read at tick 0 is stored as 1.
        pageTimes[slot] = now ? now : 1;
    }
    return pages[slot].Holds(request.row);
}

void IconWorker::HandleBatch() {
    std::vector<IconRequest> extensions;
    std::vector<IconRequest> items;
    {
        System::ScopedLock lock(queueLock_);
        // Both queues are swapped out under the lock, so Enqueue is never held up by shell calls
        // that may be slow.
        extensions.swap(extensionQueue_);
        items.swap(itemQueue_);
    }
    IconSink::VisiblePage pages[3];
    DWORD pageTimes[3] = {};
    // Every per-extension request goes first; items follow in queued order.
    for (std::vector<IconRequest>* queue : {&extensions, &items}) {
        for (IconRequest& request : *queue) {
            // Once stopped, the remaining requests of the batch get no answer.
            if (stop_.load()) return;
            IconResult result;
            result.list = request.list;
            result.row = request.row;
            result.generation = request.generation;
            result.kind = request.kind;
            if (!Wanted(request, pages, pageTimes)) {
                // Told all the same: the list forgets that it asked, and asks again when the
                // row is painted.
                skipped_.fetch_add(1);
                result.icon = kIconRowSkipped;
            } else {
                result.icon = request.kind == IconRequestKind::Extension ? resolver_.ExtensionIcon(request.subject)
                                                                         : resolver_.ItemIcon(request.subject);
                resolved_.fetch_add(1);
            }
            // The subject is moved only after the lookup, which still read it.
            result.subject = std::move(request.subject);
            sink_->IconReady(result);
        }
    }
}

WindowIconSink::WindowIconSink(HWND main, HWND results, HWND monitor, HWND favourites)
    : main_(main), lists_{results, monitor, favourites} {}

// The same mapping as Slot picks the list control.
bool WindowIconSink::GetVisiblePage(int list, VisiblePage& page) {
    const HWND hwnd = lists_[list == kIconListMonitor ? 1 : list == kIconListFavourites ? 2 : 0];
    DWORD_PTR top = 0, perPage = 0, count = 0;
    // Sent with a time-out: a window that is gone or hung answers nothing, and the request is skipped.
    if (!SendMessageTimeoutW(hwnd, LVM_GETTOPINDEX, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &top) ||
        !SendMessageTimeoutW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &perPage) ||
        !SendMessageTimeoutW(hwnd, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &count)) {
        return false;
    }
    // For example, top 40 with 20 rows per page gives perPage 21, so Holds accepts rows 40 to 60
    // that are below the item count.
    page.top = static_cast<int>(top);
    // A partly visible last row counts as visible.
    page.perPage = static_cast<int>(perPage) + 1;
    page.count = static_cast<int>(count);
    return true;
}

void WindowIconSink::IconReady(const IconResult& result) {
    DWORD_PTR answer = 0;
    // The result's address travels in lParam. The call returns once the window has handled it or
    // the time-out has passed, and its answer is not used.
    SendMessageTimeoutW(main_, UM_ICONREADY, 0, reinterpret_cast<LPARAM>(&result), SMTO_NORMAL, kSendTimeoutMs,
                        &answer);
}

}  // namespace QOR40Lib::Ui
