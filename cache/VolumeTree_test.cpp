// The tree operations of VolumeTree on volume databases built by scanning the test drive T:.
#include "VolumeTree.h"

#include "CacheTestSupport.h"

#include "DbNodeCursor.h"
#include "Exception.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QOR40Lib;
using namespace QOR40Lib::Cache;
using namespace QOR40Lib::Cache::Testing;
using System::ObjectPtr;
using System::ScopedLock;

namespace {

// Each test starts from an emptied T: and builds its volume database with Scan, which rebuilds the
// host's index by scanning the drive.
class VolumeTreeTest : public ::testing::Test {
protected:
    void SetUp() override { EmptyFolder(kVolumeT); }

    DB::QORDb2& Scan() { return host_.Rebuild(); }
    DWORD CheckSizes(DB::QORDb2& db, DWORD node) { return CheckFolderSizes(db, node); }

    TestHost host_;
};

// The path given to ResolvePath is in upper case while the folders on disk are "Dir" and "Sub", so
// the match goes by CompareUpper, not by exact case. The root alone gives a chain of depth 1 with
// a record. T:\DIR\SUB gives depth 3 (root, Dir, Sub), and chain.Record() is the last folder's
// record, holding only leaf.txt.
TEST_F(VolumeTreeTest, ResolvePathFollowsNamesWithoutRegardToCase) {
    MakeFolder(L"T:\\Dir");
    MakeFolder(L"T:\\Dir\\Sub");
    MakeFile(L"T:\\Dir\\Sub\\leaf.txt");
    DB::QORDb2& db = Scan();
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(&db);
    PathChain chain;
    ASSERT_TRUE(VolumeTree::ResolvePath(L"T:\\", *cursor, chain));
    EXPECT_EQ(chain.depth, 1);
    EXPECT_EQ(chain.hasRecord, 1);
    ASSERT_TRUE(VolumeTree::ResolvePath(L"T:\\DIR\\SUB", *cursor, chain));
    EXPECT_EQ(chain.depth, 3);
    EXPECT_EQ(chain.nodes[1], FindFolder(db, {L"Dir"}));
    EXPECT_EQ(chain.nodes[2], FindFolder(db, {L"Dir", L"Sub"}));
    ASSERT_EQ(chain.Record().FileCount(), 1);
    EXPECT_EQ(FileNameIterator(chain.Record()).NameString(), L"leaf.txt");
    EXPECT_FALSE(VolumeTree::ResolvePath(L"T:\\DIR\\MISSING", *cursor, chain));
    cursor->Disconnect();
}

// Overwrites a folder's size in its parent's record.
void SetStoredSize(DB::DbNodeCursor& cursor, DWORD parent, int index, LONG size) {
    // Writable mapped mode makes ReadStringInPlace hand back a pointer into the mapped view, so
    // the memcpy below edits the stored record directly. length counts wchar_t code units, so it
    // is doubled to give DirectoryRecord bytes. Mapping is switched off again afterwards.
    cursor.Database()->SetMapped(true, true);
    cursor.Seek(parent);
    wchar_t* text;
    DWORD length;
    cursor.ReadStringInPlace(0, text, length);
    const DirectoryRecord r(text, length * 2);
    memcpy(reinterpret_cast<BYTE*>(text) + r.SubfolderSizeOffset(index), &size, 4);
    cursor.Database()->SetMapped(false, false);
}

TEST_F(VolumeTreeTest, PropagateFolderSizesRepairsThePathUpwards) {
    MakeFolder(L"T:\\a");
    MakeFolder(L"T:\\a\\b");
    MakeFolder(L"T:\\a\\b\\c");
    MakeFile(L"T:\\a\\b\\c\\f", 3072);
    MakeFolder(L"T:\\other");
    MakeFile(L"T:\\other\\g", 1024);
    DB::QORDb2& db = Scan();
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessReadWrite);
    cursor->Connect(&db);
    const DWORD a = FindFolder(db, {L"a"}), b = FindFolder(db, {L"a", L"b"});
    PathChain chain;
    ASSERT_TRUE(VolumeTree::ResolvePath(L"T:\\A\\B\\C", *cursor, chain));
    // nodes[0] is the root folder, whose first subfolder in upper-case order is a (A before
    // OTHER); a's only subfolder is b, and b's is c. All three stale sizes along the path, one of
    // them unknown, are repaired by propagating from c upwards, because every level changes. The
    // expected 4 matches f's 3 KB plus g's 1 KB.
    SetStoredSize(*cursor, chain.nodes[0], 0, 777);
    SetStoredSize(*cursor, a, 0, kFolderSizeUnknown);
    SetStoredSize(*cursor, b, 0, 5);
    VolumeTree::PropagateFolderSizes(*cursor, chain);
    EXPECT_EQ(CheckSizes(db, 0), 4u);

    // 99 is a known size on b's entry in a, so the onlyUnknown pass leaves it; the full pass then
    // recomputes it.
    SetStoredSize(*cursor, a, 0, 99);  // b, below a folder of the root
    VolumeTree::ComputeFolderSizes(*cursor, true);
    EXPECT_EQ(ReadFolder(db, a).Record().Subfolder(0).sizeKb, 99) << "below the root only unknown sizes";
    VolumeTree::ComputeFolderSizes(*cursor, false);
    EXPECT_EQ(CheckSizes(db, 0), 4u);
    cursor->Disconnect();

    // ComputeFolderSizes needs write access, so a read-only cursor raises DbException 0x30024,
    // which reaches the test as a RootExceptionPtr.
    ObjectPtr<DB::DbNodeCursor> reader = new DB::DbNodeCursor(DB::DbAccessRead);
    reader->Connect(&db);
    try {
        VolumeTree::ComputeFolderSizes(*reader, false);
        ADD_FAILURE() << "a read-only cursor must not edit";
    } catch (const System::RootExceptionPtr& e) {
        EXPECT_EQ(e.GetException()->Status(), 0x30024u);
    }
    reader->Disconnect();
}

// After a listing of a whole subtree, sizes anywhere below its top may be stale, not only
// the unknown ones.
TEST_F(VolumeTreeTest, PropagateFolderSizesOfAWholeSubtreeRepairsTheKnownSizesBelowItToo) {
    MakeFolder(L"T:\\a");
    MakeFolder(L"T:\\a\\b");
    MakeFolder(L"T:\\a\\b\\c");
    MakeFile(L"T:\\a\\b\\c\\f", 3072);
    MakeFolder(L"T:\\a\\b\\d");
    MakeFile(L"T:\\a\\b\\d\\g", 1024);
    DB::QORDb2& db = Scan();
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessReadWrite);
    cursor->Connect(&db);
    const DWORD b = FindFolder(db, {L"a", L"b"});
    PathChain chain;
    ASSERT_TRUE(VolumeTree::ResolvePath(L"T:\\A\\B", *cursor, chain));
    // In b's record, c is entry 0 and d is entry 1 (C before D). A plain propagation recomputes
    // d's unknown size but keeps c's wrong 50; only wholeSubtree recomputes every size below b.
    SetStoredSize(*cursor, b, 0, 50);
    SetStoredSize(*cursor, b, 1, kFolderSizeUnknown);
    VolumeTree::PropagateFolderSizes(*cursor, chain);
    EXPECT_EQ(ReadFolder(db, b).Record().Subfolder(0).sizeKb, 50) << "along the path only unknown sizes below";
    VolumeTree::PropagateFolderSizes(*cursor, chain, true);
    EXPECT_EQ(CheckSizes(db, 0), 4u);
    cursor->Disconnect();
}

TEST_F(VolumeTreeTest, DeleteFolderNodesFreesTheWholeSubtree) {
    MakeFolder(L"T:\\gone");
    MakeFolder(L"T:\\gone\\one");
    MakeFolder(L"T:\\gone\\one\\two");
    MakeFolder(L"T:\\kept");
    DB::QORDb2& db = Scan();
    const std::vector<DWORD> nodes = {FindFolder(db, {L"gone"}), FindFolder(db, {L"gone", L"one"}),
                                      FindFolder(db, {L"gone", L"one", L"two"})};
    // DeleteFolderNodes runs with the volume's lock held, as the tree operations require.
    IndexedVolume* t = host_.Volume(kVolumeT);
    {
        ScopedLock lock(t->lock);
        ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessReadWrite);
        cursor->Connect(t->database.Get());
        VolumeTree::DeleteFolderNodes(*cursor, nodes[0]);
        cursor->Disconnect();
    }
    // A node id is the offset of its block, so each deleted folder's node must appear as a free
    // block in one of the size classes 1 to kSizeClasses, while the sibling kept stays findable.
    for (DWORD node : nodes) {
        bool freed = false;
        for (int c = 1; c <= DB::QORDb2::kSizeClasses && !freed; ++c) {
            for (const auto& block : db.FreeBlocks(c)) freed = freed || block.offset == node;
        }
        EXPECT_TRUE(freed) << node;
    }
    EXPECT_NE(FindFolder(db, {L"kept"}), 0u);
}

}  // namespace
