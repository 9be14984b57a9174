// What the cache tests share: the test volumes, files of given sizes, and a host on a
// temporary data folder that indexes nothing but the test volume it is given.
#pragma once

#include "DirectoryRecord.h"
#include "DriveIndexHost.h"

#include "TestLinuxPath.h"
#include "TestTempDir.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Cache::Testing {

using QOR40Lib::Testing::LinkThroughLinux;
using QOR40Lib::Testing::LinuxFormOf;
using QOR40Lib::Testing::MakeThroughLinux;

// Roots of the test volumes (mapped by the test script to folders of the build tree).
inline constexpr const wchar_t* kVolumeT = L"T:\\";
inline constexpr const wchar_t* kVolumeU = L"U:\\";

// Removes everything inside the folder, keeping the folder.
void EmptyFolder(const std::wstring& folder);
void MakeFolder(const std::wstring& path);
// A file of that size; large sizes become sparse files.
void MakeFile(const std::wstring& path, ULONGLONG size = 0);
// The whole content of a file.
std::vector<BYTE> FileBytes(const std::wstring& path);
// Names of the files in the folder that match the pattern ("qor*.tmp").
std::vector<std::wstring> FilesMatching(const std::wstring& folder, const wchar_t* pattern);

// Takes a test volume away as an unplugged disk goes, until destroyed: the folder behind its
// letter moves aside, so that its root can no longer be listed.
class VanishedVolume {
public:
    explicit VanishedVolume(const std::wstring& root);
    ~VanishedVolume();
    VanishedVolume(const VanishedVolume&) = delete;
    VanishedVolume& operator=(const VanishedVolume&) = delete;

private:
    std::wstring folder_;
    std::wstring away_;
};

// A host on its own temporary data folder, opened, with every volume but the given test
// volumes disabled.
class TestHost {
public:
    explicit TestHost(std::vector<std::wstring> enabledRoots = {kVolumeT});
    ~TestHost();

    DriveIndexHost& operator*() { return *host_; }
    DriveIndexHost* operator->() { return host_.get(); }
    const std::wstring& DataFolder() const { return data_.Path(); }

    // Closes the host (its files can then be read) and opens a new one on the same folder.
    void Close();
    void Open();
    void Reopen() {
        Close();
        Open();
    }
    // Rebuilds T: and returns its database (owned by the volume).
    DB::QORDb2& Rebuild();
    // The volume now mounted at root, or null.
    IndexedVolume* Volume(const std::wstring& root);
    std::wstring DatabasePath(const std::wstring& root);

private:
    QOR40Lib::Testing::TempDir data_;
    std::vector<std::wstring> enabledRoots_;
    std::unique_ptr<DriveIndexHost> host_;
};

// One folder of a volume database as the tests look at it.
struct FolderView {
    std::wstring text;  // the record ("d")
    std::vector<std::wstring> subfolders;
    std::vector<std::wstring> files;

    DirectoryRecord Record() const { return DirectoryRecord(text.data(), static_cast<DWORD>(text.size() * 2)); }
};

// Reads the node's record with a new read-only cursor; node 0 is the root folder.
FolderView ReadFolder(DB::QORDb2& database, DWORD node);
// Sum of the file sizes in the folder (node 0: the root folder) and below, checking every
// stored folder size on the way (test expectations).
DWORD CheckFolderSizes(DB::QORDb2& database, DWORD node);
// Follows a path of folder names from the root folder; 0 when a name is missing.
DWORD FindFolder(DB::QORDb2& database, const std::vector<std::wstring>& names);

}  // namespace QOR40Lib::Cache::Testing
