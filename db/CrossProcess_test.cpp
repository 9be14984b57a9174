// A database written by one process and opened by another, and one left behind by a process
// that ended without flushing.
#include "DbTestSupport.h"

#include "TestChildProcess.h"

namespace QOR40Lib::DB::Testing {

namespace {

// Exit codes of the child modes; 0 means success.
constexpr int kChildFailed = 3;
constexpr int kChildDumpsDiffer = 4;

std::wstring ChildNameOfNewItem() { return L"written by the second process"; }

// Appends an "item" to the list that the "__sysroot" record names.
void AppendItem(QORDb2& db, const std::wstring& name) {
    // Connect stands on the root and the first MoveNext reaches the record that holds RootPtd.
    // Walking the list to its end leaves the last node remembered, so the linked insert appends
    // after it.
    DbNodeCursor cursor(DbAccessReadWrite);
    cursor.Connect(&db);
    cursor.MoveNext();
    DWORD head = 0;
    ReadFixed(*cursor.Read()->GetField(L"RootPtd"), DbFieldType::Ptd, cursor, &head, 4);
    cursor.Seek(head);
    while (cursor.MoveNext()) {
    }
    cursor.BeginInsert(kItemSchema, true);
    cursor.SetString(L"name", name.c_str());
    cursor.Commit();
}

// The child dumps the database twice, buffered and mapped, and returns kChildDumpsDiffer if the
// dumps disagree. It then appends an item and writes the dump as raw wchar_t bytes to outPath. On
// an exception it writes the exception text instead and returns kChildFailed.
int ReadBack(const std::wstring& dbPath, const std::wstring& outPath) {
    std::wstring dump;
    try {
        ObjectPtr<QORDb2> db = OpenDb(dbPath);
        dump = DumpDatabase(*db);
        db->SetMapped(true, false);
        if (DumpDatabase(*db) != dump) return kChildDumpsDiffer;
        db->SetMapped(false, false);
        AppendItem(*db, ChildNameOfNewItem());
        db->Close();
    } catch (const System::RootExceptionPtr& e) {
        dump = e.GetException()->Text();
        WriteFileBytes(outPath, std::vector<BYTE>(reinterpret_cast<const BYTE*>(dump.data()),
                                                  reinterpret_cast<const BYTE*>(dump.data() + dump.size())));
        return kChildFailed;
    }
    WriteFileBytes(outPath, std::vector<BYTE>(reinterpret_cast<const BYTE*>(dump.data()),
                                              reinterpret_cast<const BYTE*>(dump.data() + dump.size())));
    return 0;
}

// Changes the database and ends the process at once: no flush, no checksum.
int EndWithoutFlush(const std::wstring& dbPath) {
    ObjectPtr<QORDb2> db = OpenDb(dbPath);
    AppendItem(*db, L"never flushed");
    // TerminateProcess ends the process without running destructors, so the database is never
    // closed and the return is not reached.
    TerminateProcess(GetCurrentProcess(), 0);
    return kChildFailed;
}

std::wstring CheckpointedItemName() { return L"kept by its checkpoint"; }

// Changes the database, writes its checksum and ends the process at once, without a flush.
int EndAfterCheckpoint(const std::wstring& dbPath) {
    ObjectPtr<QORDb2> db = OpenDb(dbPath);
    // The second Checkpoint writes the checksum that covers the appended item before the abrupt
    // end.
    db->Checkpoint();
    AppendItem(*db, CheckpointedItemName());
    db->Checkpoint();
    TerminateProcess(GetCurrentProcess(), 0);
    return kChildFailed;
}

DWORD RunSelf(const std::wstring& arguments) { return QOR40Lib::Testing::RunSelfAsChild(arguments); }

// Splits on '\n'. A trailing newline adds no empty line, but empty lines in the middle are kept.
std::multiset<std::wstring> Lines(const std::wstring& text) {
    std::multiset<std::wstring> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        lines.insert(text.substr(start, end - start));
    }
    return lines;
}

// The lines of the later dump that the earlier one did not have; every earlier line must remain.
std::multiset<std::wstring> LinesAdded(const std::wstring& earlier, const std::wstring& later) {
    // Each earlier line removes one matching line, so duplicate lines are matched one for one.
    std::multiset<std::wstring> lines = Lines(later);
    for (const std::wstring& line : Lines(earlier)) {
        auto it = lines.find(line);
        if (it == lines.end()) {
            ADD_FAILURE() << "lost: " << testing::PrintToString(line);
            continue;
        }
        lines.erase(it);
    }
    return lines;
}

std::wstring Quoted(const std::wstring& path) { return QOR40Lib::Testing::QuotedArgument(path); }

class CrossProcessTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(CrossProcessTest, FreshProcessReadsWhatThisOneWrote) {
    const std::wstring path = dir_.File(L"shared.db");
    const std::wstring out = dir_.File(L"dump.txt");
    std::wstring expected;
    {
        ObjectPtr<QORDb2> db = OpenDb(path);
        BuildPopulatedDatabase(*db, 150, 7);
        expected = DumpDatabase(*db);
    }
    ASSERT_EQ(RunSelf(L"readback " + Quoted(path) + L" " + Quoted(out)), 0u);
    const std::vector<BYTE> bytes = ReadFileBytes(out);
    // The child wrote raw wchar_t bytes, so the byte count is halved to get the character count.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2), expected);

    ObjectPtr<QORDb2> db = OpenDb(path);
    // Every node is as before, and the second process appended one more.
    const std::multiset<std::wstring> added = LinesAdded(expected, DumpDatabase(*db));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added.begin()->find(L"name=" + ChildNameOfNewItem()), std::wstring::npos);
}

TEST_F(CrossProcessTest, ChangesLeftWithoutFlushFailTheIntegrityCheck) {
    const std::wstring path = dir_.File(L"unflushed.db");
    {
        ObjectPtr<QORDb2> db = OpenDb(path);
        BuildPopulatedDatabase(*db, 30, 3);
    }
    ASSERT_EQ(RunSelf(L"unflushed " + Quoted(path)), 0u);
    ObjectPtr<QORDb2> db(new QORDb2());
    // The child changed the file without writing a new checksum, so Open must refuse it.
    EXPECT_EQ(DbStatusOf([&] { db->Open(path.c_str()); }), DbIntegrityCheckFailed);
    ASSERT_TRUE(db->Reset());
    // After Reset the file ends at a fixed size, and after reopening only one schema remains: the
    // populated data is gone.
    EXPECT_EQ(db->End(), 63777u);
    db->Close();
    db = OpenDb(path);
    EXPECT_EQ(db->Schemas().size(), 1u);
}

TEST_F(CrossProcessTest, CheckpointedChangesSurviveAnAbruptEnd) {
    const std::wstring path = dir_.File(L"checkpointed.db");
    std::wstring before;
    {
        ObjectPtr<QORDb2> db = OpenDb(path);
        BuildPopulatedDatabase(*db, 30, 3);
        before = DumpDatabase(*db);
    }
    ASSERT_EQ(RunSelf(L"checkpointed " + Quoted(path)), 0u);
    ObjectPtr<QORDb2> db = OpenDb(path);
    const std::multiset<std::wstring> added = LinesAdded(before, DumpDatabase(*db));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added.begin()->find(L"name=" + CheckpointedItemName()), std::wstring::npos);
}

}  // namespace

// Chooses the child's work from its first argument and the argument count; anything else returns
// kChildFailed.
int RunChildMode(const std::vector<std::wstring>& args) {
    if (args.size() == 3 && args[0] == L"readback") return ReadBack(args[1], args[2]);
    if (args.size() == 2 && args[0] == L"unflushed") return EndWithoutFlush(args[1]);
    if (args.size() == 2 && args[0] == L"checkpointed") return EndAfterCheckpoint(args[1]);
    return kChildFailed;
}

}  // namespace QOR40Lib::DB::Testing
