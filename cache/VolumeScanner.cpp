#include "VolumeScanner.h"
#include "VolumeSchema.h"

#include "DirectoryRecord.h"
#include "IndexedVolume.h"
#include "ScanStatistics.h"

#include "DbSchema.h"
#include "ErrorLog.h"
#include "Exception.h"
#include "Handle.h"
#include "UpperCase.h"

#include <algorithm>
#include <cwchar>
#include <deque>
#include <vector>

namespace QOR40Lib::Cache {

using DB::DbNodeCursor;
using DB::QORDb2;
using System::ObjectPtr;

namespace {

constexpr size_t kMaxPath = 260;
constexpr size_t kInitialRecordUnits = 131072 / 2;

// A name in the per-folder name pool.
struct PooledName {
    size_t offset;
    DWORD length;
};

struct FoundFolder {
    PooledName name;
    BYTE hiddenOrSystem;
};

struct FoundFile {
    PooledName name;
    ULONGLONG size;
    FILETIME lastWrite;
    FILETIME created;
};

struct DirectoryWorkItem {
    std::wstring path;
    DWORD node;
};

bool UpperLess(const wchar_t* a, DWORD aLength, const wchar_t* b, DWORD bLength) {
    const wchar_t* upper = System::UpperCaseTable::Table();
    const DWORD n = std::min(aLength, bLength);
    for (DWORD i = 0; i < n; ++i) {
        const wchar_t ua = upper[static_cast<unsigned short>(a[i])];
        const wchar_t ub = upper[static_cast<unsigned short>(b[i])];
        if (ua != ub) return ua < ub;
    }
    return aLength < bLength;
}

// Leaves a listing that is already in upper-case order as it is; sorts any other stably.
template <class Item>
void SortByUpperCase(std::vector<Item>& items, const std::vector<wchar_t>& pool) {
    auto less = [&pool](const Item& x, const Item& y) {
        return UpperLess(pool.data() + x.name.offset, x.name.length, pool.data() + y.name.offset, y.name.length);
    };
    if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// The one folder being listed, and everything reused from folder to folder.
class FolderLister {
public:
    explicit FolderLister(ScanStatistics& statistics) : statistics_(statistics) {
        record_.reserve(kInitialRecordUnits);
    }

    // Lists path; false when the listing could not start.
    bool List(const std::wstring& path);
    void Sort() {
        SortByUpperCase(folders_, pool_);
        SortByUpperCase(files_, pool_);
    }
    // Cuts the lists to what one record can hold; returns whether anything was left out.
    bool FitRecord(DWORD maxBytes);
    // Assembles the record; each kept subfolder gets a new empty node, queued for listing.
    // Entries whose names the record cannot hold are left out; returns how many.
    size_t Assemble(DbNodeCursor& allocationCursor, std::deque<DirectoryWorkItem>& queue);

    const std::vector<wchar_t>& Record() const { return record_; }
    size_t Total() const { return totalEntries_; }
    size_t Kept() const { return folders_.size() + files_.size(); }

private:
    PooledName Pool(const wchar_t* name, DWORD length) {
        const PooledName pooled{pool_.size(), length};
        pool_.insert(pool_.end(), name, name + length);
        return pooled;
    }

    ScanStatistics& statistics_;
    std::wstring prefix_;  // the folder's path with its trailing backslash
    std::vector<wchar_t> pool_;
    std::vector<FoundFolder> folders_;
    std::vector<FoundFile> files_;
    size_t totalEntries_ = 0;
    std::vector<RecordName> folderNames_;
    std::vector<SubfolderEntry> folderEntries_;
    std::vector<RecordName> fileNames_;
    std::vector<FileEntry> fileEntries_;
    std::vector<wchar_t> record_;
};

bool FolderLister::List(const std::wstring& path) {
    pool_.clear();
    folders_.clear();
    files_.clear();
    prefix_ = path;
    if (prefix_.back() != L'\\') prefix_ += L'\\';
    const size_t m = prefix_.size() - 1;  // the path's length without its trailing backslash

    WIN32_FIND_DATAW data;
    System::FindHandle find(FindFirstFileExW((prefix_ + L'*').c_str(), FindExInfoBasic, &data,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find.IsValid()) return false;
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        const size_t length = wcslen(name);
        if (m + 1 + length >= kMaxPath) continue;
        statistics_.AddItem();
        const PooledName pooled = Pool(name, static_cast<DWORD>(length));
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const bool hidden = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
            folders_.push_back({pooled, static_cast<BYTE>(hidden ? 1 : 0)});
        } else {
            const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            files_.push_back({pooled, size, data.ftLastWriteTime, data.ftCreationTime});
            statistics_.AddKb(SizeInKb(size));
        }
    } while (FindNextFileW(find.Get(), &data));
    find.CloseNoThrow();
    return true;
}

bool FolderLister::FitRecord(DWORD maxBytes) {
    totalEntries_ = folders_.size() + files_.size();
    const RecordPrefix kept = FitRecordPrefix(
        folders_.size(), [this](size_t i) { return folders_[i].name.length; }, files_.size(),
        [this](size_t i) { return files_[i].name.length; }, maxBytes);
    folders_.resize(kept.subfolders);
    files_.resize(kept.files);
    return Kept() != totalEntries_;
}

size_t FolderLister::Assemble(DbNodeCursor& allocationCursor, std::deque<DirectoryWorkItem>& queue) {
    folderNames_.clear();
    folderEntries_.clear();
    fileNames_.clear();
    fileEntries_.clear();
    size_t leftOut = 0;
    for (const FoundFolder& f : folders_) {
        const wchar_t* name = pool_.data() + f.name.offset;
        if (!RecordCanHoldName(std::wstring_view(name, f.name.length))) {
            ++leftOut;
            continue;
        }
        folderNames_.push_back({name, f.name.length});
        const DWORD node = allocationCursor.InsertStandalone(kFolderSchemaId, [](DbNodeCursor&) {});
        folderEntries_.push_back({node, f.hiddenOrSystem, 0});
        queue.push_back({prefix_ + std::wstring(name, f.name.length), node});
    }
    for (const FoundFile& f : files_) {
        if (!RecordCanHoldName(std::wstring_view(pool_.data() + f.name.offset, f.name.length))) {
            ++leftOut;
            continue;
        }
        fileNames_.push_back({pool_.data() + f.name.offset, f.name.length});
        fileEntries_.push_back({SizeInKb(f.size), FileTimeToRecordTime(f.lastWrite), FileTimeToRecordTime(f.created)});
    }
    WriteDirectoryRecord(record_, folderNames_, folderEntries_, fileNames_, fileEntries_);
    return leftOut;
}

}  // namespace

VolumeScanner::VolumeScanner(const std::wstring& dataFolder, const volatile LONG& stopFlag,
                             const IndexedVolume& volume, ScanStatistics& statistics, DWORD maxRecordBytes)
    : dataFolder_(dataFolder),
      stopFlag_(stopFlag),
      volume_(volume),
      statistics_(statistics),
      maxRecordBytes_(maxRecordBytes) {}

VolumeScanner::~VolumeScanner() {
    if (recordCursor_) recordCursor_->Disconnect();
    if (allocationCursor_) allocationCursor_->Disconnect();
    if (database_) {
        try {
            database_->Close();
        } catch (const System::RootExceptionPtr&) {
        }
    }
    database_.Reset();
    if (!renamed_ && !temporaryPath_.empty()) DeleteFileW(temporaryPath_.c_str());
}

bool VolumeScanner::Stopping() const {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&stopFlag_), 0, 0) != 0 || !volume_.IsEnabled();
}

bool VolumeScanner::Walk(const std::wstring& root) {
    wchar_t temporary[MAX_PATH] = {};
    if (!GetTempFileNameW(dataFolder_.c_str(), L"qor", 0, temporary)) {
        QOR_RAISE_LAST_ERROR(System::ModuleCacheMain, L"GetTempFileName failed.");
    }
    temporaryPath_ = temporary;
    database_ = new QORDb2();
    database_->Open(temporary);
    if (database_->IsCreated()) {
        RegisterVolumeSchema(*database_);
    }
    recordCursor_ = new DbNodeCursor(DB::DbAccessReadWrite);
    allocationCursor_ = new DbNodeCursor(DB::DbAccessReadWrite);
    recordCursor_->Connect(database_.Get());
    allocationCursor_->Connect(database_.Get());

    statistics_.AddItem();
    FolderLister lister(statistics_);
    std::deque<DirectoryWorkItem> queue;
    DirectoryWorkItem current{root, 0};
    for (bool first = true;; first = false) {
        if (Stopping()) return false;
        if (!first) {
            current = std::move(queue.front());
            queue.pop_front();
        }
        // A folder that cannot be listed keeps its empty node; the root gets an empty record.
        const bool listed = current.path.size() < kMaxPath && lister.List(current.path);
        if (first) rootListed_ = listed;
        if (current.path.size() < kMaxPath && (listed || first)) {
            lister.Sort();
            if (lister.FitRecord(maxRecordBytes_)) {
                ObjectPtr<System::Exception> e = new System::Exception(
                    System::Format(L"Folder too large for one index record, %u of %u entries kept: %ls",
                                   static_cast<unsigned>(lister.Kept()), static_cast<unsigned>(lister.Total()),
                                   current.path.c_str()),
                    0);
                System::ErrorLog::Write(*e, System::ModuleCacheMain, static_cast<WORD>(__LINE__));
            }
            if (const size_t leftOut = lister.Assemble(*allocationCursor_, queue)) LogNamesLeftOut(current.path, leftOut);
            const std::vector<wchar_t>& record = lister.Record();
            if (first) {
                recordCursor_->BeginInsert(kFolderSchemaId, true);
            } else {
                recordCursor_->Seek(current.node);
                recordCursor_->BeginUpdate();
            }
            recordCursor_->SetString(L"d", record.data(), static_cast<int>(record.size()));
            recordCursor_->Commit();
        }
        if (queue.empty()) break;
    }
    return true;
}

void VolumeScanner::CloseDatabase() {
    recordCursor_->Disconnect();
    allocationCursor_->Disconnect();
    database_->Close();
    database_.Reset();
}

}  // namespace QOR40Lib::Cache
