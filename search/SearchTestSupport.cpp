/*
 * Builds volume databases for the tests from an in-memory folder tree and serves them through a
 * CacheReader. WriteVolumeDatabase writes the tree depth-first into a fresh database; a folder's
 * record names subfolder nodes that are created empty beforehand. TestCacheReader owns each volume
 * with its own critical section. NextVolume hands volumes out per thread after BeginEnumVolumes,
 * and DiscardVolumeIndex closes a volume so that later walks skip it.
 */
#include "SearchTestSupport.h"
#include "VolumeSchema.h"

#include "DirectoryRecord.h"

#include "DbSchema.h"
#include "Exception.h"

#include <cstring>

namespace QOR40Lib::Search::Testing {

namespace {

using DB::DbNodeCursor;
using System::ObjectPtr;

constexpr BYTE kFolderSchema = Cache::kFolderSchemaId;

// Sums file sizes in KB down the whole subtree; e.g. files of 3 and 4 beside a subfolder holding a
// file of 5 give 12.
uint32_t FolderSize(const TestFolder& f) {
    uint32_t total = 0;
    for (const TestFile& file : f.files) total += file.sizeKB;
    for (const TestFolder& sub : f.folders) total += FolderSize(sub);
    return total;
}

// Writes f's record at node (0: the root folder, inserted after the root node), then its
// subfolders, whose empty nodes are made first so that the record can carry their ids.
void WriteFolder(DbNodeCursor& records, DbNodeCursor& nodes, const TestFolder& f, DWORD node) {
    std::vector<DWORD> childNodes;
    for (size_t i = 0; i < f.folders.size(); ++i)
        childNodes.push_back(nodes.InsertStandalone(kFolderSchema, [](DbNodeCursor&) {}));
    std::vector<Cache::RecordName> folderNames, fileNames;
    std::vector<Cache::SubfolderEntry> folderEntries;
    std::vector<Cache::FileEntry> fileEntries;
    // Index i of childNodes, folderNames and folderEntries all describe the same subfolder, so the
    // record lists the subfolders in the order given.
    for (size_t i = 0; i < f.folders.size(); ++i) {
        const TestFolder& sub = f.folders[i];
        folderNames.push_back({sub.name.c_str(), static_cast<DWORD>(sub.name.size())});
        folderEntries.push_back({childNodes[i], static_cast<BYTE>(sub.hidden ? 1 : 0),
                                 static_cast<LONG>(FolderSize(sub))});
    }
    for (const TestFile& file : f.files) {
        fileNames.push_back({file.name.c_str(), static_cast<DWORD>(file.name.size())});
        fileEntries.push_back({file.sizeKB, file.modified, file.created});
    }
    std::vector<wchar_t> record;
    Cache::WriteDirectoryRecord(record, folderNames, folderEntries, fileNames, fileEntries);
    if (f.damaged) {
        // The record's byte size plus 100 is written over its first 4 bytes; e.g. a 50-unit
        // record, 100 bytes long, gets 200.
        const DWORD pastEnd = static_cast<DWORD>(record.size() * 2 + 100);
        std::memcpy(record.data(), &pastEnd, 4);
    }
    // Node 0 means the root, inserted after the first node; every other folder updates the
    // standalone node its parent reserved. Subfolders follow only after the parent's commit.
    if (node == 0) {
        records.MoveFirst();
        records.BeginInsert(kFolderSchema, true);
    } else {
        records.Seek(node);
        records.BeginUpdate();
    }
    records.SetString(L"d", record.data(), static_cast<int>(record.size()));
    records.Commit();
    for (size_t i = 0; i < f.folders.size(); ++i) WriteFolder(records, nodes, f.folders[i], childNodes[i]);
}

}  // namespace

void WriteVolumeDatabase(const std::wstring& path, const TestFolder& root) {
    // The old file is removed so the tree goes into an empty database; the result is not checked,
    // so a missing file does not stop the write.
    DeleteFileW(path.c_str());
    ObjectPtr<DB::QORDb2> database = new DB::QORDb2();
    database->Open(path.c_str());
    Cache::RegisterVolumeSchema(*database);
    ObjectPtr<DbNodeCursor> records = new DbNodeCursor(DB::DbAccessReadWrite);
    ObjectPtr<DbNodeCursor> nodes = new DbNodeCursor(DB::DbAccessReadWrite);
    records->Connect(database.Get());
    nodes->Connect(database.Get());
    WriteFolder(*records, *nodes, root, 0);
    records->Disconnect();
    nodes->Disconnect();
    database->Close();
}

// Volumes already discarded have no database and are skipped; a failing close is swallowed so that
// the destructor does not throw.
TestCacheReader::~TestCacheReader() {
    for (auto& v : volumes_) {
        if (!v->database) continue;
        try {
            v->database->Close();
        } catch (const System::RootExceptionPtr&) {
        }
    }
}

void TestCacheReader::AddVolume(const std::wstring& root, const std::wstring& databasePath) {
    auto volume = std::make_unique<Volume>();
    volume->root = root;
    volume->database = new DB::QORDb2();
    volume->database->Open(databasePath.c_str());
    volumes_.push_back(std::move(volume));
}

void TestCacheReader::WriteVolumes(bool mapForReaders) {
    for (auto& v : volumes_) {
        System::ScopedLock lock(v->lock);
        if (!v->database) continue;
        System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessReadWrite);
        cursor->Connect(v->database.Get());
        if (cursor->MoveNext()) {
            wchar_t* text = nullptr;
            DWORD length = 0;
            cursor->ReadStringInPlace(0, text, length);
            // The root record is copied out of the in-place text before the update starts, then
            // written back unchanged.
            const std::vector<wchar_t> record(text, text + length);
            cursor->BeginUpdate();
            cursor->SetString(L"d", record.data(), static_cast<int>(record.size()));
            cursor->Commit();
        }
        cursor->Disconnect();
        if (mapForReaders) v->database->MapForReaders([] { return false; });
    }
}

void TestCacheReader::MapVolumes() {
    for (auto& v : volumes_) {
        System::ScopedLock lock(v->lock);
        if (v->database) v->database->SetMapped(true, false);
    }
}

// Each thread keeps its own position, so BeginEnumVolumes resets only the calling thread's walk.
thread_local size_t TestCacheReader::position_ = 0;

bool TestCacheReader::NextVolume(DB::DbNodeCursor& cursor, std::wstring& rootPath, Cache::VolumeLockHolder& holder) {
    while (position_ < volumes_.size()) {
        const size_t index = position_++;
        if (hook_) hook_(index);
        Volume& v = *volumes_[index];
        holder.lock = &v.lock;
        // The lock is taken and recorded in the holder before the database check. A discarded
        // volume is therefore released and skipped, while a served volume returns with its lock
        // still held for the caller to release.
        v.lock.Enter();
        holder.held = true;
        if (!v.database) {
            holder.Release();
            continue;
        }
        rootPath = v.root;
        cursor.Connect(v.database.Get());
        cursor.MoveNext();
        return true;
    }
    return false;
}

void TestCacheReader::DiscardVolumeIndex(DB::QORDb2* database) {
    for (auto& v : volumes_) {
        System::ScopedLock lock(v->lock);
        if (v->database.Get() != database) continue;
        // The path is read before Close and Reset; the null database then makes NextVolume and the
        // destructor skip this volume.
        discarded.push_back(database->Path());
        v->database->Close();
        v->database.Reset();
    }
}

}  // namespace QOR40Lib::Search::Testing
