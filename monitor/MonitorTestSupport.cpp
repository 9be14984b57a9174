/*
 * Test helpers that run the search cache on drive T: alone and check what change monitoring does
 * to its volume index. MonitoredHost builds a DriveIndexHost with a ChangeMonitor and a
 * FolderTimeCatchUp that post into a RecordingPoster. Start opens the host, disables every other
 * volume, runs one refresh and waits for the watch to arm. Tests then change files through
 * TestFolder, MakeFile and RewriteFile, or inject notifications with Notify and Reconcile, and
 * apply them with Apply. The index readers take the volume lock themselves, and ForgetFile and
 * AddStaleSubfolder rewrite folder records directly so that the index lags behind the disk.
 */
#include "MonitorTestSupport.h"

#include "FolderRecordIo.h"
#include "VolumeWatch.h"

#include "VolumeTree.h"
#include "VolumeVerifier.h"

#include "Handle.h"
#include "TestLinuxPath.h"
#include "UpperCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

namespace QOR40Lib::Monitor::Testing {

using Cache::DirectoryRecord;

// True only when T: reports itself as a fixed drive; an absent or network drive gives false.
bool TestDriveMapped() { return GetDriveTypeW(kTestRoot) == DRIVE_FIXED; }

// Appends under lock_, the same lock Take holds while it swaps the list out, so no line is lost or
// returned twice.
void RecordingPoster::Record(std::wstring line) {
    System::ScopedLock lock(lock_);
    lines_.push_back(std::move(line));
}

void RecordingPoster::PostAdded(std::wstring_view folder, std::wstring_view name, LONG attributes) {
    // Only the directory bit of attributes matters: it adds the " dir" suffix, and every other bit
    // is ignored.
    Record(L"added " + JoinPath(folder, name) + ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? L" dir" : L""));
}

// Attributes are ignored here, so a modified folder and a modified file give the same line.
void RecordingPoster::PostModified(std::wstring_view path, LONG) { Record(L"modified " + std::wstring(path)); }

void RecordingPoster::PostRemoved(std::wstring_view path, LONG attributes) {
    Record(L"removed " + std::wstring(path) + ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? L" dir" : L""));
}

void RecordingPoster::PostRenamed(std::wstring_view oldPath, std::wstring_view newPath, LONG) {
    Record(L"renamed " + std::wstring(oldPath) + L" -> " + std::wstring(newPath));
}

// std::exchange hands back the collected lines and leaves lines_ empty, so each line is returned
// by exactly one Take.
std::vector<std::wstring> RecordingPoster::Take() {
    System::ScopedLock lock(lock_);
    return std::exchange(lines_, {});
}

// Each volume is examined under its own lock. The root is matched exactly and case-sensitively
// against L"T:\\"; every other volume is disabled. If no root matches, the result is null.
Cache::IndexedVolume* KeepOnlyTestVolume(Cache::DriveIndexHost& host) {
    std::vector<Cache::IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    Cache::IndexedVolume* test = nullptr;
    for (Cache::IndexedVolume* v : volumes) {
        System::ScopedLock lock(v->lock);
        if (wcscmp(v->rootPath, kTestRoot) == 0) {
            test = v;
        } else {
            v->SetEnabled(false);
        }
    }
    return test;
}

// Auto-reset and initially unsignalled: each Record sets it, and one Wait consumes the signal.
RecordingListener::RecordingListener() { called_.CreateAutoEvent(nullptr, false); }

LONG RecordingListener::FileAdded(const std::wstring& path, const WIN32_FIND_DATAW& data) {
    return Record(L"added " + path + L" " + data.cFileName);
}

LONG RecordingListener::FileModified(const std::wstring& path, const WIN32_FIND_DATAW& data) {
    // Only the low 32 bits of the file size go into the line.
    return Record(L"modified " + path + L" " + std::to_wstring(data.nFileSizeLow));
}

LONG RecordingListener::FileRemoved(const std::wstring& path, LONG attributes) {
    return Record(L"removed " + path + L" " + std::to_wstring(attributes));
}

LONG RecordingListener::FileRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG) {
    return Record(L"renamed " + oldPath + L" " + newPath);
}

// The lines are checked before any wait, so a line recorded before the call also counts. Each
// recorded call wakes the wait, and the lines are checked again. For example, with timeoutMs 1000
// and 300 ms gone, the next wait lasts at most 700 ms. Unsigned subtraction keeps elapsed right
// across a GetTickCount wrap.
bool RecordingListener::WaitForLineEnding(const std::wstring& tail, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        for (const std::wstring& line : Lines())
            if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        called_.Wait(timeoutMs - elapsed);
    }
}

// Returns a copy, so the caller can iterate while listener calls keep recording.
std::vector<std::wstring> RecordingListener::Lines() {
    System::ScopedLock lock(lock_);
    return lines_;
}

// The line is stored before the event is signalled, so a woken waiter finds it. With busyAnswers
// 2, successive calls decrement it to 1 and 0 and answer busy; the third call reaches -1 and
// answers 0. alwaysBusy overrides the counter, which then keeps falling on every call.
LONG RecordingListener::Record(const std::wstring& line) {
    {
        System::ScopedLock lock(lock_);
        lines_.push_back(line);
    }
    called_.SignalEvent();
    if (alwaysBusy) return kListenerBusy;
    return InterlockedDecrement(&busyAnswers) >= 0 ? kListenerBusy : 0;
}

// temp_ is declared before host_, monitor_ and catchUp_, so the temporary data folder is destroyed
// only after they are gone.
MonitoredHost::MonitoredHost(const std::wstring& dataFolder) {
    if (dataFolder.empty()) {
        temp_ = std::make_unique<QOR40Lib::Testing::TempDir>();
        dataFolder_ = temp_->Path();
    } else {
        dataFolder_ = dataFolder;
    }
    // changes_ is auto-reset and stop_ is manual-reset, both unsignalled; Start hands both handles
    // to Open.
    changes_.CreateAutoEvent(nullptr, false);
    stop_.CreateManualEvent(nullptr, false);
    host_ = std::make_unique<Cache::DriveIndexHost>(dataFolder_);
    monitor_ = std::make_unique<ChangeMonitor>(*host_, &events_);
    catchUp_ = std::make_unique<FolderTimeCatchUp>(*host_, &events_);
}

// The host is asked to stop and then closed before the members are destroyed. monitor_ and
// catchUp_ are destroyed before host_, and events_ outlives all three.
MonitoredHost::~MonitoredHost() {
    host_->RequestStop();
    host_->Close();
}

// The other volumes are disabled before RefreshAll, so the pass indexes only T:. A failed ASSERT
// returns from Start alone; the calling test continues unless it checks for fatal failures.
void MonitoredHost::Start(bool waitUntilArmed) {
    host_->Open(changes_.Handle(), stop_.Handle());
    volume_ = KeepOnlyTestVolume(*host_);
    ASSERT_NE(nullptr, volume_) << "T: is not an indexed volume";
    host_->RefreshAll();
    ASSERT_TRUE(volume_->database) << "T: was not indexed";
    ASSERT_TRUE(volume_->watcher) << "T: has no watcher";
    if (waitUntilArmed) {
        ASSERT_TRUE(WaitUntilWatchArmed(*volume_)) << "the watch of T: was not armed";
    }
}

// Polls every 10 ms. The watcher is read under the volume lock and is assumed to be a VolumeWatch.
// The lock is released before sleeping, so other users of the volume are not held off. A watcher
// that disappears gives false at once.
bool WaitUntilWatchArmed(Cache::IndexedVolume& volume, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        {
            System::ScopedLock lock(volume.lock);
            if (!volume.watcher) return false;
            if (static_cast<VolumeWatch&>(*volume.watcher).IsArmed()) return true;
        }
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(10);
    }
}

// The first Wait allows 5 seconds for any signal on changes_. Each later Wait consumes one more
// signal, and the loop ends once quietMs passes without one. For example, with signals at 0 and
// 400 ms and quietMs 1000, Settle returns about 1400 ms after the first signal.
bool MonitoredHost::Settle(DWORD quietMs) {
    if (!changes_.Wait(5000)) return false;
    while (changes_.Wait(quietMs)) {
    }
    return true;
}

// substr(3) drops the "T:\" root, so "T:\m1-1\a.txt" becomes "m1-1\a.txt". The notice points into
// the local string relative, so its text is valid only during this call.
void MonitoredHost::Notify(LONG action, const std::wstring& path, bool directory) {
    const std::wstring relative = path.substr(3);
    const ChangeNotice notice{action, relative.data(), static_cast<int>(relative.size()), volume_, kTestRoot,
                              static_cast<BYTE>(directory ? 1 : 0)};
    auto& watch = static_cast<VolumeWatch&>(*volume_->watcher);
    watch.OnChange(notice);
    watch.SignalChanges(volume_);
}

// Strips the three-character root as Notify does, then signals the changes.
void MonitoredHost::Reconcile(const std::wstring& path) {
    auto& watch = static_cast<VolumeWatch&>(*volume_->watcher);
    watch.ReconcileFolder(std::wstring_view(path).substr(3));
    watch.SignalChanges(volume_);
}

// Settle's result is ignored: ApplyChanges runs even when nothing was reported.
void MonitoredHost::Apply() {
    Settle();
    host_->ApplyChanges();
}

// The path is upper-cased, keeping its length, before ResolvePath. A volume without a database
// gives an empty chain, and a failed resolve forces depth to 0.
Cache::PathChain ResolveIndexed(Cache::IndexedVolume& volume, const std::wstring& path) {
    System::ScopedLock lock(volume.lock);
    if (!volume.database) return Cache::PathChain{};
    ConnectedCursor cursor(*volume.database);
    std::wstring upper(path.size(), L'\0');
    System::UpperCopy(path.c_str(), upper.data(), static_cast<int>(path.size()));
    Cache::PathChain chain;
    if (!Cache::VolumeTree::ResolvePath(upper, *cursor, chain)) chain.depth = 0;
    return chain;
}

std::vector<std::wstring> IndexedSubfolderNames(Cache::IndexedVolume& volume, const std::wstring& path) {
    const Cache::PathChain chain = ResolveIndexed(volume, path);
    std::vector<std::wstring> names;
    // Names come in the order the folder record stores them.
    for (Cache::SubfolderNameIterator it(chain.Record()); !it.AtEnd(); it.Next()) names.push_back(it.NameString());
    return names;
}

std::vector<std::wstring> IndexedFileNames(Cache::IndexedVolume& volume, const std::wstring& path) {
    const Cache::PathChain chain = ResolveIndexed(volume, path);
    std::vector<std::wstring> names;
    for (Cache::FileNameIterator it(chain.Record()); !it.AtEnd(); it.Next()) names.push_back(it.NameString());
    return names;
}

namespace {

// Unpacks a record into parallel vectors, where names[i] belongs to entries[i]. Any edit must
// change both vectors at the same position, or Write pairs names with the wrong entries.
struct Entries {
    std::vector<std::wstring> folderNames;
    std::vector<Cache::SubfolderEntry> folders;
    std::vector<std::wstring> fileNames;
    std::vector<Cache::FileEntry> files;

    explicit Entries(const DirectoryRecord& record) {
        for (Cache::SubfolderNameIterator it(record); !it.AtEnd(); it.Next()) {
            folderNames.push_back(it.NameString());
            folders.push_back(record.Subfolder(it.Index()));
        }
        for (Cache::FileNameIterator it(record); !it.AtEnd(); it.Next()) {
            fileNames.push_back(it.NameString());
            files.push_back(record.File(it.Index()));
        }
    }

    // Each RecordName points into the strings of this Entries, so it must stay alive until
    // WriteDirectoryRecord returns. The returned buffer owns the written record.
    std::vector<wchar_t> Write() const {
        std::vector<Cache::RecordName> a, b;
        for (const std::wstring& n : folderNames) a.push_back({n.data(), static_cast<DWORD>(n.size())});
        for (const std::wstring& n : fileNames) b.push_back({n.data(), static_cast<DWORD>(n.size())});
        std::vector<wchar_t> buffer;
        Cache::WriteDirectoryRecord(buffer, a, folders, b, files);
        return buffer;
    }
};

// Recursive. The returned total is the sum of file sizes in this folder and all folders below it.
// text.size() * 2 is the record's length in bytes for two-byte wchar_t. For example, files of 3
// and 4 KB plus a subfolder storing 6 whose files total 5 return 12 and report "child stored 6 sum
// 5". The starting folder's own stored size is never compared.
DWORD SumFiles(DB::DbNodeCursor& cursor, DWORD node, std::vector<std::wstring>& wrong, const std::wstring& path) {
    std::wstring text;
    Cache::VolumeTree::ReadFolderRecord(cursor, node, text, System::ModuleCacheMain);
    const Entries entries(DirectoryRecord(text.data(), static_cast<DWORD>(text.size() * 2)));
    DWORD total = 0;
    for (const Cache::FileEntry& f : entries.files) total += f.sizeKb;
    for (size_t i = 0; i < entries.folders.size(); ++i) {
        const std::wstring child = JoinPath(path, entries.folderNames[i]);
        const DWORD sum = SumFiles(cursor, entries.folders[i].node, wrong, child);
        if (static_cast<LONG>(sum) != entries.folders[i].sizeKb)
            wrong.push_back(child + L" stored " + std::to_wstring(entries.folders[i].sizeKb) + L" sum " +
                            std::to_wstring(sum));
        total += sum;
    }
    return total;
}

}  // namespace

void MonitoredHost::ForgetFile(const std::wstring& folder, const std::wstring& name) {
    const Cache::PathChain chain = Resolve(folder);
    ASSERT_GT(chain.depth, 0);
    Entries entries(chain.Record());
    const auto it = std::find(entries.fileNames.begin(), entries.fileNames.end(), name);
    ASSERT_NE(entries.fileNames.end(), it);
    // The files entry is erased first, because the iterator's offset is computed before
    // fileNames.erase invalidates it.
    entries.files.erase(entries.files.begin() + (it - entries.fileNames.begin()));
    entries.fileNames.erase(it);
    // Resolve took and released the lock itself; it is taken again here for the write and for the
    // size propagation along the chain.
    System::ScopedLock lock(volume_->lock);
    ConnectedCursor cursor(*volume_->database);
    Cache::VolumeTree::WriteFolderRecord(*cursor, chain.nodes[chain.depth - 1], entries.Write());
    Cache::VolumeTree::PropagateFolderSizes(*cursor, chain);
}

void MonitoredHost::AddStaleSubfolder(const std::wstring& folder, const std::wstring& name, DWORD sizeKb) {
    const Cache::PathChain chain = Resolve(folder);
    ASSERT_GT(chain.depth, 0);
    Entries entries(chain.Record());
    System::ScopedLock lock(volume_->lock);
    ConnectedCursor cursor(*volume_->database);
    Entries inner(DirectoryRecord{});
    inner.fileNames.push_back(L"old.bin");
    inner.files.push_back({sizeKb, 0, 0});
    const DWORD innerNode = Cache::VolumeTree::InsertEmptyFolderNode(*cursor);
    Cache::VolumeTree::WriteFolderRecord(*cursor, innerNode, inner.Write());
    Entries stale(DirectoryRecord{});
    stale.folderNames.push_back(L"inner");
    stale.folders.push_back({innerNode, 0, static_cast<LONG>(sizeKb)});
    const DWORD staleNode = Cache::VolumeTree::InsertEmptyFolderNode(*cursor);
    Cache::VolumeTree::WriteFolderRecord(*cursor, staleNode, stale.Write());

    // The insert position keeps the names ordered by CompareUpper. For example, with existing
    // names "a" and "c", the name "b" gives at 1.
    size_t at = 0;
    while (at < entries.folderNames.size() && Cache::VolumeTree::CompareUpper(entries.folderNames[at], name) < 0) ++at;
    entries.folderNames.insert(entries.folderNames.begin() + static_cast<long>(at), name);
    // The new entry carries sizeKb, matching the file below it, so the stale branch adds
    // consistent sizes before PropagateFolderSizes.
    entries.folders.insert(entries.folders.begin() + static_cast<long>(at), {staleNode, 0, static_cast<LONG>(sizeKb)});
    Cache::VolumeTree::WriteFolderRecord(*cursor, chain.nodes[chain.depth - 1], entries.Write());
    Cache::VolumeTree::PropagateFolderSizes(*cursor, chain);
}

std::vector<std::wstring> WrongFolderSizes(Cache::IndexedVolume& volume) {
    System::ScopedLock lock(volume.lock);
    ConnectedCursor cursor(*volume.database);
    // The second node in cursor order is taken as the folder of T:. SumFiles' total is discarded;
    // only the subfolder mismatches are returned.
    cursor->MoveFirst();
    cursor->MoveNext();
    std::vector<std::wstring> wrong;
    SumFiles(*cursor, cursor->Position(), wrong, kTestRoot);
    return wrong;
}

std::vector<std::wstring> DifferencesFromDisk(Cache::IndexedVolume& volume) {
    System::ScopedLock lock(volume.lock);
    ConnectedCursor cursor(*volume.database);
    std::vector<std::wstring> lines;
    // The volume lock is held for the whole verification, and each difference becomes one text
    // line.
    Cache::VerifyVolume(*cursor, volume.rootPath, Cache::kMaxRecordBytes,
                        [&lines](const Cache::VolumeDifference& d) { lines.push_back(d.Text()); });
    return lines;
}

std::vector<std::wstring> MonitoredHost::QueuedRecords() {
    System::ScopedLock lock(volume_->lock);
    std::vector<std::wstring> records;
    // dynamic_cast gives null when there is no watcher or it is not a VolumeWatch, and the list is
    // then empty.
    auto* watch = dynamic_cast<VolumeWatch*>(volume_->watcher.get());
    if (!watch) return records;
    for (const PendingChange& c : watch->Queue().Changes())
        records.push_back(std::to_wstring(c.kind) + L" " + std::wstring(c.folder->path) + L" " +
                          std::wstring(c.modifiedName));
    return records;
}

TestFolder::TestFolder() {
    static int counter = 0;
    // The process id and a counter keep names distinct across concurrent test processes and within
    // one, for example "T:\m4242-2" for the second folder of process 4242.
    path_ = std::wstring(kTestRoot) + L"m" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    MakeFolder(path_);
}

// Through the Linux path where there is one, so that names Win32 refuses ("|") go too.
TestFolder::~TestFolder() {
    const std::wstring unixForm = QOR40Lib::Testing::LinuxFormOf(path_);
    QOR40Lib::Testing::TempDir::RemoveTree(unixForm.empty() ? path_ : unixForm);
}

void MakeFolder(const std::wstring& path) {
    // Fails when the folder already exists; a failed ASSERT returns only from this helper.
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << "cannot create folder, error " << GetLastError();
}

namespace {
// CREATE_ALWAYS creates the file or truncates it; OPEN_EXISTING fails on a missing file and keeps
// any bytes past size. The handle is opened without sharing and is closed when h goes out of
// scope.
void WriteBytes(const std::wstring& path, DWORD size, DWORD disposition) {
    System::HandleHolder h(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h.IsValid()) << "cannot write file, error " << GetLastError();
    const std::string bytes(size, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h.Get(), bytes.data(), size, &written, nullptr));
}
}  // namespace

void MakeFile(const std::wstring& path, DWORD size) { WriteBytes(path, size, CREATE_ALWAYS); }

void RewriteFile(const std::wstring& path, DWORD size) { WriteBytes(path, size, OPEN_EXISTING); }

}  // namespace QOR40Lib::Monitor::Testing
