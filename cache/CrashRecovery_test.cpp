// A process that ends abruptly (a crash, a forced log-off, a kill) right after a rebuild or a
// drive choice: the next start opens the cache with the user's exclusions and index times and
// rebuilds nothing.
#include "CacheTestSupport.h"
#include "DriveChoice.h"

#include "TestChildProcess.h"
#include "UpperCase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace QOR40Lib::Cache::Testing {

namespace {

using System::ScopedLock;

constexpr int kChildFailed = 3;

// Child: rebuilds T: (the only enabled volume) and ends without closing anything.
void Rebuild(DriveIndexHost& host) { host.RefreshAll(); }

// Child: excludes U: with the drive choice and ends without closing anything.
void ExcludeU(DriveIndexHost& host) { ApplyDriveChoice(host, L"T"); }

struct CrashCase {
    const char* name;
    const wchar_t* mode;
    void (*work)(DriveIndexHost&);
    // Enabled, and rebuilt when built is set, by a process that closes the cache properly.
    std::vector<std::wstring> enabledBefore;
    bool built;
    std::vector<std::wstring> enabledAfter;
};

const CrashCase kCrashCases[] = {
    {"AfterARebuild", L"rebuild", Rebuild, {kVolumeT}, false, {kVolumeT}},
    {"AfterADriveChoice", L"exclude-u", ExcludeU, {kVolumeT, kVolumeU}, true, {kVolumeT}},
};

struct VolumeState {
    std::wstring root;
    bool enabled;
    LONGLONG lastIndex;
    DB::QORDb2* database;

    bool operator==(const VolumeState&) const = default;
};

std::vector<VolumeState> States(DriveIndexHost& host) {
    std::vector<VolumeState> states;
    std::vector<IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        ScopedLock lock(v->lock);
        if (v->type != VolumeFixed) continue;
        states.push_back({v->rootPath, v->IsEnabled(), FileTimeValue(v->lastIndexTime), v->database.Get()});
    }
    return states;
}

class CrashRecoveryTest : public ::testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override {
        EmptyFolder(kVolumeT);
        EmptyFolder(kVolumeU);
        MakeFile(L"T:\\t.txt", 10);
        MakeFile(L"U:\\u.txt", 10);
    }
};

TEST_P(CrashRecoveryTest, NextStartKeepsTheChoicesAndRebuildsNothing) {
    const CrashCase& c = GetParam();
    TestHost host(c.enabledBefore);
    LONGLONG builtBefore = 0;
    if (c.built) {
        host->RefreshAll();
        ScopedLock lock(host.Volume(kVolumeT)->lock);
        builtBefore = FileTimeValue(host.Volume(kVolumeT)->lastIndexTime);
    }
    host.Close();

    ASSERT_EQ(QOR40Lib::Testing::RunSelfAsChild(std::wstring(c.mode) + L" " +
                                                QOR40Lib::Testing::QuotedArgument(host.DataFolder())),
              0u);

    DriveIndexHost fresh(host.DataFolder());
    fresh.Open(nullptr, nullptr);
    const std::vector<VolumeState> opened = States(fresh);
    ASSERT_FALSE(opened.empty());
    for (const VolumeState& v : opened) {
        const bool expected = std::find(c.enabledAfter.begin(), c.enabledAfter.end(), v.root) != c.enabledAfter.end();
        EXPECT_EQ(v.enabled, expected) << testing::PrintToString(v.root);
        if (v.root == kVolumeT) {
            EXPECT_NE(v.lastIndex, 0) << "the index time survives";
            EXPECT_NE(v.database, nullptr) << "the index survives";
            if (c.built) {
                EXPECT_EQ(v.lastIndex, builtBefore);
            }
        }
    }
    fresh.RefreshAll();
    EXPECT_EQ(States(fresh), opened) << "nothing is rebuilt";
    fresh.Close();
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashRecoveryTest, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& p) { return std::string(p.param.name); });

}  // namespace

// Opens the cache of the data folder, does the mode's work and ends at once: no close, no
// flush, as a crash would.
int RunChildMode(const std::vector<std::wstring>& args) {
    if (args.size() != 2) return kChildFailed;
    const auto c = std::find_if(std::begin(kCrashCases), std::end(kCrashCases),
                                [&](const CrashCase& k) { return args[0] == k.mode; });
    if (c == std::end(kCrashCases)) return kChildFailed;
    try {
        System::UpperCaseTable::Build();
        DriveIndexHost host(args[1]);
        host.Open(nullptr, nullptr);
        c->work(host);
        // Here, with the host and its databases still open: their destructors would flush.
        TerminateProcess(GetCurrentProcess(), 0);
    } catch (const System::RootExceptionPtr&) {
    }
    return kChildFailed;
}

}  // namespace QOR40Lib::Cache::Testing
