/*
 * Tests one database file end to end: the exact bytes of a new file, how Open sorts short, foreign
 * and damaged files, Reset after damage, the size-class arithmetic, the allocator's splitting,
 * slot reuse and page linking, the 2 GB limit, file locking and when the checksum gets written.
 * Most tests open a database through the shared support helpers, act through the public allocator
 * calls, then check the in-memory free lists, the bytes on disk, or both. Some tests close the
 * database and open it again, so that what Load reads back is checked as well.
 */
#include "DbTestSupport.h"

namespace QOR40Lib::DB::Testing {
namespace {

// Repeats the engine's magic and first-page formula so that expected offsets come from the file
// layout and not from the code under test.
constexpr BYTE kMagic[10] = {0x00, 0x20, 0x20, 0x1A, 'Q', 'O', 'R', 'D', 'B', '2'};

DWORD FirstPage(int sizeClass) { return 0x1000 + (sizeClass - 1) * 0x800; }

class DbFileTest : public ::testing::Test {
protected:
    std::wstring Path() const { return dir_.File(L"test.db"); }

    TempDir dir_;
};

TEST_F(DbFileTest, NewFileHasTheEmptyLayout) {
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        EXPECT_TRUE(db->IsCreated());
        bool dirty = false;
        EXPECT_TRUE(db->IsOpen(dirty));
        EXPECT_TRUE(dirty);
        // 63777 is 0xF921: 0xF800 bytes of fixed area, a 271-byte sysroot record and the 18 tail
        // bytes (5 for the terminator, 13 for the root node).
        EXPECT_EQ(db->End(), 63777u);
        EXPECT_EQ(db->NextSchemaId(), 2);
        ASSERT_EQ(db->Schemas().size(), 1u);
        DbSchema* sysroot = db->FindSchema(1);
        ASSERT_NE(sysroot, nullptr);
        EXPECT_EQ(sysroot->Description(), L"__sysroot");
        EXPECT_TRUE(sysroot->IsFixedLayout());
        // RootPtd starts at 130 and its size field reads 4, so 130 + 4 gives the 134-byte record.
        EXPECT_EQ(sysroot->FixedRecordSize(), 134u);
        EXPECT_EQ(sysroot->GetField(L"RootNodeId")->Size(), 130u);
        EXPECT_EQ(sysroot->GetField(L"RootPtd")->Offset(), 130u);
        db->Close();
        EXPECT_FALSE(db->IsOpen());
    }
    const std::vector<BYTE> f = ReadFileBytes(Path());
    ASSERT_EQ(f.size(), 63777u);
    EXPECT_EQ(memcmp(f.data(), kMagic, 10), 0);
    EXPECT_EQ(Dword(f, 0xA), ImageChecksum(f));
    for (size_t i = 0xE; i < 0x1000; ++i) ASSERT_EQ(f[i], 0) << i;
    for (int k = 1; k <= 28; ++k) {
        for (int slot = 0; slot < 255; ++slot) {
            ASSERT_EQ(Dword(f, FirstPage(k) + 8 * slot), 2u);
            ASSERT_EQ(Dword(f, FirstPage(k) + 8 * slot + 4), 0u);
        }
        ASSERT_EQ(Dword(f, FirstPage(k) + 8 * 255), 0u);
        ASSERT_EQ(Dword(f, FirstPage(k) + 8 * 255 + 4), 0u);
    }
    EXPECT_EQ(f[0xF000], 2);
    for (size_t i = 0xF001; i < 0xF800; ++i) ASSERT_EQ(f[i], 0) << i;
    // The schema record of "__sysroot": id, description, 2 fields, each name/type/size.
    EXPECT_EQ(f[0xF800], 1);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&f[0xF801])), L"__sysroot");
    // The 16-bit value 140 is 2 × 70, the bytes of the two 70-byte field entries at +131 and +201,
    // so the record ends at 131 + 140 = 271.
    EXPECT_EQ(f[0xF800 + 129] | (f[0xF800 + 130] << 8), 140);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&f[0xF800 + 131])), L"RootNodeId");
    EXPECT_EQ(f[0xF800 + 131 + 64], 7);
    EXPECT_EQ(Dword(f, 0xF800 + 131 + 66), 130u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&f[0xF800 + 201])), L"RootPtd");
    EXPECT_EQ(f[0xF800 + 201 + 64], 6);
    EXPECT_EQ(Dword(f, 0xF800 + 201 + 66), 4u);
    // From 0xF800 + 271 to the end, the terminator and root node are all zero.
    for (size_t i = 0xF800 + 271; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;
}

struct OpenCase {
    const char* name;
    std::vector<BYTE> content;
    DWORD status;  // 0: opens and creates a new database
};

// A file of the given size that is zero except for a correct magic.
std::vector<BYTE> WithMagic(size_t size) {
    std::vector<BYTE> bytes(size, 0);
    memcpy(bytes.data(), kMagic, 10);
    return bytes;
}

// 5000 bytes pass the magic test and the end_ > 0x1000 test. Load then reads class 1's first
// free-list page at 0x1000, and that read runs to 6144, past the end of the file.
std::vector<BYTE> SealedShortFile() {
    std::vector<BYTE> bytes = WithMagic(5000);
    SealImage(bytes);
    return bytes;
}

class DbOpenCaseTest : public DbFileTest, public ::testing::WithParamInterface<OpenCase> {};

// Open leaves the database open whether it succeeds or raises, so IsOpen holds in both branches.
TEST_P(DbOpenCaseTest, RecognisesTheFile) {
    const OpenCase& c = GetParam();
    WriteFileBytes(Path(), c.content);
    ObjectPtr<QORDb2> db(new QORDb2());
    const DWORD status = DbStatusOf([&] { db->Open(Path().c_str()); });
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(db->IsOpen());
    if (status == 0) {
        EXPECT_TRUE(db->IsCreated());
        db->Close();
        EXPECT_EQ(ReadFileBytes(Path()).size(), 63777u);
    } else {
        // The damaged file stays open and locked until the caller resets or closes it.
        ObjectPtr<QORDb2> other(new QORDb2());
        // The first handle holds a lock over the whole range, so a second Open fails with
        // DbOpenFailed, not with the damage status.
        EXPECT_EQ(DbStatusOf([&] { other->Open(Path().c_str()); }), DbOpenFailed);
        db->Close();
        // A failed open writes nothing, so the damaged bytes survive until a Reset.
        EXPECT_EQ(ReadFileBytes(Path()), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DbOpenCaseTest,
    ::testing::Values(OpenCase{"Empty", {}, 0}, OpenCase{"OneByte", {0x55}, 0},
                      OpenCase{"TwoBytes", {0, 0x20}, DbFormatNotRecognised},
                      OpenCase{"FiveBytes", {0, 0x20, 0x20, 0x1A, 'Q'}, DbFormatNotRecognised},
                      OpenCase{"NineBytesOfMagic", std::vector<BYTE>(kMagic, kMagic + 9), DbFormatNotRecognised},
                      OpenCase{"OtherMagic", std::vector<BYTE>(70000, 0x20), DbFormatNotRecognised},
                      OpenCase{"MagicOnlyHeader", WithMagic(4096), DbIntegrityCheckFailed},
                      OpenCase{"WrongChecksum", WithMagic(70000), DbIntegrityCheckFailed},
                      OpenCase{"SealedButTooShort", SealedShortFile(), DbIntegrityCheckFailed}),
    [](const ::testing::TestParamInfo<OpenCase>& p) { return std::string(p.param.name); });

TEST_F(DbFileTest, ChangedChecksumFailsAndResetGivesAnEmptyDatabase) {
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        BuildPopulatedDatabase(*db, 40, 1);
    }
    std::vector<BYTE> f = ReadFileBytes(Path());
    // Flipping one bit of the stored checksum at 0xA is enough to fail the integrity check.
    f[0xA] ^= 0x01;
    WriteFileBytes(Path(), f);

    ObjectPtr<QORDb2> db(new QORDb2());
    ObjectPtr<DbException> e = CatchDb([&] { db->Open(Path().c_str()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbIntegrityCheckFailed);
    EXPECT_EQ(e->Message(), L"QORDB2 Open: 数据库完整性校验失败。");
    EXPECT_EQ(e->Module(), 1);
    EXPECT_EQ(e->Database(), db.Get());

    ASSERT_TRUE(db->Reset());
    EXPECT_EQ(db->End(), 63777u);
    EXPECT_EQ(db->Schemas().size(), 1u);
    EXPECT_EQ(db->NextSchemaId(), 2);
    DbNodeCursor cursor(DbAccessReadWrite);
    cursor.Connect(db.Get());
    EXPECT_FALSE(cursor.MoveNext());
    cursor.Disconnect();
    db->Close();
    // After Close no stream is active, so Reset returns false.
    EXPECT_FALSE(db->Reset());

    const std::vector<BYTE> fresh = ReadFileBytes(Path());
    ASSERT_EQ(fresh.size(), 63777u);
    EXPECT_EQ(Dword(fresh, 0xA), ImageChecksum(fresh));
    ObjectPtr<QORDb2> again = OpenDb(Path());
    // The reset file is longer than one byte, so this Open loads it instead of creating it.
    EXPECT_FALSE(again->IsCreated());
}

TEST_F(DbFileTest, SizeClasses) {
    // Worked values. 17 has its top bit at 4 and is not a power of two, so 4 - 2 = 2. 32 has its
    // top bit at 5 and is a power of two, so 5 - 3 = 2. 16385 gives 14 - 2 = 12. 2^31 gives 31 - 3
    // = 28.
    const std::pair<ULONGLONG, int> cases[] = {{0, 1},      {1, 1},      {16, 1},          {17, 2},
                                               {32, 2},     {33, 3},     {64, 3},          {16385, 12},
                                               {32768, 12}, {32769, 13}, {(1ull << 30) + 1, 28}, {1ull << 31, 28}};
    for (const auto& [n, sizeClass] : cases) EXPECT_EQ(QORDb2::SizeClass(n), sizeClass) << n;
    EXPECT_EQ(QORDb2::FreeListClass(16), 1);
    // A 32768-byte free block is listed one class below its request class: 12 - 1 = 11.
    EXPECT_EQ(QORDb2::FreeListClass(32768), 11);
}

TEST_F(DbFileTest, FirstAllocationGrowsAndListsTheSpare) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    // No class has a free block yet, so Grow runs. Ten percent of 63777 is 6377, which leaves 6360
    // spare, less than 32768. The growth therefore becomes 17 + 32768, and the 32768-byte spare
    // goes into slot 0 of class 11.
    EXPECT_EQ(db->db_alloc(17), 0xF921u);
    EXPECT_EQ(db->End(), 0xF921u + 17 + 32768);
    ASSERT_EQ(db->FreeBlocks(11).size(), 1u);
    const QORDb2::FreeBlock block = db->FreeBlocks(11).front();
    EXPECT_EQ(block.offset, 0xF921u + 17);
    EXPECT_EQ(block.size, 32768u);
    EXPECT_EQ(block.slot, FirstPage(11));
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11)), 0xF921u + 17);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11) + 4), 32768u);
    for (int k = 1; k <= 28; ++k) {
        EXPECT_EQ(db->FreeBlocks(k).empty(), k != 11) << k;
    }
}

TEST_F(DbFileTest, AllocationSplitsInPlaceOrReleasesTheSlot) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    db->db_alloc(17);
    const DWORD spare = 0xF921 + 17;
    // The rest stays in the class: the entry is rewritten in its slot and keeps its place.
    EXPECT_EQ(db->db_alloc(100), spare);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11)), spare + 100);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11) + 4), 32668u);
    // The rest belongs to a lower class: the slot is released and the rest listed there.
    EXPECT_EQ(db->db_alloc(16384), spare + 100);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11)), 1u);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11) + 4), 0u);
    EXPECT_TRUE(db->FreeBlocks(11).empty());
    ASSERT_EQ(db->FreeBlocks(10).size(), 1u);
    EXPECT_EQ(db->FreeBlocks(10).front().offset, spare + 100 + 16384);
    EXPECT_EQ(db->FreeBlocks(10).front().size, 32668u - 16384);
    // A released slot is the first one a later free reuses.
    const DWORD end = db->End();
    // FreeListClass(20000) is 11. Class 11's released slot 0 is taken before the frontier, and no
    // page is added, so End stays the same.
    db->Free(spare, 20000);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11)), spare);
    EXPECT_EQ(ReadDbDword(*db, FirstPage(11) + 4), 20000u);
    EXPECT_EQ(db->End(), end);
}

TEST_F(DbFileTest, SmallFreesAreLostAndSixteenBytesAreListed) {
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        const DWORD block = db->db_alloc(64);
        // Fifteen bytes is below the 16-byte minimum, so it only adds to the lost count.
        db->Free(block, 15);
        EXPECT_EQ(db->LostBytes(), 15u);
        EXPECT_TRUE(db->FreeBlocks(1).empty());
        db->Free(block + 15, 16);
        EXPECT_EQ(db->LostBytes(), 15u);
        ASSERT_EQ(db->FreeBlocks(1).size(), 1u);
        EXPECT_EQ(db->FreeBlocks(1).front().offset, block + 15);
    }
    const std::vector<BYTE> f = ReadFileBytes(Path());
    // The lost count reaches offset 0xF001 only through the flush on the final release.
    EXPECT_EQ(Dword(f, 0xF001), 15u);
    ObjectPtr<QORDb2> db = OpenDb(Path());
    EXPECT_EQ(db->LostBytes(), 15u);
    ASSERT_EQ(db->FreeBlocks(1).size(), 1u);
}

TEST_F(DbFileTest, The256thListedBlockLinksANewPage) {
    DWORD base = 0;
    DWORD newPage = 0;
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        base = db->db_alloc(256 * 16);
        // These 255 frees fill slots 0 to 254 of class 1 and leave the frontier on slot 255, which
        // is still (0, 0).
        for (DWORD i = 0; i < 255; ++i) db->Free(base + 16 * i, 16);
        EXPECT_EQ(ReadDbDword(*db, FirstPage(1) + 8 * 255), 0u);
        newPage = db->End();
        // With the frontier on slot 255, Free appends a 2048-byte page at the end of the file,
        // puts the block in its slot 0 and turns slot 255 into a link.
        db->Free(base + 16 * 255, 16);
        EXPECT_EQ(db->End(), newPage + 2048);
        EXPECT_EQ(ReadDbDword(*db, FirstPage(1) + 8 * 255), newPage);
        EXPECT_EQ(ReadDbDword(*db, FirstPage(1) + 8 * 255 + 4), 0u);
        ASSERT_EQ(db->FreeBlocks(1).size(), 256u);
        EXPECT_EQ(db->FreeBlocks(1).back().slot, newPage);
    }
    const std::vector<BYTE> f = ReadFileBytes(Path());
    ASSERT_EQ(f.size(), newPage + 2048u);
    EXPECT_EQ(Dword(f, newPage), base + 16 * 255);
    EXPECT_EQ(Dword(f, newPage + 4), 16u);
    for (int slot = 1; slot < 255; ++slot) ASSERT_EQ(Dword(f, newPage + 8 * slot), 2u);
    EXPECT_EQ(Dword(f, newPage + 8 * 255), 0u);

    ObjectPtr<QORDb2> db = OpenDb(Path());
    ASSERT_EQ(db->FreeBlocks(1).size(), 256u);
    EXPECT_EQ(db->FreeBlocks(1).front().offset, base);
    EXPECT_EQ(db->FreeBlocks(1).back().offset, base + 16 * 255);
    // The next block of the class goes to the new page's second slot.
    db->Free(db->db_alloc(32), 16);
    ASSERT_EQ(db->FreeBlocks(1).size(), 257u);
    EXPECT_EQ(db->FreeBlocks(1).back().slot, newPage + 8);
}

TEST_F(DbFileTest, OversizedAllocationIsRefused) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    const DWORD end = db->End();
    // 0x80000000 is above kMaxFileSize, so the request is refused before PrepareWrite and before
    // anything is written.
    ObjectPtr<DbException> e = CatchDb([&] { db->db_alloc(0x80000000ull); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbAllocTooLarge);
    EXPECT_EQ(e->Message(), L"db_alloc 超过最大大小: 2147483647");
    EXPECT_EQ(e->Module(), 1);
    EXPECT_EQ(db->End(), end);
}

// The file may not grow beyond 2 GB - 1 byte, where its 32-bit offsets would wrap. A real
// database is grown close to the limit (the new space is sparse), then refused.
TEST_F(DbFileTest, GrowthStopsAtTheTwoGigabyteLimit) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    // Ten percent of the file is far below the request, so the growth is n + 32768, which leaves
    // end at 0x7F017921.
    const DWORD big = db->db_alloc(0x7F000000);
    EXPECT_EQ(big, 0xF921u);
    const DWORD end = db->End();
    EXPECT_EQ(end, 0xF921u + 0x7F000000 + 32768);

    // 10% growth would pass the limit and the request does not fit: refused, nothing written.
    ObjectPtr<DbException> e = CatchDb([&] { db->db_alloc(0x01000000); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbAllocTooLarge);
    EXPECT_EQ(e->Message(), L"db_alloc 超过最大大小: 2147483647");
    EXPECT_EQ(db->End(), end);
    EXPECT_EQ(db->ActiveStream()->GetLength(), static_cast<LONGLONG>(end));

    // A request that fits below the limit gets the rest of it: growth is cut at the limit.
    const DWORD room = QORDb2::kMaxFileSize - end;
    // Ten percent of the file is far more than room - 100, so the growth is cut to the room that
    // is left. The 100-byte spare is listed in class 3.
    EXPECT_EQ(db->db_alloc(room - 100), end);
    EXPECT_EQ(db->End(), QORDb2::kMaxFileSize);
    // 40000 is class 13, and no listed block is that large, so Grow has to refuse it at the limit.
    EXPECT_EQ(DbStatusOf([&] { db->db_alloc(40000); }), DbAllocTooLarge);
    EXPECT_EQ(db->End(), QORDb2::kMaxFileSize);

    db->Close();
    ObjectPtr<QORDb2> again = OpenDb(Path());
    EXPECT_EQ(again->End(), QORDb2::kMaxFileSize);
    again->Close();
    DeleteFileW(Path().c_str());
}

TEST_F(DbFileTest, SecondOpenFailsWithTheSharingViolation) {
    ObjectPtr<QORDb2> first = OpenDb(Path());
    ObjectPtr<QORDb2> second(new QORDb2());
    ObjectPtr<DbException> e = CatchDb([&] { second->Open(Path().c_str()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbOpenFailed);
    EXPECT_EQ(e->Message(), L"打开数据库失败");
    EXPECT_EQ(e->Database(), second.Get());
    ASSERT_NE(e->Inner(), nullptr);
    const DWORD cause = e->Inner()->Status();
    EXPECT_TRUE(cause == ERROR_SHARING_VIOLATION || cause == ERROR_LOCK_VIOLATION) << cause;
    EXPECT_NE(e->Text().find(L"[InnerException: Win32Exception 0x"), std::wstring::npos);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_TRUE(first->IsOpen());
}

TEST_F(DbFileTest, TwoFlushesWriteTheChecksumOnce) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    db->Flush();
    const DWORD first = ReadDbDword(*db, 0xA);
    EXPECT_NE(first, 0u);
    bool dirty = true;
    db->IsOpen(dirty);
    EXPECT_FALSE(dirty);
    db->db_alloc(100);
    // flushed_ is already set, so this Flush writes nothing, and the stored checksum no longer
    // covers the new allocation.
    db->Flush();
    EXPECT_EQ(ReadDbDword(*db, 0xA), first);
}

TEST_F(DbFileTest, ReleasingTheLastReferenceFlushes) {
    {
        ObjectPtr<QORDb2> db = OpenDb(Path());
        BuildPopulatedDatabase(*db, 20, 2);
        EXPECT_EQ(db->Text().rfind(L"QORDb2 @ 0x", 0), 0u);
    }
    const std::vector<BYTE> f = ReadFileBytes(Path());
    EXPECT_EQ(Dword(f, 0xA), ImageChecksum(f));
    ObjectPtr<QORDb2> db = OpenDb(Path());
    EXPECT_EQ(db->Schemas().size(), 3u);
}

TEST_F(DbFileTest, FreeZeroedClearsTheBlock) {
    ObjectPtr<QORDb2> db = OpenDb(Path());
    const DWORD block = db->db_alloc(70000);
    const std::vector<BYTE> ones(70000, 0xAB);
    db->ActiveStream()->SeekFromStart(block);
    db->ActiveStream()->Write(ones.data(), ones.size());
    // The 70000 bytes are zeroed in two writes, 65536 and then 4464 bytes, before the block is
    // listed in class FreeListClass(70000) = 13.
    db->FreeZeroed(block, 70000);
    EXPECT_EQ(ReadDb(*db, block, 70000), std::vector<BYTE>(70000, 0));
    EXPECT_EQ(db->FreeBlocks(QORDb2::FreeListClass(70000)).back().offset, block);
}

}  // namespace
}  // namespace QOR40Lib::DB::Testing
