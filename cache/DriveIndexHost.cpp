#include "DriveIndexHost.h"

#include "IndexMoment.h"

#include "DbException.h"
#include "Exception.h"
#include "Handle.h"
#include "UpperCase.h"

#include <cwchar>
#include <cwctype>

#include <utility>

namespace QOR40Lib::Cache {

using DB::DbException;
using DB::DbFieldType;
using DB::DbNodeCursor;
using DB::DbSchema;
using DB::QORDb2;
using System::Exception;
using System::ObjectPtr;
using System::RootExceptionPtr;
using System::ScopedLock;

namespace {

constexpr const wchar_t* kVolumeSchemaName = L"索引列表";
constexpr const wchar_t* kVolumeListId = L"vil";
constexpr DWORD kVolumeKeyMaxLength = 128;
// The failure to open the main database reports the line of the original cache code.
constexpr int kMainDatabaseErrorLine = 190;

bool IsDbException(const RootExceptionPtr& e) { return dynamic_cast<DbException*>(e.GetException()) != nullptr; }

// "qor" + 4 hex digits + ".tmp": the only names the rebuild gives its temporary databases.
bool IsTemporaryDatabaseName(const wchar_t* name) {
    if (wcslen(name) != 11 || _wcsnicmp(name, L"qor", 3) != 0 || _wcsicmp(name + 7, L".tmp") != 0) return false;
    for (int i = 3; i < 7; ++i) {
        if (!iswxdigit(name[i])) return false;
    }
    return true;
}

// Closes a database on a close path: failures were logged when raised and are not repeated.
void CloseQuietly(QORDb2& database) {
    try {
        database.Close();
    } catch (const RootExceptionPtr&) {
    }
}

}  // namespace

DriveIndexHost::DriveIndexHost(std::wstring dataFolder) : dataFolder_(std::move(dataFolder)) {
    GetLocalTime(&preferredTime_);
    preferredTime_.wHour = kDefaultPreferredHour;
    preferredTime_.wMinute = 0;
}

DriveIndexHost::~DriveIndexHost() = default;

bool DriveIndexHost::KeysEqual(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

void DriveIndexHost::Open(HANDLE changesPending, HANDLE stop) {
    changesPending_ = changesPending;
    stop_ = stop;
    ScopedLock hostLock(hostLock_);
    RemoveTemporaryDatabases();
    OpenMainDatabase();
    hostCursor_ = new DbNodeCursor(DB::DbAccessReadWrite);
    hostCursor_->Connect(mainDb_.Get());
    if (hostCursor_->MoveNext()) {
        LoadVolumeList();
    } else {
        CreateVolumeList();
        CommitMainDatabase();
    }
    EnumerateDrives();
}

// Only one instance runs and only its rebuild creates these files, so any found at opening
// were left by a rebuild that never finished (a crash, a kill, a full disk) and would
// otherwise stay for good, each up to a whole index.
void DriveIndexHost::RemoveTemporaryDatabases() {
    WIN32_FIND_DATAW data;
    System::FindHandle find(FindFirstFileW((dataFolder_ + L"\\qor*.tmp").c_str(), &data));
    if (!find.IsValid()) return;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsTemporaryDatabaseName(data.cFileName)) {
            DeleteFileW((dataFolder_ + L"\\" + data.cFileName).c_str());
        }
    } while (FindNextFileW(find.Get(), &data));
    find.CloseNoThrow();
}

void DriveIndexHost::CommitMainDatabase() { mainDb_->Checkpoint(); }

void DriveIndexHost::OpenMainDatabase() {
    mainDb_ = new QORDb2();
    try {
        mainDb_->Open(MainDatabasePath().c_str());
    } catch (const RootExceptionPtr& e) {
        if (!IsDbException(e)) throw;
        if (!mainDb_->Reset()) {
            mainDb_.Reset();
            System::Raise(new Exception(L"打开主数据库失败", 0), System::ModuleCacheMain, kMainDatabaseErrorLine);
        }
    }
}

void DriveIndexHost::CreateVolumeList() {
    ObjectPtr<DbSchema> schema = new DbSchema(kVolumeSchemaName);
    schema->AddField(L"lv", DbFieldType::FileTime);
    schema->AddField(L"x", DbFieldType::Int32);
    schema->AddField(L"in", DbFieldType::String, kVolumeKeyMaxLength);
    mainDb_->AddSchema(schema.Get());
    volumeListHead_ = hostCursor_->InsertStandalone(kVolumeSchemaId, [](DbNodeCursor&) {});
    hostCursor_->MoveFirst();
    hostCursor_->BeginInsert(1, true);
    hostCursor_->SetString(L"RootNodeId", kVolumeListId);
    hostCursor_->SetPtd(L"RootPtd", volumeListHead_);
    hostCursor_->Commit();
}

void DriveIndexHost::LoadVolumeList() {
    DbNodeCursor& cursor = *hostCursor_;
    DbSchema* root = cursor.Read();
    DB::ReadFixed(*root->GetField(L"RootPtd"), DbFieldType::Ptd, cursor, &volumeListHead_, 4);
    cursor.Seek(volumeListHead_);
    while (cursor.MoveNext()) {
        DbSchema* schema = cursor.Read();
        std::wstring key;
        FILETIME lastIndex{};
        LONG flags = 0;
        cursor.ReadString(*schema->GetField(L"in"), key);
        DB::ReadFixed(*schema->GetField(L"lv"), DbFieldType::FileTime, cursor, &lastIndex, 8);
        DB::ReadFixed(*schema->GetField(L"x"), DbFieldType::Int32, cursor, &flags, 4);

        auto volume = std::make_unique<IndexedVolume>(key);
        volume->listNode = cursor.Position();
        volume->SetEnabled((flags & 1) == 0);
        volume->database = OpenVolumeDatabase(key);
        if (volume->database) {
            volume->lastIndexTime = lastIndex;
            // Whatever changed while no watch ran: the first refresh pass catches up.
            ReadIndexMoment(IndexMomentPath(dataFolder_, key), lastIndex, volume->currentSince);
            MarkCatchUpDue(*volume, volume->currentSince);
        }
        volumes_.push_back(std::move(volume));
    }
}

ObjectPtr<QORDb2> DriveIndexHost::OpenVolumeDatabase(const std::wstring& key) {
    const std::wstring path = VolumeDatabasePath(key);
    ObjectPtr<QORDb2> database = new QORDb2();
    bool failed = false;
    try {
        database->Open(path.c_str());
    } catch (const RootExceptionPtr& e) {
        if (!IsDbException(e)) throw;
        CloseQuietly(*database);
        failed = true;
    }
    if (failed || database->IsCreated()) {
        // A damaged or missing index is rebuilt; no empty or damaged file stays behind.
        CloseQuietly(*database);
        database.Reset();
        DeleteFileW(path.c_str());
    }
    return database;
}

IndexedVolume& DriveIndexHost::FindOrCreateVolume(const std::wstring& key) {
    ScopedLock hostLock(hostLock_);
    for (auto& v : volumes_) {
        if (System::EqualNoCase(v->key, key)) return *v;
    }
    auto volume = std::make_unique<IndexedVolume>(key);
    DbNodeCursor& cursor = *hostCursor_;
    cursor.Seek(volumeListHead_);
    while (cursor.MoveNext()) {
    }
    cursor.BeginInsert(kVolumeSchemaId, true);
    cursor.SetString(L"in", key.c_str(), static_cast<int>(key.size()));
    cursor.Commit();
    CommitMainDatabase();
    volume->listNode = cursor.Position();
    volumes_.push_back(std::move(volume));
    return *volumes_.back();
}

void DriveIndexHost::SaveVolumeEnabled(IndexedVolume& volume) {
    ScopedLock hostLock(hostLock_);
    DWORD node;
    {
        ScopedLock volumeLock(volume.lock);
        node = volume.listNode;
    }
    hostCursor_->Seek(node);
    hostCursor_->BeginUpdate();
    hostCursor_->SetInt32(L"x", volume.IsEnabled() ? 0 : 1);
    hostCursor_->Commit();
    CommitMainDatabase();
    if (!volume.IsEnabled()) {
        // Its changes are dropped from now on; a pass catches up once it is included again.
        const FILETIME now = clock_->NowUtc();
        ScopedLock volumeLock(volume.lock);
        MarkCatchUpDue(volume, now);
    }
}

void DriveIndexHost::ResetIndexes(LONG kind) {
    ScopedLock hostLock(hostLock_);
    for (auto& v : volumes_) {
        if ((!v->key.empty() && v->key[0] == L'3') != (kind == 1)) continue;
        hostCursor_->Seek(v->listNode);
        hostCursor_->BeginUpdate();
        hostCursor_->SetFileTime(L"lv", FILETIME{});
        hostCursor_->Commit();
        ScopedLock volumeLock(v->lock);
        v->lastIndexTime = FILETIME{};
    }
    CommitMainDatabase();
}

void DriveIndexHost::SetRefreshSchedule(LONG fixedDiskSeconds, LONG netDriveSeconds, const SYSTEMTIME& preferred) {
    InterlockedExchange(&fixedDiskInterval_, fixedDiskSeconds);
    InterlockedExchange(&netDriveInterval_, netDriveSeconds);
    ScopedLock lock(scheduleLock_);
    preferredTime_ = preferred;
}

void DriveIndexHost::GetRefreshSchedule(LONG& fixedDiskSeconds, LONG& netDriveSeconds, SYSTEMTIME& preferred) const {
    fixedDiskSeconds = Read(fixedDiskInterval_);
    netDriveSeconds = Read(netDriveInterval_);
    ScopedLock lock(scheduleLock_);
    preferred = preferredTime_;
}

void DriveIndexHost::SnapshotVolumes(std::vector<IndexedVolume*>& volumes) {
    ScopedLock hostLock(hostLock_);
    volumes.clear();
    for (auto& v : volumes_) volumes.push_back(v.get());
}

void DriveIndexHost::Close() {
    // The main database first: it holds the user's choices and takes a moment, while closing
    // each volume database can take seconds (its flush reads the whole file).
    {
        ScopedLock hostLock(hostLock_);
        if (hostCursor_) {
            hostCursor_->Disconnect();
            hostCursor_.Reset();
        }
        if (mainDb_) {
            CloseQuietly(*mainDb_);
            mainDb_.Reset();
        }
    }
    const LONG64 stopped = InterlockedCompareExchange64(&stoppedAt_, 0, 0);
    const FILETIME watchEnd = stopped != 0 ? MakeFileTime(stopped) : clock_->NowUtc();
    std::vector<IndexedVolume*> volumes;
    SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        // The watcher is waited for outside the volume lock: its thread may be blocked on
        // that lock while it queues a notice, and once the volume has no watcher its notices
        // are dropped.
        std::unique_ptr<VolumeWatcher> watcher;
        std::wstring key;
        FILETIME indexTime{}, moment{};
        bool store = false;
        {
            ScopedLock volumeLock(v->lock);
            // A watch that put every change into the index until it stopped makes the next
            // start's catch-up short.
            if (v->database && !v->catchUpDue && changeApplier_ &&
                changeApplier_->WatchedThrough(*v, watchEnd, moment) &&
                FileTimeValue(moment) > FileTimeValue(v->currentSince)) {
                v->currentSince = moment;
                key = v->key;
                indexTime = v->lastIndexTime;
                store = true;
            }
            watcher = std::move(v->watcher);
        }
        if (store) StoreIndexMoment(key, indexTime, moment);
        if (watcher) watcher->WaitForEnd();
        watcher.reset();
        ScopedLock volumeLock(v->lock);
        ObjectPtr<QORDb2> database = std::move(v->database);
        if (database) CloseQuietly(*database);
    }
}

void DriveIndexHost::RequestStop() {
    InterlockedCompareExchange64(&stoppedAt_, FileTimeValue(clock_->NowUtc()), 0);
    InterlockedIncrement(&stopFlag_);
    std::vector<IndexedVolume*> volumes;
    SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        ScopedLock volumeLock(v->lock);
        if (v->watcher) v->watcher->StopWatcher();
    }
}

void DriveIndexHost::ApplyChanges() {
    if (changeApplier_) changeApplier_->ApplyChanges();
    RunDueCatchUps();
}

void DriveIndexHost::SignalChanges() {
    if (changesPending_) SetEvent(changesPending_);
}

void DriveIndexHost::PauseBegin() { InterlockedIncrement(&pauseRequests_); }

void DriveIndexHost::PauseReset() { InterlockedExchange(&pauseRequests_, 0); }

}  // namespace QOR40Lib::Cache
