/*
 * Tests of DbNodeCursor, each against a new database file in its own temporary directory. The
 * fixture adds the schema "rec" and connects a read-write cursor that stands on the root node.
 * Helpers insert through that cursor, read its current record, and walk the top-level list with a
 * separate read-only cursor. The tests cover how lists link, the bytes of a node, updates in place
 * and out of line, deletes, standalone inserts, and a table of calls refused in the wrong state.
 * Later tests cover reads from a mapped file, including SeekStringInPlace against damaged nodes,
 * and a closed or reset database.
 */
#include "DbTestSupport.h"

#include <functional>

namespace QOR40Lib::DB::Testing {
namespace {

constexpr DWORD kRoot = QORDb2::kRootNode;

// A new database with the schema "rec" (id 2): String s (max 100 characters), Int32 n.
class DbCursorTest : public ::testing::Test {
protected:
    // AddSchema must hand out id 2 here, because every Insert and BeginInsert(2, ...) below
    // depends on it.
    void SetUp() override {
        db_ = OpenDb(dir_.File(L"cursor.db"));
        ObjectPtr<DbSchema> schema(new DbSchema(L"rec"));
        schema->AddField(L"s", DbFieldType::String, 100);
        schema->AddField(L"n", DbFieldType::Int32);
        ASSERT_EQ(db_->AddSchema(schema.Get()), 2);
        cursor_.Connect(db_.Get());
    }

    // Inserts a linked "rec" after the cursor's position; returns the new node.
    DWORD Insert(const wchar_t* s, LONG n = 0) {
        // Each linked insert goes after the current node, and Commit makes the new node current.
        // Repeated calls therefore build the list in call order.
        cursor_.BeginInsert(2, true);
        cursor_.SetString(L"s", s);
        cursor_.SetInt32(L"n", n);
        cursor_.Commit();
        return cursor_.Position();
    }

    void MixedRecordRoundTripBody();

    std::wstring S() {
        std::wstring text;
        // Read returns the schema of the current record. The field is looked up by name on each
        // call, so S works on whatever node the cursor stands on.
        cursor_.ReadString(*cursor_.Read()->GetField(L"s"), text);
        return text;
    }

    LONG N() {
        LONG n = 0;
        // Reads exactly the 4 bytes of the Int32 field. A type other than Int32 would raise
        // instead of returning a value.
        ReadFixed(*cursor_.Read()->GetField(L"n"), DbFieldType::Int32, cursor_, &n, 4);
        return n;
    }

    // The strings of the top-level list, checking each node's previous pointer on the way.
    std::vector<std::wstring> TopList() {
        // A second cursor on the same database, so the walk never moves cursor_. It starts on the
        // root node, so the first MoveNext reaches the head of the list.
        DbNodeCursor walker(DbAccessRead);
        walker.Connect(db_.Get());
        std::vector<std::wstring> names;
        // The first node's previous must be the root node, and each later node's previous must be
        // the node read just before it.
        DWORD previous = kRoot;
        while (walker.MoveNext()) {
            EXPECT_EQ(walker.Previous(), previous);
            previous = walker.Position();
            std::wstring text;
            walker.ReadString(*walker.Read()->GetField(L"s"), text);
            names.push_back(text);
        }
        return names;
    }

    // Members are destroyed in reverse order: cursor_ first, then db_, then dir_. The directory
    // therefore outlives the database file and the cursor that holds it.
    TempDir dir_;
    ObjectPtr<QORDb2> db_;
    DbNodeCursor cursor_{DbAccessReadWrite};
};

using Names = std::vector<std::wstring>;

TEST_F(DbCursorTest, NewCursorStandsOnTheRootNode) {
    EXPECT_EQ(cursor_.Position(), kRoot);
    EXPECT_EQ(cursor_.State(), static_cast<DWORD>(DbCursorReady));
    // The root node has no record, so even though a node is current, Read raises "no current
    // node".
    ObjectPtr<DbException> e = CatchDb([&] { cursor_.Read(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbReadNoCurrentNode);
    EXPECT_EQ(e->Message(), L"DbNodeCursor: read failed: No current node");
    EXPECT_EQ(e->Module(), 9);
    EXPECT_EQ(e->Database(), db_.Get());
    // A new database has an empty top-level list, so the first step from the root already runs off
    // the end.
    EXPECT_FALSE(cursor_.MoveNext());
    EXPECT_EQ(cursor_.Text().find(L"DbNodeCursor[0x"), 0u);
}

TEST_F(DbCursorTest, LinkedInsertsFollowEachOtherAndFromTheRootGoFirst) {
    Insert(L"A");
    Insert(L"B");
    Insert(L"C");
    EXPECT_EQ(TopList(), (Names{L"A", L"B", L"C"}));
    // MoveFirst puts the cursor back on the root node, so the next linked insert becomes the new
    // head in front of A.
    cursor_.MoveFirst();
    Insert(L"D");
    EXPECT_EQ(TopList(), (Names{L"D", L"A", L"B", L"C"}));
}

TEST_F(DbCursorTest, InsertAfterRunningOffTheEndAppends) {
    Insert(L"A");
    Insert(L"B");
    cursor_.MoveFirst();
    while (cursor_.MoveNext()) {
    }
    // After the last node the cursor has no current node, and a second MoveNext also returns
    // false.
    EXPECT_EQ(cursor_.Position(), 0u);
    EXPECT_FALSE(cursor_.MoveNext());
    // The cursor still remembers the last node, so a linked insert appends C after B.
    Insert(L"C");
    EXPECT_EQ(TopList(), (Names{L"A", L"B", L"C"}));
}

TEST_F(DbCursorTest, NodeLayoutOfAnInsert) {
    // Worked layout: "hello" is 5 characters, 10 bytes, so the String takes 4 + 10 bytes and the
    // Int32 takes 4. The capacity is 18 and the node is 13 + 18 = 31 bytes.
    const DWORD a = Insert(L"hello", 7);
    const std::vector<BYTE> node = ReadDb(*db_, a, 13 + 4 + 10 + 4);
    EXPECT_EQ(Dword(node, 0), 0u);
    // The first node of the list points back to the root node, and the root's next (checked below)
    // points to the new node.
    EXPECT_EQ(Dword(node, 4), kRoot);
    EXPECT_EQ(node[8], 2);
    EXPECT_EQ(Dword(node, 9), 18u);
    // Offset 13 holds the String's byte count, the text starts at 17, and n sits at 17 + 10 = 27.
    EXPECT_EQ(Dword(node, 13), 10u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&node[17]), 5), L"hello");
    EXPECT_EQ(Dword(node, 27), 7u);
    EXPECT_EQ(ReadDbDword(*db_, kRoot), a);
    EXPECT_EQ(cursor_.Data(), a + 13);
}

TEST_F(DbCursorTest, UpdateWithinCapacityStaysInPlace) {
    // Capacity 4 + 12 + 4 = 20. The new text "xyz" needs only 4 + 6 + 4 = 14 bytes, so the record
    // fits where it is.
    const DWORD a = Insert(L"abcdef", 1);
    const DWORD end = db_->End();
    cursor_.BeginUpdate();
    cursor_.SetString(L"s", L"xyz");
    cursor_.Commit();
    EXPECT_EQ(cursor_.Position(), a);
    EXPECT_FALSE(cursor_.IsOutOfLine());
    // The capacity stays at 20, not the smaller new size, and End does not move, so nothing was
    // allocated.
    EXPECT_EQ(ReadDbDword(*db_, a + 9), 20u);
    EXPECT_EQ(S(), L"xyz");
    EXPECT_EQ(N(), 1);
    EXPECT_EQ(db_->End(), end);
}

TEST_F(DbCursorTest, UpdateBeyondCapacityMovesTheRecordOutOfLine) {
    const DWORD a = Insert(L"0123456789", 5);  // capacity 4 + 20 + 4 = 28
    const DWORD b = Insert(L"next");
    cursor_.Seek(a);
    const std::wstring longer(40, L'L');
    cursor_.BeginUpdate();
    // 40 characters need 4 + 80 + 4 = 88 bytes, more than the 28 in the node, so the record moves
    // to a block of its own.
    cursor_.SetString(L"s", longer.c_str());
    cursor_.Commit();
    EXPECT_EQ(cursor_.Position(), a);
    EXPECT_TRUE(cursor_.IsOutOfLine());
    EXPECT_EQ(ReadDbDword(*db_, a + 9), 0xFFFFFFFEu);
    const DWORD record = ReadDbDword(*db_, a + 13);
    EXPECT_EQ(cursor_.Data(), record);
    // The block's own capacity, stored at record - 4, is the exact record size of 88.
    EXPECT_EQ(ReadDbDword(*db_, record - 4), 88u);
    // The inline area behind the record offset is zeroed and listed as free.
    EXPECT_EQ(ReadDb(*db_, a + 17, 24), std::vector<BYTE>(24, 0));
    const auto& listed = db_->FreeBlocks(QORDb2::FreeListClass(24));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back().offset, a + 17);
    EXPECT_EQ(listed.back().size, 24u);
    EXPECT_EQ(S(), longer);
    EXPECT_EQ(N(), 5);
    // The node keeps its offset and its next link to b. Only the record moved.
    EXPECT_EQ(ReadDbDword(*db_, a), b);

    // Growing again moves it to a new block and frees the old one whole.
    const std::wstring longest(90, L'M');
    // 90 characters need 4 + 180 + 4 = 188 bytes, more than 88. The record moves again, and the
    // old 92-byte block (88 plus its 4-byte capacity) is zeroed and listed as free.
    cursor_.BeginUpdate();
    cursor_.SetString(L"s", longest.c_str());
    cursor_.Commit();
    EXPECT_NE(cursor_.Data(), record);
    EXPECT_EQ(ReadDb(*db_, record - 4, 92), std::vector<BYTE>(92, 0));
    EXPECT_EQ(db_->FreeBlocks(QORDb2::FreeListClass(92)).back().offset, record - 4);
    EXPECT_EQ(S(), longest);
    // Shrinking stays in the out-of-line block.
    const DWORD data = cursor_.Data();
    // A one-character record needs 4 + 2 + 4 = 10 bytes, well within 188, so it is rewritten in
    // the same out-of-line block.
    cursor_.BeginUpdate();
    cursor_.SetString(L"s", L"s");
    cursor_.Commit();
    EXPECT_EQ(cursor_.Data(), data);
    EXPECT_EQ(S(), L"s");
    EXPECT_EQ(TopList(), (Names{L"s", L"next"}));
}

TEST_F(DbCursorTest, DeletingTheLastNodeThenInsertingAppendsAfterItsPrevious) {
    Insert(L"A");
    const DWORD b = Insert(L"B");
    // Deleting B, the last node, leaves no current node. The insert below still links after A.
    cursor_.DeleteNode();
    EXPECT_EQ(cursor_.Position(), 0u);
    // "B" gives capacity 4 + 2 + 4 = 10, so the freed node's 23 bytes must read back as zero.
    EXPECT_EQ(ReadDb(*db_, b, 13 + 10), std::vector<BYTE>(23, 0));
    Insert(L"C");
    EXPECT_EQ(TopList(), (Names{L"A", L"C"}));
}

TEST_F(DbCursorTest, DeletingInTheMiddleMovesToTheNext) {
    Insert(L"A");
    const DWORD b = Insert(L"B");
    const DWORD c = Insert(L"C");
    cursor_.Seek(b);
    // Deleting a node in the middle makes its next node current.
    cursor_.DeleteNode();
    EXPECT_EQ(cursor_.Position(), c);
    EXPECT_EQ(TopList(), (Names{L"A", L"C"}));
    // The head of a list without successor leaves no current node.
    const DWORD lone = cursor_.InsertStandalone(2, [](DbNodeCursor& c2) { c2.SetString(L"s", L"lone"); });
    cursor_.Seek(lone);
    cursor_.DeleteNode();
    EXPECT_EQ(cursor_.Position(), 0u);
    EXPECT_EQ(DbStatusOf([&] { cursor_.BeginInsert(2, true); }), DbInsertPositionNotFound);
}

TEST_F(DbCursorTest, DeletingAnOutOfLineRecordFreesBothBlocks) {
    const DWORD a = Insert(L"ab");
    cursor_.BeginUpdate();
    // 60 characters move the record out of line. The delete must then free both the node and that
    // record block.
    cursor_.SetString(L"s", std::wstring(60, L'x').c_str());
    cursor_.Commit();
    const DWORD record = cursor_.Data();
    cursor_.DeleteNode();
    EXPECT_EQ(ReadDb(*db_, a, 17), std::vector<BYTE>(17, 0));
    EXPECT_EQ(ReadDb(*db_, record - 4, 128), std::vector<BYTE>(128, 0));
    EXPECT_TRUE(TopList().empty());
}

TEST_F(DbCursorTest, StandaloneInsertHasNoNeighbours) {
    Insert(L"A");
    // InsertStandalone links the new node nowhere: its next and previous are 0, and the top-level
    // list still holds only A.
    const DWORD s = cursor_.InsertStandalone(2, [](DbNodeCursor& c) { c.SetString(L"s", L"alone"); });
    EXPECT_EQ(cursor_.Position(), 0u);
    EXPECT_EQ(ReadDbDword(*db_, s), 0u);
    EXPECT_EQ(ReadDbDword(*db_, s + 4), 0u);
    EXPECT_TRUE(cursor_.Seek(s));
    EXPECT_EQ(S(), L"alone");
    EXPECT_EQ(TopList(), (Names{L"A"}));
    // A failing setter abandons the insert and leaves the cursor usable.
    EXPECT_EQ(DbStatusOf([&] { cursor_.InsertStandalone(2, [](DbNodeCursor& c) { c.SetInt32(L"s", 1); }); }),
              DbFieldTypeMismatch);
    EXPECT_EQ(cursor_.State(), static_cast<DWORD>(DbCursorReady));
}

TEST_F(DbCursorTest, SmallRecordsTakeSeventeenBytes) {
    ObjectPtr<DbSchema> tiny(new DbSchema(L"tiny"));
    tiny->AddField(L"b", DbFieldType::Byte);
    ASSERT_EQ(db_->AddSchema(tiny.Get()), 3);
    // A one-byte record gives max(1 + 13, 17) = 17 bytes per node. Two standalone nodes allocated
    // one after the other lie 17 bytes apart.
    const DWORD first = cursor_.InsertStandalone(3, [](DbNodeCursor&) {});
    const DWORD second = cursor_.InsertStandalone(3, [](DbNodeCursor&) {});
    EXPECT_EQ(second - first, 17u);
    EXPECT_EQ(ReadDbDword(*db_, first + 9), 1u);
}

TEST_F(DbCursorTest, ReadOnlyCursorReadsAndDeletesButDoesNotWrite) {
    Insert(L"A");
    Insert(L"B");
    DbNodeCursor reader(DbAccessRead);
    reader.Connect(db_.Get());
    ASSERT_TRUE(reader.MoveNext());
    std::wstring text;
    reader.ReadString(*reader.Read()->GetField(L"s"), text);
    EXPECT_EQ(text, L"A");
    ObjectPtr<DbException> e = CatchDb([&] { reader.BeginInsert(2, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbInsertNoWriteAccess);
    EXPECT_EQ(e->Message(), L"插入访问被拒绝.指针没有写入权限");
    e = CatchDb([&] { reader.BeginUpdate(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbUpdateNoWriteAccess);
    EXPECT_EQ(e->Message(), L"更新访问被拒绝.指针没有写入权限");
    // DeleteNode is allowed on a read-only cursor. It removes A, the node the reader stands on.
    reader.DeleteNode();
    EXPECT_EQ(TopList(), (Names{L"B"}));
}

// One row of the wrong-state table: setup brings a new cursor into a state, action must then raise
// the given status and message.
struct StateCase {
    const char* name;
    void (*setup)(DbNodeCursor&);
    std::function<void(DbNodeCursor&)> action;
    DWORD status;
    const wchar_t* message;
};

void Editing(DbNodeCursor& c) { c.BeginInsert(2, true); }
void Ready(DbNodeCursor&) {}
// Seek(0) leaves a ready cursor with no current node and no last node to link after.
void Nowhere(DbNodeCursor& c) { c.Seek(0); }
void AfterEnd(DbNodeCursor& c) {
    while (c.MoveNext()) {
    }
}
// Ends editing with a committed record as the current node, so the cursor is ready on a real
// record.
void OnRecord(DbNodeCursor& c) {
    c.BeginInsert(2, true);
    c.SetString(L"s", L"r");
    c.Commit();
}

const StateCase kStateCases[] = {
    {"ConnectTwice", Ready, [](DbNodeCursor& c) { c.Connect(c.Database()); }, DbCursorAlreadyConnected,
     L"DbNodeCursor already connected to engine"},
    {"SeekWhileEditing", Editing, [](DbNodeCursor& c) { c.Seek(kRoot); }, DbSeekBadState,
     L"DbNodeCursor.搜索无法在当前指针状态执行"},
    {"MoveFirstWhileEditing", Editing, [](DbNodeCursor& c) { c.MoveFirst(); }, DbSeekBadState,
     L"DbNodeCursor.搜索无法在当前指针状态执行"},
    {"MoveNextWhileEditing", Editing, [](DbNodeCursor& c) { c.MoveNext(); }, DbMoveNextBadState,
     L"MoveNext 无法在当前指针状态执行"},
    {"ReadAfterTheEnd", AfterEnd, [](DbNodeCursor& c) { c.Read(); }, DbReadInvalidPosition,
     L"Read 无法执行于无效指针位置"},
    {"SetWhenReady", OnRecord, [](DbNodeCursor& c) { c.SetInt32(L"n", 1); }, DbWriteBadState,
     L"写入不能在当前指针状态执行"},
    {"InsertWhileEditing", Editing, [](DbNodeCursor& c) { c.BeginInsert(2, true); }, DbInsertBadState,
     L"插入无法执行于当前指针状态"},
    {"UpdateWhileEditing", Editing, [](DbNodeCursor& c) { c.BeginUpdate(); }, DbUpdateBadState,
     L"更新无法在当前指针状态执行"},
    {"CommitWhenReady", Ready, [](DbNodeCursor& c) { c.Commit(); }, DbCommitBadState,
     L"提交不能在当前指针状态执行"},
    {"DeleteWhileEditing", Editing, [](DbNodeCursor& c) { c.DeleteNode(); }, DbDeleteBadState,
     L"在当前指针状态,删除无法执行"},
    {"DeleteAfterTheEnd", AfterEnd, [](DbNodeCursor& c) { c.DeleteNode(); }, DbDeleteNoCurrentNode,
     L"DeleteNode 无法执行于无效指针位置"},
    {"DeleteTheRoot", Ready, [](DbNodeCursor& c) { c.DeleteNode(); }, DbDeleteNodeRefused, L"不接受删除 DB 节点"},
    {"UpdateAfterTheEnd", AfterEnd, [](DbNodeCursor& c) { c.BeginUpdate(); }, DbUpdateNoCurrentNode,
     L"BeginUpdate 无法执行于无效指针位置"},
    {"InsertWithNothingToLinkTo", Nowhere, [](DbNodeCursor& c) { c.BeginInsert(2, true); }, DbInsertPositionNotFound, L"BeginInsert: existing node position not found to connect to"},
    {"InsertOfAnUnknownSchema", Ready, [](DbNodeCursor& c) { c.BeginInsert(77, true); }, DbSchemaNotFound,
     L"图表没找到: 77"},
    {"InPlaceReadWhenNotMapped", OnRecord,
     [](DbNodeCursor& c) {
         wchar_t* p;
         DWORD n;
         c.ReadStringInPlace(0, p, n);
     },
     DbReadBadFileMode, L"读取不能在当前文件模式执行"},
    {"StringReadOfAnInt32", OnRecord,
     [](DbNodeCursor& c) {
         std::wstring t;
         c.ReadString(*c.Read()->GetField(L"n"), t);
     },
     DbStringTypeExpected, L"类型不匹配.预期类型字串"},
    {"SetInt32OnAString", Editing, [](DbNodeCursor& c) { c.SetInt32(L"s", 1); }, DbFieldTypeMismatch,
     L"类型不匹配.区段要求类型 String"},
    {"SetStringOnAnInt32", Editing, [](DbNodeCursor& c) { c.SetString(L"n", L"x"); }, DbFieldTypeMismatch,
     L"类型不匹配.区段要求类型 Int32"},
    {"SetPtdOnAnInt32", Editing, [](DbNodeCursor& c) { c.SetPtd(L"n", 1); }, DbFieldTypeMismatch,
     L"类型不匹配.区段要求类型 Int32"},
    {"StringTooLong", Editing, [](DbNodeCursor& c) { c.SetString(L"s", std::wstring(101, L'x').c_str()); },
     DbStringTooLong, L"可变长度字串超过最大定义大小: s (100)"},
};

TEST_F(DbCursorTest, OperationsInTheWrongStateAreRefusedWithoutChange) {
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.name);
        DbNodeCursor cursor(DbAccessReadWrite);
        cursor.Connect(db_.Get());
        // The state, position and file end are taken after setup. A refused call must leave all
        // three exactly as they were.
        c.setup(cursor);
        const DWORD state = cursor.State();
        const DWORD position = cursor.Position();
        const DWORD end = db_->End();
        ObjectPtr<DbException> e = CatchDb([&] { c.action(cursor); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Status(), c.status);
        EXPECT_EQ(e->Message(), c.message);
        EXPECT_EQ(e->Module(), 9);
        EXPECT_EQ(e->Database(), db_.Get());
        EXPECT_EQ(cursor.State(), state);
        EXPECT_EQ(cursor.Position(), position);
        EXPECT_EQ(db_->End(), end);
    }
    // A cursor that was never connected raises its own bad-state status for reads, moves and
    // seeks.
    DbNodeCursor unconnected(DbAccessRead);
    EXPECT_EQ(DbStatusOf([&] { unconnected.Read(); }), DbReadBadState);
    EXPECT_EQ(DbStatusOf([&] { unconnected.MoveNext(); }), DbMoveNextBadState);
    EXPECT_EQ(DbStatusOf([&] { unconnected.Seek(kRoot); }), DbSeekBadState);
}

TEST_F(DbCursorTest, ReadFixedChecksTheExpectedType) {
    Insert(L"x", 3);
    ObjectPtr<DbException> e = CatchDb([&] {
        LONG v;
        // The Int32 field is read as a Ptd here. The raise comes from ReadFixed with module 0, not
        // the cursor's module 9.
        ReadFixed(*cursor_.Read()->GetField(L"n"), DbFieldType::Ptd, cursor_, &v, 4);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbStringTypeExpected);
    EXPECT_EQ(e->Message(), L"类型不匹配。期望类型 PTD");
    EXPECT_EQ(e->Module(), 0);
    // The failed read did not disturb the cursor, so the value is still readable as an Int32.
    EXPECT_EQ(N(), 3);
}

// Every field type in a variable record: each field is found behind variable ones, and an
// update of some fields keeps the others.
TEST_F(DbCursorTest, MixedRecordRoundTrip) {
    try {
        MixedRecordRoundTripBody();
    } catch (const System::RootExceptionPtr& e) {
        // A DbException escaping the body would not show its text in the test report, so it is
        // caught and printed as a failure instead.
        FAIL() << testing::PrintToString(e.GetException()->Text());
    }
}

void DbCursorTest::MixedRecordRoundTripBody() {
    ObjectPtr<DbSchema> mixed(new DbSchema(L"mixed"));
    mixed->AddField(L"i", DbFieldType::Int32);
    mixed->AddField(L"s", DbFieldType::String, 50);
    mixed->AddField(L"f", DbFieldType::FixedString, 8);
    mixed->AddField(L"u", DbFieldType::Utf8String, 40);
    mixed->AddField(L"t", DbFieldType::FileTime);
    mixed->AddField(L"p", DbFieldType::Ptd);
    mixed->AddField(L"e", DbFieldType::String, 10);
    ASSERT_EQ(db_->AddSchema(mixed.Get()), 3);

    cursor_.BeginInsert(3, true);
    cursor_.SetInt32(L"i", -5);
    // Length 3 keeps only "var" of "variable", which is what check expects for s.
    cursor_.SetString(L"s", L"variable", 3);
    cursor_.SetString(L"f", L"fixed");
    cursor_.SetString(L"u", L"ütf-8 文字");
    cursor_.SetFileTime(L"t", FILETIME{0x11223344, 0x55667788});
    // A Ptd may hold any node offset. The root node is used because it always exists.
    cursor_.SetPtd(L"p", kRoot);
    cursor_.Commit();

    // Field "e" is never set, so it reads back empty and takes only its 4-byte count in the
    // record.
    const auto check = [&](const std::wstring& s, const std::wstring& u) {
        DbSchema* schema = cursor_.Read();
        std::wstring text;
        cursor_.ReadString(*schema->GetField(L"s"), text);
        EXPECT_EQ(text, s);
        cursor_.ReadString(*schema->GetField(L"f"), text);
        EXPECT_EQ(text, L"fixed");
        cursor_.ReadString(*schema->GetField(L"u"), text);
        EXPECT_EQ(text, u);
        cursor_.ReadString(*schema->GetField(L"e"), text);
        EXPECT_EQ(text, L"");
        LONG i = 0;
        ReadFixed(*schema->GetField(L"i"), DbFieldType::Int32, cursor_, &i, 4);
        EXPECT_EQ(i, -5);
        FILETIME t{};
        ReadFixed(*schema->GetField(L"t"), DbFieldType::FileTime, cursor_, &t, 8);
        EXPECT_EQ(t.dwLowDateTime, 0x11223344u);
        EXPECT_EQ(t.dwHighDateTime, 0x55667788u);
        DWORD p = 0;
        ReadFixed(*schema->GetField(L"p"), DbFieldType::Ptd, cursor_, &p, 4);
        EXPECT_EQ(p, kRoot);
    };
    check(L"var", L"ütf-8 文字");
    // Capacity: 4 + (4 + 6) + 18 + (4 + 13) + 8 + 4 + 4.
    EXPECT_EQ(cursor_.Capacity(), 65u);

    cursor_.BeginUpdate();
    // Emptying u shrinks the record from 52 to 39 bytes, which fits the capacity of 65, so it
    // stays inline.
    cursor_.SetString(L"u", L"");
    cursor_.Commit();
    check(L"var", L"");
    EXPECT_FALSE(cursor_.IsOutOfLine());
    cursor_.BeginUpdate();
    // 50 characters make s 4 + 100 bytes instead of 10. The record grows from 39 to 133 bytes,
    // more than 65, so it moves out of line.
    cursor_.SetString(L"s", std::wstring(50, L'v').c_str());
    cursor_.Commit();
    EXPECT_TRUE(cursor_.IsOutOfLine());
    check(std::wstring(50, L'v'), L"");

    // Closing and reopening proves that the out-of-line record and the fields around it were
    // written to the file, not just kept in the cursor.
    db_->Close();
    cursor_.Disconnect();
    db_ = OpenDb(dir_.File(L"cursor.db"));
    cursor_.Connect(db_.Get());
    ASSERT_TRUE(cursor_.MoveNext());
    check(std::wstring(50, L'v'), L"");
}

TEST_F(DbCursorTest, FixedLayoutRecord) {
    // The Ptd written below needs the offset of an existing node, so an empty standalone node is
    // made for it.
    const DWORD head = cursor_.InsertStandalone(2, [](DbNodeCursor&) {});
    cursor_.MoveFirst();
    // Schema 1 is not added by this test. Its record has a fixed layout, so every field stays at
    // its offset however short the text.
    cursor_.BeginInsert(1, true);
    cursor_.SetString(L"RootNodeId", L"vil");
    cursor_.SetPtd(L"RootPtd", head);
    cursor_.Commit();
    EXPECT_EQ(cursor_.Capacity(), 134u);
    DbSchema* schema = cursor_.Read();
    std::wstring id;
    cursor_.ReadString(*schema->GetField(L"RootNodeId"), id);
    EXPECT_EQ(id, L"vil");
    DWORD ptd = 0;
    ReadFixed(*schema->GetField(L"RootPtd"), DbFieldType::Ptd, cursor_, &ptd, 4);
    EXPECT_EQ(ptd, head);
    // The raise comes from SetString after BeginUpdate has already succeeded. The update stays
    // open, so the setter and Commit below go on without a new BeginUpdate.
    EXPECT_EQ(DbStatusOf([&] {
                  cursor_.BeginUpdate();
                  cursor_.SetString(L"RootNodeId", std::wstring(65, L'x').c_str());
              }),
              DbStringTooLong);
    cursor_.SetString(L"RootNodeId", std::wstring(63, L'y').c_str());
    cursor_.Commit();
    cursor_.ReadString(*schema->GetField(L"RootNodeId"), id);
    EXPECT_EQ(id, std::wstring(63, L'y'));
    ReadFixed(*schema->GetField(L"RootPtd"), DbFieldType::Ptd, cursor_, &ptd, 4);
    EXPECT_EQ(ptd, head);
}

TEST_F(DbCursorTest, MappedModeReadsInPlaceAndGrowsTheFile) {
    Insert(L"first", 1);
    // From here reads come from the mapping.
    db_->SetMapped(true, true);
    EXPECT_TRUE(db_->IsMapped());
    // Inserts in mapped mode grow the file through the mapping.
    const DWORD end = db_->End();
    // Each insert takes a record of 4 + 180 + 4 = 188 bytes, so 400 of them force the file to
    // grow.
    for (int i = 0; i < 400; ++i) Insert(std::wstring(90, static_cast<wchar_t>(L'a' + i % 26)).c_str(), i);
    EXPECT_GT(db_->End(), end);
    cursor_.MoveFirst();
    // The first node of the list is "first", inserted before the mapping.
    ASSERT_TRUE(cursor_.MoveNext());
    wchar_t* text = nullptr;
    DWORD length = 0;
    cursor_.ReadStringInPlace(0, text, length);
    EXPECT_EQ(std::wstring(text, length), L"first");
    const DWORD empty = cursor_.InsertStandalone(2, [](DbNodeCursor&) {});
    // This record has a String of 0 bytes, which gives a null pointer and a length of 0.
    cursor_.Seek(empty);
    cursor_.ReadStringInPlace(0, text, length);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    // Field 1 is the Int32, so reading it in place is refused as not a string.
    EXPECT_EQ(DbStatusOf([&] { cursor_.ReadStringInPlace(1, text, length); }), DbStringTypeExpected);

    // Back to the buffered file, which sees everything written through the mapping.
    db_->SetMapped(false, false);
    EXPECT_FALSE(db_->IsMapped());
    const Names names = TopList();
    // 1 + 400 nodes. names[1] is the first of the loop (i = 0), which is 90 times 'a'.
    ASSERT_EQ(names.size(), 401u);
    EXPECT_EQ(names[1], std::wstring(90, L'a'));
    cursor_.MoveFirst();
    // MoveFirst makes the new node the head of the list, and the reopen below must still count all
    // 402 nodes.
    Insert(L"buffered");
    db_->Close();
    cursor_.Disconnect();
    db_ = OpenDb(dir_.File(L"cursor.db"));
    EXPECT_EQ(TopList().size(), 402u);
}

// Reading a node's string in place in one call gives what Seek and ReadStringInPlace give: the
// same text and current node, and for a node that cannot be read the same raise, also when the
// damage lies in the node's header, its record pointer or the string's own length.
TEST_F(DbCursorTest, SeekStringInPlaceAgreesWithSeekThenReadStringInPlace) {
    const DWORD sound = Insert(L"inline", 1);
    const DWORD outOfLine = Insert(L"short", 2);
    cursor_.Seek(outOfLine);
    cursor_.BeginUpdate();
    cursor_.SetString(L"s", std::wstring(60, L'o').c_str());
    cursor_.Commit();
    const DWORD badCapacity = Insert(L"capacity");
    const DWORD badLength = Insert(L"length");
    const DWORD badPointer = Insert(L"pointer");
    cursor_.BeginUpdate();
    cursor_.SetString(L"s", std::wstring(60, L'p').c_str());
    cursor_.Commit();
    // This node's String is never set, so reading it in place gives a null pointer, the same in
    // both calls.
    const DWORD empty = cursor_.InsertStandalone(2, [](DbNodeCursor&) {});
    cursor_.Disconnect();
    db_->Close();
    db_.Reset();
    std::vector<BYTE> image = ReadFileBytes(dir_.File(L"cursor.db"));
    // Damages three headers in the closed file: a capacity beyond the file, an inline string's
    // byte count, and an out-of-line record offset (badPointer's record was moved out of line
    // above).
    PutDword(image, badCapacity + 9, 0x7FFFFF00);
    PutDword(image, badLength + 13, 0x7FFFFF00);
    PutDword(image, badPointer + 13, 0x7FFFFF00);
    // The image is passed to SealImage before it is written back.
    SealImage(image);
    WriteFileBytes(dir_.File(L"cursor.db"), image);
    db_ = OpenDb(dir_.File(L"cursor.db"));

    struct Case {
        const char* what;
        DWORD node;
        bool mapped;
    };
    // Besides the damaged nodes, the cases include offsets that are not nodes at all: 0, the end
    // of the used file, and 0x100, inside the fixed area.
    const Case cases[] = {{"inline record", sound, true},
                          {"out-of-line record", outOfLine, true},
                          {"empty string", empty, true},
                          {"root node without record", kRoot, true},
                          {"no node", 0, true},
                          {"beyond the used file", db_->End(), true},
                          {"inside the fixed area", 0x100, true},
                          {"capacity beyond the file", badCapacity, true},
                          {"string longer than its record", badLength, true},
                          {"record pointer beyond the file", badPointer, true},
                          {"file not mapped", sound, false}};
    struct Outcome {
        DWORD status = 0;
        std::wstring text;
        bool textNull = false;
        DWORD position = 0, data = 0, capacity = 0;
        bool outOfLine = false;
        bool operator==(const Outcome&) const = default;
    };
    DbNodeCursor twoCalls(DbAccessRead);
    DbNodeCursor oneCall(DbAccessRead);
    twoCalls.Connect(db_.Get());
    oneCall.Connect(db_.Get());
    // Collects the status, the text, and the cursor's position, data, capacity and out-of-line
    // flag, so the two ways of reading must agree on all of them.
    auto outcome = [](DbNodeCursor& cursor, const std::function<void(wchar_t*&, DWORD&)>& read) {
        Outcome o;
        wchar_t* text = nullptr;
        DWORD length = 0;
        o.status = DbStatusOf([&] { read(text, length); });
        if (o.status == 0) {
            o.textNull = text == nullptr;
            if (text) o.text.assign(text, length);
        }
        o.position = cursor.Position();
        o.data = cursor.Data();
        o.capacity = cursor.Capacity();
        o.outOfLine = cursor.IsOutOfLine();
        return o;
    };
    for (const Case& c : cases) {
        // Mapping is set again on each pass, because the last case turns it off.
        db_->SetMapped(true, false);
        // Both cursors start from the same state: on a sound node just read.
        for (DbNodeCursor* cursor : {&twoCalls, &oneCall}) {
            wchar_t* text = nullptr;
            DWORD length = 0;
            cursor->SeekStringInPlace(sound, 0, text, length);
            ASSERT_EQ(std::wstring(text, length), L"inline");
        }
        if (!c.mapped) db_->SetMapped(false, false);
        // The expected outcome comes from the two separate calls. Both cursors were prepared the
        // same way, so any difference comes from SeekStringInPlace alone.
        const Outcome expected = outcome(twoCalls, [&](wchar_t*& text, DWORD& length) {
            twoCalls.Seek(c.node);
            twoCalls.ReadStringInPlace(0, text, length);
        });
        const Outcome got = outcome(oneCall, [&](wchar_t*& text, DWORD& length) {
            oneCall.SeekStringInPlace(c.node, 0, text, length);
        });
        EXPECT_EQ(expected, got) << c.what << ": status 0x" << std::hex << expected.status << " / 0x" << got.status;
    }
    db_->SetMapped(true, false);
    // With the mapping back, the one call follows the record pointer to the out-of-line text.
    const Outcome moved = outcome(oneCall, [&](wchar_t*& text, DWORD& length) {
        oneCall.SeekStringInPlace(outOfLine, 0, text, length);
    });
    EXPECT_EQ(moved.text, std::wstring(60, L'o'));
    EXPECT_TRUE(moved.outOfLine);
    twoCalls.Disconnect();
    oneCall.Disconnect();
}

// The strings of the top-level list read in place, as a search reads a mapped database.
Names InPlaceList(QORDb2* db) {
    DbNodeCursor reader(DbAccessRead);
    reader.Connect(db);
    Names names;
    while (reader.MoveNext()) {
        wchar_t* text = nullptr;
        DWORD length = 0;
        reader.ReadStringInPlace(0, text, length);
        // A null pointer comes only with length 0, so an empty String gives an empty name.
        names.emplace_back(text, length);
    }
    return names;
}

// A read-only mapping kept between reads never refuses a write: every kind of write leaves it
// and goes through the file, and a new mapping sees the change.
TEST_F(DbCursorTest, WritesLeaveAReadOnlyMapping) {
    Insert(L"A");
    Insert(L"B");
    const std::wstring longText(90, L'x');
    struct Case {
        const char* write;
        std::function<void()> run;
        Names expected;
    };
    // The cases run in order on the same cursor_, each starting from where the one before left it.
    // After the insert, C is current and becomes "c". A is then updated out of line and stays
    // current, so the delete removes A.
    const Case cases[] = {
        {"insert", [&] { Insert(L"C"); }, {L"A", L"B", L"C"}},
        {"update in place",
         [&] {
             cursor_.BeginUpdate();
             cursor_.SetString(L"s", L"c");
             cursor_.Commit();
         },
         {L"A", L"B", L"c"}},
        {"update out of line",
         [&] {
             cursor_.MoveFirst();
             cursor_.MoveNext();
             cursor_.BeginUpdate();
             cursor_.SetString(L"s", longText.c_str());
             cursor_.Commit();
         },
         {longText, L"B", L"c"}},
        {"delete", [&] { cursor_.DeleteNode(); }, {L"B", L"c"}},
        {"allocation growing the file",
         [&] {
             const DWORD end = db_->End();
             // Allocating a block of End bytes when the free lists have none gives back the old
             // end, which means the file grew.
             EXPECT_EQ(db_->db_alloc(end), end);
         },
         {L"B", L"c"}},
        {"new schema",
         [&] {
             ObjectPtr<DbSchema> schema(new DbSchema(L"other"));
             schema->AddField(L"v", DbFieldType::Int32);
             EXPECT_EQ(db_->AddSchema(schema.Get()), 3);
         },
         {L"B", L"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        // Each case starts from a read-only mapping. The write must drop it, the buffered walk
        // must see the change, and a new mapping must see it too.
        db_->SetMapped(true, false);
        ASSERT_TRUE(db_->IsMapped());
        ASSERT_NO_THROW(c.run());
        EXPECT_FALSE(db_->IsMapped());
        EXPECT_EQ(TopList(), c.expected);
        db_->SetMapped(true, false);
        EXPECT_EQ(InPlaceList(db_.Get()), c.expected);
    }
    // The last pass ends by mapping again, and nothing after it writes.
    EXPECT_TRUE(db_->IsMapped());
    db_->Close();
    cursor_.Disconnect();
    db_ = OpenDb(dir_.File(L"cursor.db"));
    EXPECT_EQ(TopList(), (Names{L"B", L"c"}));
    // Schema 3 was added while the file was mapped read-only, and it survives the reopen.
    EXPECT_NE(db_->FindSchema(3), nullptr);
}

// A writer that has finished maps the database read-only again for the readers; stopping at
// once still leaves it mapped, and the next write leaves the mapping as any write does.
TEST_F(DbCursorTest, MapForReadersMapsReadOnlyAndStopsWhenAsked) {
    Insert(L"A");
    for (bool stopAtOnce : {false, true}) {
        SCOPED_TRACE(stopAtOnce ? "stopped at once" : "every page");
        Insert(stopAtOnce ? L"C" : L"B");
        ASSERT_FALSE(db_->IsMapped());
        int checks = 0;
        // The callback is called once per chunk of 4096 * 256 = 1,048,576 bytes of the used file.
        // Returning true stops after the first call, yet the database stays mapped.
        db_->MapForReaders([&] {
            ++checks;
            return stopAtOnce;
        });
        EXPECT_TRUE(db_->IsMapped());
        // The chunk count rounds up: for example, an End of 1,572,864 bytes gives (1,572,864 +
        // 1,048,575) / 1,048,576 = 2 calls.
        EXPECT_EQ(stopAtOnce ? 1 : static_cast<int>((db_->End() + 4096 * 256 - 1) / (4096 * 256)), checks);
        EXPECT_EQ(InPlaceList(db_.Get()), TopList());
    }
    // D is inserted after C while the file is mapped, and the insert leaves the mapping like any
    // write.
    Insert(L"D");
    EXPECT_FALSE(db_->IsMapped());
    EXPECT_EQ(TopList(), (Names{L"A", L"B", L"C", L"D"}));
}

TEST_F(DbCursorTest, CursorOnAClosedDatabaseRaises) {
    Insert(L"A");
    db_->Close();
    ObjectPtr<DbException> e = CatchDb([&] { cursor_.MoveFirst(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status(), DbOpenFailed);
    EXPECT_EQ(e->Message(), L"QORDB2: the database is not open");
    EXPECT_EQ(DbStatusOf([&] { cursor_.DeleteNode(); }), DbOpenFailed);
    // A standalone insert does not need a current node, so on the closed database it fails looking
    // up the schema instead of raising the open failure.
    EXPECT_EQ(DbStatusOf([&] { cursor_.BeginInsert(2, false); }), DbSchemaNotFound);
}

TEST_F(DbCursorTest, CursorFollowsAResetDatabase) {
    Insert(L"A");
    ASSERT_TRUE(db_->Reset());
    // After Reset the cursor's current node no longer has a known schema, and Read raises that
    // rather than failing on the stale node.
    EXPECT_EQ(DbStatusOf([&] { cursor_.Read(); }), DbSchemaNotFound);
    cursor_.MoveFirst();
    EXPECT_FALSE(cursor_.MoveNext());
}

}  // namespace
}  // namespace QOR40Lib::DB::Testing
