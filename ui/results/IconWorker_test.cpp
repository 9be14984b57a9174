/*
 * Runs the worker against a fixed resolver and a sink that records answers. The first test checks
 * ordering, the three ways a request is skipped, the request's own copy of its path, and the
 * counters. The second checks that a stopped worker with queued work still ends.
 */
#include "IconWorker.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace QOR40Lib::Ui {
namespace {

// Only "TXT" has an extension icon (7). An item's icon is the length of its path, so the test can
// tell which path string was looked up.
class FixedResolver : public IconResolver {
public:
    int ExtensionIcon(const std::wstring& extension) override { return extension == L"TXT" ? 7 : -1; }
    int ItemIcon(const std::wstring& path) override { return static_cast<int>(path.size()); }
};

// Rows 10 to 14 of the results list are on its page; the other lists show nothing.
class RecordingSink : public IconSink {
public:
    // Only the results list answers, with rows 10 to 14 visible (top 10, 5 per page, 100 items).
    // The other lists report that they cannot be asked.
    bool GetVisiblePage(int list, VisiblePage& page) override {
        if (list != kIconListResults) return false;
        page = VisiblePage{10, 5, 100};
        return true;
    }
    // Called on the worker thread while the test thread reads the results, hence the lock.
    void IconReady(const IconResult& result) override {
        std::lock_guard<std::mutex> lock(lock_);
        results_.push_back(result);
    }
    std::vector<IconResult> Results() {
        std::lock_guard<std::mutex> lock(lock_);
        return results_;
    }

private:
    std::mutex lock_;
    std::vector<IconResult> results_;
};

TEST(IconWorker, ResolvesVisibleRowsOfTheCurrentGenerationExtensionsFirst) {
    FixedResolver resolver;
    RecordingSink sink;
    IconWorker worker(&resolver);
    worker.SetSink(sink);
    const DWORD old = worker.Generation(kIconListResults);
    const DWORD current = worker.BumpGeneration(kIconListResults);
    ASSERT_NE(old, current);
    std::wstring path = L"C:\\a\\tool.exe";
    // All five requests are queued before the thread exists. The event stays signalled, so the
    // first wake-up handles them as one batch.
    worker.Enqueue(IconRequest{kIconListResults, 12, current, IconRequestKind::Item, path});
    // The request holds its own copy: the answer must be 13, the length of "C:\a\tool.exe", not
    // the length of this new text.
    path.assign(L"changed after queueing");
    worker.Enqueue(IconRequest{kIconListResults, 11, current, IconRequestKind::Extension, L"TXT"});
    worker.Enqueue(IconRequest{kIconListResults, 50, current, IconRequestKind::Item, L"C:\\far.exe"});
    // Row 13 is on the page, but old is the generation from before the bump, so the request is
    // skipped.
    worker.Enqueue(IconRequest{kIconListResults, 13, old, IconRequestKind::Extension, L"DOC"});
    worker.Enqueue(IconRequest{kIconListMonitor, 0, worker.Generation(kIconListMonitor), IconRequestKind::Extension,
                               L"MP3"});
    worker.Create();
    worker.Resume();
    ASSERT_TRUE(Ui::Test::WaitFor([&] { return sink.Results().size() == 5; }));
    worker.Stop();
    ASSERT_TRUE(worker.WaitForExit(Ui::Test::kPatienceMs));

    struct Expected {
        int list;
        int row;
        IconRequestKind kind;
        int icon;
    };
    // The extension queue comes first, in queued order (11, 13, 0), and then the items (12, 50).
    // Only rows 11 and 12 are looked up: 2 resolved and 3 skipped.
    const Expected expected[] = {
        {kIconListResults, 11, IconRequestKind::Extension, 7},
        {kIconListResults, 13, IconRequestKind::Extension, kIconRowSkipped},  // an old generation
        {kIconListMonitor, 0, IconRequestKind::Extension, kIconRowSkipped},   // that list answers nothing
        {kIconListResults, 12, IconRequestKind::Item, 13},                    // its own copy of the path
        {kIconListResults, 50, IconRequestKind::Item, kIconRowSkipped},       // off the page
    };
    const std::vector<IconResult> results = sink.Results();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(expected[i].list, results[i].list) << i;
        EXPECT_EQ(expected[i].row, results[i].row) << i;
        EXPECT_EQ(expected[i].kind, results[i].kind) << i;
        EXPECT_EQ(expected[i].icon, results[i].icon) << i;
    }
    EXPECT_EQ(2, worker.Resolved());
    EXPECT_EQ(3, worker.Skipped());
}

TEST(IconWorker, EndsWhenStoppedWithRequestsLeft) {
    FixedResolver resolver;
    RecordingSink sink;
    IconWorker worker(&resolver);
    worker.SetSink(sink);
    worker.Create();
    worker.Resume();
    // Stop comes before any request, so the thread may end at its first loop check or at its first
    // wake-up. Either way, the 1000 requests queued afterwards must not keep it running.
    worker.Stop();
    for (int i = 0; i < 1000; ++i) {
        worker.Enqueue(IconRequest{kIconListResults, 10, worker.Generation(kIconListResults), IconRequestKind::Item,
                                   L"C:\\x.exe"});
    }
    EXPECT_TRUE(worker.WaitForExit(Ui::Test::kPatienceMs));
}

}  // namespace
}  // namespace QOR40Lib::Ui
