/*
 * Feeds lists of directory notices into a VolumeChangeQueue, takes them into a PendingBatch built
 * on the queue's heap and a caller's lock, runs PairRenames and compares each record, written out
 * by Describe, with the expected text. The cases pin down how notices collapse: a burst in one
 * folder becomes one record, notices flagged ownDatabase make none, and the halves of a rename are
 * joined even across other records. A second test checks that the queue can be filled again after
 * a batch has been taken and destroyed.
 */
#include "PendingChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {
namespace {

// One call to VolumeChangeQueue::Add; ownDatabase defaults to false, so only the case that needs
// it sets it.
struct Notice {
    const wchar_t* folder;
    const wchar_t* name;
    LONG action;
    bool directory;
    bool ownDatabase = false;
};

// A record as text: kind, folder, the three names and the folder's flags after the batch.
std::wstring Describe(const PendingChange& c) {
    // Dereferences folder, so every record the cases produce must have one; an empty name prints
    // as nothing after its '=', e.g. a plain modify gives "2 T:\a m=x.txt n= o= f=1".
    return std::to_wstring(c.kind) + L" " + std::wstring(c.folder->path) + L" m=" + std::wstring(c.modifiedName) +
           L" n=" + std::wstring(c.newName) + L" o=" + std::wstring(c.oldName) + L" f=" +
           std::to_wstring(c.folder->flags);
}

// name also becomes the test's suffix through the lambda at the end of the instantiation, so it
// must be a valid test name.
struct QueueCase {
    const char* name;
    std::vector<Notice> notices;
    std::vector<std::wstring> paired;  // the records after PairRenames
};

class PendingQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(PendingQueueTest, RecordsFollowTheNotices) {
    System::CriticalSection lock;
    VolumeChangeQueue queue;
    for (const Notice& n : GetParam().notices) queue.Add(n.folder, n.name, n.action, n.directory, n.ownDatabase);
    // The batch is built on the queue's own heap, and TakeInto must leave the queue empty.
    PendingBatch batch(queue.Heap(), lock);
    queue.TakeInto(batch);
    EXPECT_TRUE(queue.IsEmpty());
    // Pairing runs on the taken records, so the expected strings are the state after both steps.
    PairRenames(batch.changes);
    std::vector<std::wstring> records;
    for (const PendingChange& c : batch.changes) records.push_back(Describe(c));
    EXPECT_EQ(GetParam().paired, records);
}

// Rename cases: the two halves of a folder rename become one record with both names followed by
// one with none, even with a record for T:\b between them; a lone half, or a file rename, leaves
// only a record with no names. Folder keys differ by case, so T:\a and T:\A stay two records.
INSTANTIATE_TEST_SUITE_P(
    Batches, PendingQueueTest,
    ::testing::Values(
        QueueCase{"ModifiedFileIsNamed",
                  {{L"T:\\a", L"x.txt", FILE_ACTION_MODIFIED, false}},
                  {L"2 T:\\a m=x.txt n= o= f=1"}},
        QueueCase{"BurstInOneFolderIsOneRecord",
                  {{L"T:\\a", L"x.txt", FILE_ACTION_ADDED, false},
                   {L"T:\\a", L"y.txt", FILE_ACTION_ADDED, false},
                   {L"T:\\a", L"x.txt", FILE_ACTION_REMOVED, false}},
                  {L"0 T:\\a m= n= o= f=7"}},
        QueueCase{"OwnDatabaseWritesMakeNoRecord",
                  {{L"T:\\data", L"3ABC.db", FILE_ACTION_MODIFIED, false, true}},
                  {}},
        QueueCase{"FolderRenameIsPaired",
                  {{L"T:\\", L"Old", FILE_ACTION_RENAMED_OLD_NAME, true},
                   {L"T:\\", L"New", FILE_ACTION_RENAMED_NEW_NAME, true}},
                  {L"2 T:\\ m= n=New o=Old f=9", L"0 T:\\ m= n= o= f=9"}},
        QueueCase{"RenameHalvesPairAcrossOtherRecords",
                  {{L"T:\\a", L"Old", FILE_ACTION_RENAMED_OLD_NAME, true},
                   {L"T:\\b", L"x.txt", FILE_ACTION_MODIFIED, false},
                   {L"T:\\a", L"New", FILE_ACTION_RENAMED_NEW_NAME, true}},
                  {L"2 T:\\a m= n=New o=Old f=9", L"2 T:\\b m=x.txt n= o= f=1", L"0 T:\\a m= n= o= f=9"}},
        QueueCase{"LoneOldNameRelists",
                  {{L"T:\\a", L"Gone", FILE_ACTION_RENAMED_OLD_NAME, true}},
                  {L"0 T:\\a m= n= o= f=9"}},
        QueueCase{"LoneNewNameRelists",
                  {{L"T:\\a", L"Came", FILE_ACTION_RENAMED_NEW_NAME, true}},
                  {L"0 T:\\a m= n= o= f=9"}},
        QueueCase{"FileRenameIsAFolderRelist",
                  {{L"T:\\a", L"x.txt", FILE_ACTION_RENAMED_OLD_NAME, false},
                   {L"T:\\a", L"y.txt", FILE_ACTION_RENAMED_NEW_NAME, false}},
                  {L"0 T:\\a m= n= o= f=9"}},
        QueueCase{"NewSubfolderIsListedOnItsOwn",
                  {{L"T:\\a", L"Sub", FILE_ACTION_ADDED, true},
                   {L"T:\\a\\Sub", L"f.txt", FILE_ACTION_ADDED, false}},
                  {L"0 T:\\a m= n= o= f=3", L"1 T:\\a m=Sub n= o= f=3", L"0 T:\\a\\Sub m= n= o= f=3"}},
        QueueCase{"FolderKeysAreCaseSensitive",
                  {{L"T:\\a", L"x", FILE_ACTION_ADDED, false}, {L"T:\\A", L"y", FILE_ACTION_ADDED, false}},
                  {L"0 T:\\a m= n= o= f=3", L"0 T:\\A m= n= o= f=3"}}),
    [](const ::testing::TestParamInfo<QueueCase>& c) { return std::string(c.param.name); });

TEST(PendingQueueTest, QueueIsReusableAfterABatchWasTaken) {
    System::CriticalSection lock;
    VolumeChangeQueue queue;
    queue.Add(L"T:\\a", L"x", FILE_ACTION_ADDED, false, false);
    {
        // The batch lives only in this block, so it is destroyed before the next Add.
        PendingBatch batch(queue.Heap(), lock);
        queue.TakeInto(batch);
        ASSERT_EQ(1u, batch.changes.size());
    }
    queue.Add(L"T:\\a", L"y", FILE_ACTION_ADDED, false, false);
    // The second Add starts a fresh record rather than reaching the one already taken.
    ASSERT_EQ(1u, queue.Changes().size());
    EXPECT_EQ(L"0 T:\\a m= n= o= f=3", Describe(queue.Changes()[0]));
}

}  // namespace
}  // namespace QOR40Lib::Monitor
