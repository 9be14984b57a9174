/*
 * Tests DriveIndexHost against the scratch volumes T: and U: and a temporary data folder. Each
 * test drives a host through Open, RefreshAll and Close, then checks the result three ways: the
 * volume members, read under the volume lock; the main database, reopened with the engine once the
 * host is closed; and the files left in the data folder. ReadVolumeList walks the same __sysroot
 * record and volume list that CreateVolumeList writes and LoadVolumeList reads back.
 */
#include "CacheTestSupport.h"

#include "DbNodeCursor.h"
#include "Exception.h"
#include "ScanStatistics.h"

#include <gtest/gtest.h>

#include <map>

using namespace QOR40Lib;
using namespace QOR40Lib::Cache;
using namespace QOR40Lib::Cache::Testing;
using System::ObjectPtr;
using System::ScopedLock;

namespace {

// Counts RequestRefresh calls, so a test can check that discarding a volume index asks for exactly
// one refresh.
class CountingRequester : public RefreshRequester {
public:
    void RequestRefresh() override { ++requests; }
    int requests = 0;
};

// Takes the volume lock because the header's lock rules guard every volume member with it; 0 means
// never built, or reset.
LONGLONG LastIndex(IndexedVolume& v) {
    ScopedLock lock(v.lock);
    return FileTimeValue(v.lastIndexTime);
}

// False once OpenVolumeDatabase has dropped a missing or damaged file, or after a discard.
bool HasDatabase(IndexedVolume& v) {
    ScopedLock lock(v.lock);
    return static_cast<bool>(v.database);
}

class HostTest : public ::testing::Test {
protected:
    // Both volumes hold exactly one 10-byte file, so a rebuild of T: always lists t.txt alone,
    // which the vanishing-volume test compares against.
    void SetUp() override {
        EmptyFolder(kVolumeT);
        EmptyFolder(kVolumeU);
        MakeFile(L"T:\\t.txt", 10);
        MakeFile(L"U:\\u.txt", 10);
    }
};

// One volume record as stored: "in" as key, "lv" as its 100-ns FILETIME value, "x" with bit 0 set
// for an excluded volume.
struct VolumeRecord {
    std::wstring key;
    LONGLONG lastIndex;
    LONG flags;
};

// The volume list of a closed main database, read with the engine.
std::vector<VolumeRecord> ReadVolumeList(const std::wstring& dataFolder, std::wstring& rootId, bool& headEmpty) {
    // Opens qor40.db directly, so the host must be closed first or the two would share one file.
    ObjectPtr<DB::QORDb2> db = new DB::QORDb2();
    db->Open((dataFolder + L"\\qor40.db").c_str());
    ObjectPtr<DB::DbNodeCursor> c = new DB::DbNodeCursor(DB::DbAccessRead);
    c->Connect(db.Get());
    // The first node of the top-level list is the __sysroot record that Open either reads or
    // creates.
    EXPECT_TRUE(c->MoveNext());
    DB::DbSchema* root = c->Read();
    c->ReadString(*root->GetField(L"RootNodeId"), rootId);
    DWORD head = 0;
    DB::ReadFixed(*root->GetField(L"RootPtd"), DB::DbFieldType::Ptd, *c, &head, 4);
    EXPECT_FALSE(c->MoveNext()) << "one record in the top-level list";

    std::vector<VolumeRecord> records;
    // The head is the standalone node holding the empty volume record; the real volume records are
    // linked after it.
    c->Seek(head);
    std::wstring headKey;
    DB::DbSchema* schema = c->Read();
    EXPECT_EQ(schema->Description(), L"索引列表");
    EXPECT_EQ(schema->Id(), 2);
    c->ReadString(*schema->GetField(L"in"), headKey);
    // True only when the head's key is empty and Previous() is 0, matching the standalone head
    // that CreateVolumeList inserts.
    headEmpty = headKey.empty() && c->Previous() == 0;
    while (c->MoveNext()) {
        VolumeRecord r;
        schema = c->Read();
        c->ReadString(*schema->GetField(L"in"), r.key);
        FILETIME lv;
        DB::ReadFixed(*schema->GetField(L"lv"), DB::DbFieldType::FileTime, *c, &lv, 8);
        r.lastIndex = FileTimeValue(lv);
        DB::ReadFixed(*schema->GetField(L"x"), DB::DbFieldType::Int32, *c, &r.flags, 4);
        records.push_back(r);
    }
    c->Disconnect();
    db->Close();
    return records;
}

// On a fresh data folder, Open creates the list and EnumerateDrives adds one record per fixed
// drive, with lv 0 and x 0.
TEST_F(HostTest, NewMainDatabaseListsEveryFixedDriveByGuidKey) {
    QOR40Lib::Testing::TempDir data;
    {
        DriveIndexHost host(data.Path());
        host.Open(nullptr, nullptr);
        host.Close();
    }
    std::wstring rootId;
    bool headEmpty = false;
    const std::vector<VolumeRecord> records = ReadVolumeList(data.Path(), rootId, headEmpty);
    EXPECT_EQ(rootId, L"vil");
    EXPECT_TRUE(headEmpty);
    std::vector<std::wstring> keys;
    for (const VolumeRecord& r : records) {
        keys.push_back(r.key);
        EXPECT_EQ(r.lastIndex, 0);
        EXPECT_EQ(r.flags, 0);
        // Keys starting with '3' are the ones ResetIndexes(1) selects; every fixed drive here
        // should have one.
        ASSERT_EQ(r.key.size(), 33u);
        EXPECT_EQ(r.key[0], L'3');
    }
    // Wine numbers a drive's volume GUID after its letter.
    EXPECT_NE(std::find(keys.begin(), keys.end(), L"300000000000000000000000000000054"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), L"300000000000000000000000000000055"), keys.end());
}

// The test expects the altered byte to make Open fail with a DbException, so OpenMainDatabase
// falls back to Reset and the volume list starts empty. The drive enumeration then adds T: again
// with lv 0, and the next pass rebuilds it.
TEST_F(HostTest, DamagedMainDatabaseStartsOverAndEveryVolumeIsRebuilt) {
    TestHost host;
    host->RefreshAll();
    host.Close();
    const std::wstring mainPath = host.DataFolder() + L"\\qor40.db";
    std::vector<BYTE> bytes = FileBytes(mainPath);
    // The file must be longer than 64 KiB for offset 0x10000 to exist.
    ASSERT_GT(bytes.size(), 0x10000u);
    bytes[0x10000] ^= 0xFF;  // the checksum no longer matches
    // CREATE_ALWAYS truncates the file, then the whole copy is written back with the one flipped
    // byte.
    HANDLE h = CreateFileW(mainPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);

    host.Open();
    IndexedVolume* t = host.Volume(kVolumeT);
    ASSERT_NE(t, nullptr) << "added again by the drive enumeration";
    EXPECT_EQ(LastIndex(*t), 0);
    host->RefreshAll();
    EXPECT_NE(LastIndex(*t), 0);
    EXPECT_TRUE(HasDatabase(*t));
}

// The test expects TestHost to leave U: excluded, so only T: gets a database and an index time.
TEST_F(HostTest, RebuildStoresTheIndexTimeAndDisabledVolumesStayDisabled) {
    TestHost host;
    host->RefreshAll();
    IndexedVolume* t = host.Volume(kVolumeT);
    ASSERT_NE(t, nullptr);
    const LONGLONG built = LastIndex(*t);
    EXPECT_NE(built, 0);
    EXPECT_TRUE(HasDatabase(*t));
    EXPECT_FALSE(HasDatabase(*host.Volume(kVolumeU))) << "disabled volumes are not rebuilt";

    host.Close();
    std::wstring rootId;
    bool headEmpty;
    for (const VolumeRecord& r : ReadVolumeList(host.DataFolder(), rootId, headEmpty)) {
        if (r.key == L"300000000000000000000000000000054") {
            EXPECT_EQ(r.lastIndex, built);
            EXPECT_EQ(r.flags, 0);
        } else {
            EXPECT_EQ(r.flags, 1) << "excluded volumes keep x = 1";
        }
    }
    // Reopening reads lv and x back through LoadVolumeList, which sets the volume enabled only
    // when bit 0 of x is clear.
    host.Open();
    EXPECT_EQ(LastIndex(*host.Volume(kVolumeT)), built);
    EXPECT_FALSE(host.Volume(kVolumeU)->IsEnabled());
}

// A missing file opens as newly created, and a garbage file raises a DbException. In both cases
// OpenVolumeDatabase closes the handle, returns null and deletes the file. LoadVolumeList copies
// lv only when a database opened, so the time stays 0.
TEST_F(HostTest, MissingOrDamagedVolumeDatabaseIsForgottenWithoutLeavingAFile) {
    TestHost host;
    host->RefreshAll();
    const std::wstring path = host.DatabasePath(kVolumeT);
    for (const char* damage : {"missing", "damaged"}) {
        host.Close();
        if (std::string(damage) == "missing") {
            ASSERT_TRUE(DeleteFileW(path.c_str()));
        } else {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written;
            WriteFile(h, "not a database", 14, &written, nullptr);
            CloseHandle(h);
        }
        host.Open();
        IndexedVolume* t = host.Volume(kVolumeT);
        EXPECT_EQ(LastIndex(*t), 0) << damage;
        EXPECT_FALSE(HasDatabase(*t)) << damage;
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << damage;
    }
    host->RefreshAll();
    EXPECT_NE(LastIndex(*host.Volume(kVolumeT)), 0) << "rebuilt at the next pass";
}

TEST_F(HostTest, LeftOverTemporaryDatabasesAreRemovedWhenTheCacheOpens) {
    TestHost host;
    host.Close();
    const std::vector<std::wstring> leftOver = {L"qor1234.tmp", L"qorBEEF.tmp"};
    const std::vector<std::wstring> others = {L"notes.tmp", L"qor12345.tmp", L"qor1234.txt", L"qorxyzw.tmp"};
    for (const auto* names : {&leftOver, &others}) {
        for (const std::wstring& name : *names) MakeFile(host.DataFolder() + L"\\" + name, 70000);
    }
    host.Open();
    for (const std::wstring& name : leftOver) {
        EXPECT_EQ(GetFileAttributesW((host.DataFolder() + L"\\" + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << testing::PrintToString(name);
    }
    for (const std::wstring& name : others) {
        EXPECT_NE(GetFileAttributesW((host.DataFolder() + L"\\" + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << "not a rebuild's name: " << testing::PrintToString(name);
    }
}

// Takes T: away when the rebuild's due test starts its watcher, after the drives were matched.
class VanishingStarter : public WatcherStarter {
public:
    // Creates the VanishedVolume only once, so later watcher starts in the same pass do not
    // replace it.
    void StartWatcher(IndexedVolume&) override {
        if (!gone) gone = std::make_unique<VanishedVolume>(kVolumeT);
    }
    std::unique_ptr<VanishedVolume> gone;
};

TEST_F(HostTest, VolumeThatVanishesDuringItsRebuildKeepsItsOldIndexAndTime) {
    TestHost host;
    host->RefreshAll();
    IndexedVolume* t = host.Volume(kVolumeT);
    DB::QORDb2* db;
    // 864,000,000,000 is one day in 100-ns units (86,400 s times 10^7). Five days exceeds the
    // 4-day fixed-disk default, so T: becomes due again.
    const LONGLONG old = LastIndex(*t) - 5 * 864000000000LL;
    {
        ScopedLock lock(t->lock);
        db = t->database.Get();
        t->lastIndexTime = MakeFileTime(old);  // due again
    }
    VanishingStarter starter;
    host->SetWatcherStarter(&starter);
    host->RefreshAll();
    ASSERT_NE(starter.gone, nullptr) << "the rebuild ran";
    // Brings T: back before the checks, which read its old index.
    starter.gone.reset();

    ScopedLock lock(t->lock);
    EXPECT_EQ(t->database.Get(), db) << "the old index stays";
    EXPECT_EQ(FileTimeValue(t->lastIndexTime), old) << "and so does its time";
    EXPECT_EQ(ReadFolder(*db, 0).files, std::vector<std::wstring>{L"t.txt"});
    EXPECT_TRUE(FilesMatching(host.DataFolder(), L"qor*.tmp").empty()) << "the new index is deleted";
}

// ResetIndexes skips a volume when (key starts with '3') != (kind == 1). T:'s key starts with '3',
// so kind 2 gives true != false and T: is skipped; kind 1 gives true == true and T: is reset.
TEST_F(HostTest, ResetIndexesTouchesOnlyTheVolumesOfItsKind) {
    TestHost host;
    host->RefreshAll();
    IndexedVolume* t = host.Volume(kVolumeT);
    const LONGLONG built = LastIndex(*t);
    host->ResetIndexes(2);
    EXPECT_EQ(LastIndex(*t), built) << "kind 2 leaves fixed disks alone";
    host->ResetIndexes(1);
    EXPECT_EQ(LastIndex(*t), 0);
    // Reopening shows that the zero reached the main database, not only the in-memory time.
    host.Reopen();
    EXPECT_EQ(LastIndex(*host.Volume(kVolumeT)), 0) << "stored as lv = 0";
    EXPECT_TRUE(HasDatabase(*host.Volume(kVolumeT))) << "the index itself stays until rebuilt";
}

// Enumerates like a search thread. The cursor is disconnected and the holder released before each
// following NextVolume call.
std::vector<std::wstring> SearchableRoots(DriveIndexHost& host) {
    std::vector<std::wstring> roots;
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    VolumeLockHolder holder;
    std::wstring root;
    host.BeginEnumVolumes();
    while (host.NextVolume(*cursor, root, holder)) {
        roots.push_back(root);
        EXPECT_NE(cursor->Position(), 0u) << "stands on the root folder's node";
        cursor->Disconnect();
        holder.Release();
    }
    return roots;
}

TEST_F(HostTest, NextVolumeSkipsExcludedAbsentAndUnindexedVolumes) {
    TestHost host({kVolumeT, kVolumeU});
    host->RefreshAll();
    EXPECT_EQ(SearchableRoots(*host), (std::vector<std::wstring>{L"T:\\", L"U:\\"}));

    IndexedVolume* u = host.Volume(kVolumeU);
    u->SetEnabled(false);
    EXPECT_EQ(SearchableRoots(*host), (std::vector<std::wstring>{L"T:\\"}));
    u->SetEnabled(true);

    IndexedVolume* t = host.Volume(kVolumeT);
    {
        ScopedLock lock(t->lock);
        t->type = VolumeNotPresent;
    }
    EXPECT_EQ(SearchableRoots(*host), (std::vector<std::wstring>{L"U:\\"}));
    // Restores T:'s type from the real drives after it was marked not present.
    host->EnumerateDrives();

    CountingRequester requester;
    host->SetRefreshRequester(&requester);
    DB::QORDb2* db;
    {
        ScopedLock lock(u->lock);
        db = u->database.Get();
    }
    const std::wstring uPath = host.DatabasePath(kVolumeU);
    // The test expects the discard to delete U:'s file, zero its time, request one refresh and
    // hide it from searches.
    host->DiscardVolumeIndex(db);
    EXPECT_EQ(requester.requests, 1);
    EXPECT_EQ(LastIndex(*u), 0);
    EXPECT_EQ(GetFileAttributesW(uPath.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(SearchableRoots(*host), (std::vector<std::wstring>{L"T:\\"}));
}

// Setting rootPath to Q: simulates a stale drive letter. Volumes are matched by GUID key, so the
// pass only corrects the letter; an unchanged lastItems shows that no walk ran.
TEST_F(HostTest, DriveLetterChangeKeepsKeyIndexAndTime) {
    TestHost host;
    host->RefreshAll();
    IndexedVolume* t = host.Volume(kVolumeT);
    std::wstring key;
    DB::QORDb2* db;
    {
        ScopedLock lock(t->lock);
        key = t->key;
        db = t->database.Get();
        wcscpy(t->rootPath, L"Q:\\");  // as if the volume had been Q: at the last enumeration
    }
    const LONGLONG built = LastIndex(*t);
    const LONG itemsBefore = ScanStatistics::Process().lastItems;
    host->RefreshAll();
    ScopedLock lock(t->lock);
    EXPECT_STREQ(t->rootPath, L"T:\\");
    EXPECT_EQ(t->key, key);
    EXPECT_EQ(t->database.Get(), db) << "not rebuilt for the new letter";
    EXPECT_EQ(FileTimeValue(t->lastIndexTime), built);
    EXPECT_EQ(ScanStatistics::Process().lastItems, itemsBefore);
}

// Everything in the data folder, by name.
std::map<std::wstring, std::vector<BYTE>> DataFiles(const std::wstring& folder) {
    std::map<std::wstring, std::vector<BYTE>> files;
    for (const std::wstring& name : FilesMatching(folder, L"*")) {
        if (name != L"." && name != L"..") files[name] = FileBytes(folder + L"\\" + name);
    }
    return files;
}

// After one full build, two passes with nothing due must leave every data file byte-identical and
// every statistic as it was, with no items scanned.
TEST_F(HostTest, PassesWithNothingDueChangeNoFileAndNoStatistics) {
    TestHost host;
    host->RefreshAll();
    host.Close();
    const auto before = DataFiles(host.DataFolder());
    ScanStatistics& stats = ScanStatistics::Process();
    const LONG items = stats.lastItems, elapsed = stats.lastElapsed;
    const ULONGLONG kb = stats.LastKb();
    EXPECT_EQ(items, 2) << "the volume walk and the one file";

    host.Open();
    host->RefreshAll();
    host->RefreshAll();
    host.Close();
    EXPECT_EQ(DataFiles(host.DataFolder()), before);
    EXPECT_EQ(stats.lastItems, items);
    EXPECT_EQ(stats.LastKb(), kb);
    EXPECT_EQ(stats.lastElapsed, elapsed);
    EXPECT_EQ(stats.itemsScanned, 0);
}

}  // namespace
