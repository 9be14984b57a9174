#include "SearchOnce.h"

#include "SearchStart.h"
#include "SearchThread.h"

#include "Exception.h"
#include "Sync.h"

namespace QOR40Lib::Search {

namespace {

// Keeps the delivered set and wakes the waiting thread.
class WaitingSink : public ResultSink {
public:
    WaitingSink() { delivered_.CreateManualEvent(nullptr, false); }
    void DeliverResults(std::unique_ptr<ResultSet> set) override {
        set_ = std::move(set);
        delivered_.SignalEvent();
    }
    HANDLE Delivered() const { return delivered_.Handle(); }
    std::unique_ptr<ResultSet> Take() { return std::move(set_); }

private:
    System::SyncEvent delivered_;
    std::unique_ptr<ResultSet> set_;
};

}  // namespace

std::unique_ptr<ResultSet> RunSearchOnce(Cache::CacheReader& reader, UserData::BlockedFolders& blocked,
                                         const ClassFolders& folders, const SearchPlan& plan, HANDLE stop) {
    WaitingSink sink;
    SearchThread thread(reader, blocked, folders, sink);
    thread.Create();
    thread.Resume();
    PreparedSearch prepared(plan.mode, plan.text, plan.sort);
    prepared.SetPinyinInitials(plan.pinyin);
    thread.StartSearch(prepared.Request(1));
    HANDLE waits[2] = {sink.Delivered(), stop};
    const DWORD count = stop ? 2 : 1;
    const DWORD which = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    const DWORD waitError = GetLastError();
    thread.StopSearchThread();
    thread.WaitForExit(INFINITE);
    if (which == WAIT_FAILED) {
        SetLastError(waitError);
        QOR_RAISE_LAST_ERROR(System::ModuleSearchThread, L"WaitForMultipleObjects failed.");
    }
    if (which != WAIT_OBJECT_0) return nullptr;
    return sink.Take();
}

}  // namespace QOR40Lib::Search
