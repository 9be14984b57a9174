// What the change-application tests share: a search cache on a temporary data folder that
// indexes only the test drive T: with the change monitor attached, files made on T:, and
// readers of the volume database.
#pragma once

#include "ChangeEvent.h"
#include "ChangeEventPoster.h"
#include "ChangeMonitor.h"
#include "FolderTimeCatchUp.h"

#include "DirectoryRecord.h"
#include "DriveIndexHost.h"
#include "IndexedVolume.h"
#include "PathChain.h"

#include "Sync.h"
#include "TestTempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Monitor::Testing {

inline constexpr const wchar_t* kTestRoot = L"T:\\";

bool TestDriveMapped();

// Disables every volume of the opened host but T:, which it returns (null when absent).
Cache::IndexedVolume* KeepOnlyTestVolume(Cache::DriveIndexHost& host);

// Waits until the volume's watch is armed: its reads issued and, under Wine, every indexed
// folder opened (ReadDirChangesThread). False after timeoutMs or without a watch.
bool WaitUntilWatchArmed(Cache::IndexedVolume& volume, DWORD timeoutMs = 60000);

// The folder's chain and record as the volume's index holds them; depth 0 when it is not
// indexed.
Cache::PathChain ResolveIndexed(Cache::IndexedVolume& volume, const std::wstring& path);
std::vector<std::wstring> IndexedSubfolderNames(Cache::IndexedVolume& volume, const std::wstring& path);
std::vector<std::wstring> IndexedFileNames(Cache::IndexedVolume& volume, const std::wstring& path);
// Folders whose stored size differs from the sum of the files below them.
std::vector<std::wstring> WrongFolderSizes(Cache::IndexedVolume& volume);
// Every difference between the volume's index and its disk (Cache::VerifyVolume), one line each.
std::vector<std::wstring> DifferencesFromDisk(Cache::IndexedVolume& volume);

// Records every posted event as one line: "added P", "added P dir", "modified P",
// "removed P", "removed P dir", "renamed P -> Q".
class RecordingPoster : public ChangeEventPoster {
public:
    void PostAdded(std::wstring_view folder, std::wstring_view name, LONG attributes) override;
    void PostModified(std::wstring_view path, LONG attributes) override;
    void PostRemoved(std::wstring_view path, LONG attributes) override;
    void PostRenamed(std::wstring_view oldPath, std::wstring_view newPath, LONG attributes) override;

    // The lines posted since the last call.
    std::vector<std::wstring> Take();

private:
    void Record(std::wstring line);

    System::CriticalSection lock_;
    std::vector<std::wstring> lines_;
};

// Records every listener call as one line ("added PATH NAME", "modified PATH SIZE",
// "removed PATH ATTRIBUTES", "renamed OLD NEW"); answers busy for the first busyAnswers calls,
// or always with alwaysBusy.
class RecordingListener : public ChangeListener {
public:
    RecordingListener();

    LONG FileAdded(const std::wstring& path, const WIN32_FIND_DATAW& data) override;
    LONG FileModified(const std::wstring& path, const WIN32_FIND_DATAW& data) override;
    LONG FileRemoved(const std::wstring& path, LONG attributes) override;
    LONG FileRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG attributes) override;

    // Waits until a call recorded a line that ends with tail.
    bool WaitForLineEnding(const std::wstring& tail, DWORD timeoutMs);
    std::vector<std::wstring> Lines();

    volatile LONG busyAnswers = 0;
    volatile bool alwaysBusy = false;

private:
    LONG Record(const std::wstring& line);

    System::CriticalSection lock_;
    std::vector<std::wstring> lines_;
    System::SyncEvent called_;
};

// A host on its own data folder (by default a temporary folder) with every volume but T:
// disabled, watched, and caught up by folder times as in the program; Start opens it and runs
// one refresh pass, which indexes T: (or catches its index up) and starts its watcher.
class MonitoredHost {
public:
    explicit MonitoredHost(const std::wstring& dataFolder = std::wstring());
    ~MonitoredHost();

    // waitUntilArmed false: returns once the first pass ended, the watch perhaps still arming.
    void Start(bool waitUntilArmed = true);
    // Waits until the watcher has reported changes and then nothing for quietMs; false when
    // nothing was reported within 5 seconds.
    bool Settle(DWORD quietMs = 1000);
    // Settle, then one ApplyChanges on this thread.
    void Apply();

    // Hands the host a notification as the watcher of T: would, and signals it.
    void Notify(LONG action, const std::wstring& path, bool directory);
    // Hands the host a folder to list with its subtree, as the watcher of T: does under Wine
    // once the volume is quiet, and signals it.
    void Reconcile(const std::wstring& path);

    Cache::DriveIndexHost& Host() { return *host_; }
    Cache::IndexedVolume& Volume() { return *volume_; }
    RecordingPoster& Events() { return events_; }
    HANDLE StopEvent() const { return stop_.Handle(); }

    Cache::PathChain Resolve(const std::wstring& path) { return ResolveIndexed(*volume_, path); }
    std::vector<std::wstring> SubfolderNames(const std::wstring& path) { return IndexedSubfolderNames(*volume_, path); }
    std::vector<std::wstring> FileNames(const std::wstring& path) { return IndexedFileNames(*volume_, path); }
    // Replaces the folder's record by one without the named file (an index that lags behind).
    void ForgetFile(const std::wstring& folder, const std::wstring& name);
    // Adds a subfolder entry that the disk does not have, with an empty node and one file of
    // sizeKb in a node below it.
    void AddStaleSubfolder(const std::wstring& folder, const std::wstring& name, DWORD sizeKb);
    std::vector<std::wstring> WrongFolderSizes() { return Testing::WrongFolderSizes(*volume_); }
    // The records now queued for the volume, as "kind folder modified-name".
    std::vector<std::wstring> QueuedRecords();

private:
    std::unique_ptr<QOR40Lib::Testing::TempDir> temp_;
    std::wstring dataFolder_;
    System::SyncEvent changes_;
    System::SyncEvent stop_;
    RecordingPoster events_;
    std::unique_ptr<Cache::DriveIndexHost> host_;
    std::unique_ptr<ChangeMonitor> monitor_;
    std::unique_ptr<FolderTimeCatchUp> catchUp_;
    Cache::IndexedVolume* volume_ = nullptr;
};

// A fresh folder on T: for one test, removed with its content at the end.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

private:
    std::wstring path_;
};

void MakeFolder(const std::wstring& path);
// A file of size bytes (content 'x').
void MakeFile(const std::wstring& path, DWORD size = 1);
// Overwrites the file in place with size bytes, keeping it (no truncation to 0 first).
void RewriteFile(const std::wstring& path, DWORD size);

}  // namespace QOR40Lib::Monitor::Testing
