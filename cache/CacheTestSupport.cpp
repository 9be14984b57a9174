/*
 * Shared helpers for the cache tests. A global gtest environment builds the upper-case table once
 * before any test runs; the file helpers create, empty and read test files, mostly through paths
 * with the "\\?\" prefix. VanishedVolume moves a test volume's folder aside for its lifetime,
 * TestHost keeps a DriveIndexHost on a temporary data folder, and ReadFolder, FindFolder and
 * CheckFolderSizes read folder records of a volume database through a read cursor.
 */
#include "CacheTestSupport.h"

#include "DbNodeCursor.h"
#include "DriveChoice.h"
#include "UpperCase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace QOR40Lib::Cache::Testing {

namespace {

class CacheEnvironment : public ::testing::Environment {
public:
    void SetUp() override { System::UpperCaseTable::Build(); }
};

// Registering at static initialization, through this otherwise unused variable, makes the table
// built before the first test; gtest owns the environment object.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CacheEnvironment);

}  // namespace

namespace {

// The "\\?\" prefix makes Win32 take the path as given, without parsing or the MAX_PATH limit.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

// Empties a folder given in a "\\?\" form, so that no name is parsed on the way.
void EmptyReachedFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        // Reparse points are tested before folders because a junction also carries the folder
        // attribute, and recursing into it would empty its target.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            QOR40Lib::Testing::RemoveFolderLink(child);  // a link: never what it leads to
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EmptyReachedFolder(child);
            RemoveDirectoryW(child.c_str());
        } else {
            // The attribute is reset first because DeleteFileW fails on a read-only file.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(child.c_str());
        }
    } while (FindNextFileW(h, &data));
    FindClose(h);
}

}  // namespace

// Through the Linux form where there is one: names that Win32 refuses ("|") go too.
void EmptyFolder(const std::wstring& folder) {
    // LinuxFormOf gives an empty string when there is no Linux form; trailing backslashes are
    // trimmed so that, for example, "\\?\T:\" becomes "\\?\T:" and the search pattern "\\?\T:\*".
    std::wstring reached = LinuxFormOf(folder);
    if (reached.empty()) reached = Long(folder);
    while (!reached.empty() && reached.back() == L'\\') reached.pop_back();
    EmptyReachedFolder(reached);
}

void MakeFolder(const std::wstring& path) {
    // A folder that already exists counts as made.
    ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << "cannot create folder, error " << GetLastError();
}

void MakeFile(const std::wstring& path, ULONGLONG size) {
    // CREATE_ALWAYS truncates an existing file; the size is then set by moving the file pointer
    // and calling SetEndOfFile, without writing any bytes.
    HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot create file, error " << GetLastError();
    if (size != 0) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(size);
        EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h)) << GetLastError();
    }
    CloseHandle(h);
}

std::vector<BYTE> FileBytes(const std::wstring& path) {
    std::vector<BYTE> bytes;
    // Write sharing lets the tests read a file the host still has open; a file that cannot be
    // opened gives an empty vector.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    // A single ReadFile; the vector is cut to the bytes actually read.
    bytes.resize(read);
    CloseHandle(h);
    return bytes;
}

std::vector<std::wstring> FilesMatching(const std::wstring& folder, const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        // Folders that match the pattern are listed too, in the order the file system returns
        // them.
        names.push_back(data.cFileName);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

// away_ is built from folder_, which works because folder_ is declared first and so initialized
// first.
VanishedVolume::VanishedVolume(const std::wstring& root) : folder_(LinuxFormOf(root)), away_(folder_ + L"-away") {
    EXPECT_FALSE(folder_.empty()) << "ZV_TEST_VOLUMES names the test volumes' folder";
    EXPECT_TRUE(MoveFileW(folder_.c_str(), away_.c_str())) << "error " << GetLastError();
}

// The folder moves back only if nothing has been created at its old place meanwhile.
VanishedVolume::~VanishedVolume() { EXPECT_TRUE(MoveFileW(away_.c_str(), folder_.c_str())) << GetLastError(); }

TestHost::TestHost(std::vector<std::wstring> enabledRoots) : enabledRoots_(std::move(enabledRoots)) { Open(); }

TestHost::~TestHost() { Close(); }

void TestHost::Open() {
    host_ = std::make_unique<DriveIndexHost>(data_.Path());
    // Null events: there is no changesPending event to set and no stop event to cut waits short.
    host_->Open(nullptr, nullptr);
    std::wstring letters;
    // Only the first character of each root is passed, so "T:\" gives T.
    for (const std::wstring& root : enabledRoots_) letters += root[0];
    ApplyDriveChoice(*host_, letters);
}

// A second call finds host_ null and does nothing.
void TestHost::Close() {
    if (host_) host_->Close();
    host_.reset();
}

DB::QORDb2& TestHost::Rebuild() {
    // Kind 1 makes the fixed disks' indexes overdue, so RefreshAll rebuilds T: instead of finding
    // it up to date.
    host_->ResetIndexes(1);
    host_->RefreshAll();
    IndexedVolume* t = Volume(kVolumeT);
    // The volume's lock is held only while the database pointer is read, not while the caller uses
    // the returned database.
    System::ScopedLock lock(t->lock);
    return *t->database;
}

IndexedVolume* TestHost::Volume(const std::wstring& root) {
    std::vector<IndexedVolume*> volumes;
    host_->SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        System::ScopedLock lock(v->lock);
        // Each volume's lock is taken in turn for the comparison; only fixed volumes match.
        if (root == v->rootPath && v->type == VolumeFixed) return v;
    }
    return nullptr;
}

std::wstring TestHost::DatabasePath(const std::wstring& root) {
    IndexedVolume* v = Volume(root);
    return v ? host_->VolumeDatabasePath(v->key) : std::wstring();
}

FolderView ReadFolder(DB::QORDb2& database, DWORD node) {
    FolderView view;
    System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(&database);
    // A new cursor's first MoveNext lands on the root folder's node, which is why node 0 takes
    // this path.
    if (node == 0) {
        cursor->MoveNext();
    } else {
        cursor->Seek(node);
    }
    DB::DbSchema* schema = cursor->Read();
    cursor->ReadString(*schema->GetField(L"d"), view.text);
    // Disconnected before the names are decoded, so the cursor does not keep the database file
    // open; the names come from the copy in view.text.
    cursor->Disconnect();
    const DirectoryRecord record = view.Record();
    for (SubfolderNameIterator it(record); !it.AtEnd(); it.Next()) view.subfolders.push_back(it.NameString());
    for (FileNameIterator it(record); !it.AtEnd(); it.Next()) view.files.push_back(it.NameString());
    return view;
}

DWORD FindFolder(DB::QORDb2& database, const std::vector<std::wstring>& names) {
    DWORD node = 0;
    for (const std::wstring& name : names) {
        const FolderView folder = ReadFolder(database, node);
        const auto it = std::find(folder.subfolders.begin(), folder.subfolders.end(), name);
        if (it == folder.subfolders.end()) return 0;
        // The position in subfolders, taken from SubfolderNameIterator, is used as the index into
        // Subfolder; for {"a","b"} this walks from the root to a, then to b. An empty list gives
        // 0, the root.
        node = folder.Record().Subfolder(static_cast<int>(it - folder.subfolders.begin())).node;
    }
    return node;
}

DWORD CheckFolderSizes(DB::QORDb2& database, DWORD node) {
    const FolderView folder = ReadFolder(database, node);
    const DirectoryRecord r = folder.Record();
    DWORD total = 0;
    // Sizes are in kilobytes; each subfolder's stored sizeKb must equal the sum computed below it.
    for (int i = 0; i < r.FileCount(); ++i) total += r.File(i).sizeKb;
    for (int i = 0; i < r.SubfolderCount(); ++i) {
        const DWORD below = CheckFolderSizes(database, r.Subfolder(i).node);
        EXPECT_EQ(static_cast<DWORD>(r.Subfolder(i).sizeKb), below) << folder.subfolders[i];
        total += below;
    }
    return total;
}

}  // namespace QOR40Lib::Cache::Testing
