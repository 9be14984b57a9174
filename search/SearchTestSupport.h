// What the search tests and the search benchmark share: volume databases written from a tree
// described in memory (through the cache's own record format and the engine's inserts), and a
// CacheReader that serves such databases as volumes.
#pragma once

#include "CacheInterfaces.h"
#include "DbNodeCursor.h"
#include "QORDb2.h"

#include "Sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Search::Testing {

struct TestFile {
    TestFile(std::wstring fileName, uint32_t size = 0, uint32_t lastWrite = 0, uint32_t creation = 0)
        : name(std::move(fileName)), sizeKB(size), modified(lastWrite), created(creation) {}

    std::wstring name;
    uint32_t sizeKB;
    uint32_t modified;
    uint32_t created;
};

struct TestFolder {
    TestFolder(std::wstring folderName = {}, bool hiddenOrSystem = false, std::vector<TestFolder> subfolders = {},
               std::vector<TestFile> fileList = {}, bool damagedRecord = false)
        : name(std::move(folderName)),
          hidden(hiddenOrSystem),
          folders(std::move(subfolders)),
          files(std::move(fileList)),
          damaged(damagedRecord) {}

    std::wstring name;
    bool hidden;
    std::vector<TestFolder> folders;
    std::vector<TestFile> files;
    // Written with a header whose offsets point past the record.
    bool damaged;
};

// Writes the tree as a volume database (schema "db2_i", the root folder linked after the root
// node, every other folder standalone), names in the order given, folder sizes summed.
void WriteVolumeDatabase(const std::wstring& path, const TestFolder& root);

// Serves volume databases as the searchable volumes, in the order added.
class TestCacheReader : public Cache::CacheReader {
public:
    TestCacheReader() = default;
    TestCacheReader(const TestCacheReader&) = delete;
    TestCacheReader& operator=(const TestCacheReader&) = delete;
    ~TestCacheReader();

    // Opens the database for the volume at root ("T:\").
    void AddVolume(const std::wstring& root, const std::wstring& databasePath);
    // Maps every volume database read-only and leaves it so, as an owner that keeps its
    // databases mapped between searches would (the walk then finds them mapped).
    void MapVolumes();
    // Writes each volume's root folder record back unchanged under the volume's lock, as change
    // application writes (which leaves the read-only mapping); then, with mapForReaders, maps
    // it again for the readers as change application does after its batch.
    void WriteVolumes(bool mapForReaders);
    // Runs before each volume is handed out, with its index, on the caller's thread.
    void OnNextVolume(std::function<void(size_t)> hook) { hook_ = std::move(hook); }

    // Runs after each PauseBegin, on the caller's thread.
    void OnPauseBegin(std::function<void()> hook) { pauseHook_ = std::move(hook); }

    void PauseBegin() override {
        InterlockedIncrement(&pauseRequests);
        if (pauseHook_) pauseHook_();
    }
    void PauseReset() override { InterlockedExchange(&pauseRequests, 0); }
    void BeginEnumVolumes() override { position_ = 0; }
    bool NextVolume(DB::DbNodeCursor& cursor, std::wstring& rootPath, Cache::VolumeLockHolder& holder) override;
    void DiscardVolumeIndex(DB::QORDb2* database) override;

    volatile LONG pauseRequests = 0;
    std::vector<std::wstring> discarded;  // paths of the discarded databases

private:
    struct Volume {
        std::wstring root;
        System::ObjectPtr<DB::QORDb2> database;
        System::CriticalSection lock;
    };
    std::vector<std::unique_ptr<Volume>> volumes_;
    // Per thread, as the cache's own snapshot: several search threads may walk at once.
    static thread_local size_t position_;
    std::function<void(size_t)> hook_;
    std::function<void()> pauseHook_;
};

}  // namespace QOR40Lib::Search::Testing
