/*
 * Test helpers that work on database files directly: a per-test temporary folder, whole-file reads
 * and writes, checksum sealing of file images, and raw reads through an open database's stream.
 * BuildPopulatedDatabase registers the "item" and "fixed" schemas and links lists through PTD
 * fields. DumpDatabase follows those PTD fields from the root to reach every list and read every
 * field.
 */
#include "DbTestSupport.h"

#include "File.h"

namespace QOR40Lib::DB::Testing {

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, base);
    EXPECT_NE(n, 0u);
    // The process-wide counter together with the process id makes each folder name new. A name
    // that already exists is skipped by taking the next counter value.
    static LONG counter = 0;
    for (;;) {
        // GetTempPathW returns the path with a trailing backslash, so the folder name is appended
        // directly.
        path_ = System::Format(L"%lszvdb_%lu_%ld", base, GetCurrentProcessId(), InterlockedIncrement(&counter));
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
}

TempDir::~TempDir() {
    WIN32_FIND_DATAW data;
    // Only plain files are deleted, so RemoveDirectoryW succeeds only if nothing else is left in
    // the folder.
    System::FindHandle find(FindFirstFileW((path_ + L"\\*").c_str(), &data));
    if (find.IsValid()) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(File(data.cFileName).c_str());
        } while (FindNextFileW(find.Get(), &data));
    }
    // The handle is closed without raising because this runs in a destructor.
    find.CloseNoThrow();
    RemoveDirectoryW(path_.c_str());
}

std::vector<BYTE> ReadFileBytes(const std::wstring& path) {
    System::File file;
    file.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    // The buffer is sized from the file length. An empty file skips the read and gives an empty
    // vector.
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    if (!bytes.empty()) file.Read(bytes.data(), bytes.size());
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::vector<BYTE>& bytes) {
    System::File file;
    file.Create(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
}

DWORD ImageChecksum(const std::vector<BYTE>& bytes) {
    // The first kHeaderSize bytes of the image are not covered.
    return Checksum(bytes.data() + QORDb2::kHeaderSize, bytes.size() - QORDb2::kHeaderSize);
}

void SealImage(std::vector<BYTE>& bytes) { PutDword(bytes, QORDb2::kChecksumOffset, ImageChecksum(bytes)); }

std::vector<BYTE> ReadDb(QORDb2& db, DWORD offset, DWORD count) {
    std::vector<BYTE> bytes(count);
    // This moves the active stream's position, so a caller that uses the stream afterwards must
    // seek first.
    db.ActiveStream()->SeekFromStart(offset);
    db.ActiveStream()->Read(bytes.data(), count);
    return bytes;
}

DWORD ReadDbDword(QORDb2& db, DWORD offset) { return Dword(ReadDb(db, offset, 4), 0); }

ObjectPtr<QORDb2> OpenDb(const std::wstring& path) {
    ObjectPtr<QORDb2> db(new QORDb2());
    db->Open(path.c_str());
    return db;
}

}  // namespace QOR40Lib::DB::Testing

namespace QOR40Lib::DB::Testing {

namespace {

std::wstring RandomText(std::mt19937& rng, int minLength, int maxLength) {
    std::uniform_int_distribution<int> length(minLength, maxLength);
    // Values 0 to 25 give a to z, 26 to 35 give the digits, and 36 to 40 give one of five CJK
    // ideographs, 0x4E24 to 0x4E28. Strings therefore mix one-byte and multi-byte UTF-8.
    std::uniform_int_distribution<int> letter(0, 40);
    std::wstring text(length(rng), L' ');
    for (wchar_t& c : text) {
        const int v = letter(rng);
        c = v < 26 ? static_cast<wchar_t>(L'a' + v) : (v < 36 ? static_cast<wchar_t>(L'0' + v - 26) : static_cast<wchar_t>(0x4E00 + v));
    }
    return text;
}

}  // namespace

std::vector<DWORD> BuildPopulatedDatabase(QORDb2& db, int count, unsigned seed) {
    std::mt19937 rng(seed);
    ObjectPtr<DbSchema> item(new DbSchema(L"item"));
    item->AddField(L"name", DbFieldType::String, 300);
    item->AddField(L"n", DbFieldType::Int32);
    item->AddField(L"child", DbFieldType::Ptd);
    item->AddField(L"t", DbFieldType::FileTime);
    item->AddField(L"note", DbFieldType::Utf8String, 100);
    // A new file holds only __sysroot, so the two schemas must get ids 2 and 3, the constants the
    // tests use.
    EXPECT_EQ(db.AddSchema(item.Get()), kItemSchema);
    ObjectPtr<DbSchema> fixed(new DbSchema(L"fixed"));
    fixed->AddField(L"tag", DbFieldType::FixedString, 20);
    fixed->AddField(L"v", DbFieldType::Int32);
    EXPECT_EQ(db.AddSchema(fixed.Get()), kFixedSchema);

    DbNodeCursor cursor(DbAccessReadWrite);
    cursor.Connect(&db);
    // An empty item record serves as the list head that RootPtd will name.
    const DWORD head = cursor.InsertStandalone(kItemSchema, [](DbNodeCursor&) {});
    cursor.MoveFirst();
    // A schema-1 (__sysroot) record is inserted after the root, and its RootPtd leads from the
    // root to the item list.
    cursor.BeginInsert(1, true);
    cursor.SetString(L"RootNodeId", L"vil");
    cursor.SetPtd(L"RootPtd", head);
    cursor.Commit();

    // nodes starts with the __sysroot record and the head, and every record inserted later is
    // appended.
    std::vector<DWORD> nodes{cursor.Position(), head};
    cursor.Seek(head);
    for (int i = 0; i < count; ++i) {
        DWORD child = 0;
        // For i = 3, 10, 17, … the item gets a child list: a standalone "fixed" head and three
        // records after it.
        if (i % 7 == 3) {
            DbNodeCursor sub(DbAccessReadWrite);
            sub.Connect(&db);
            child = sub.InsertStandalone(kFixedSchema, [&](DbNodeCursor& c) { c.SetString(L"tag", L"head"); });
            nodes.push_back(child);
            sub.Seek(child);
            for (int k = 0; k < 3; ++k) {
                sub.BeginInsert(kFixedSchema, true);
                sub.SetString(L"tag", RandomText(rng, 1, 20).c_str());
                sub.SetInt32(L"v", k);
                sub.Commit();
                nodes.push_back(sub.Position());
            }
        }
        cursor.BeginInsert(kItemSchema, true);
        cursor.SetString(L"name", RandomText(rng, 10, 200).c_str());
        cursor.SetInt32(L"n", i);
        cursor.SetPtd(L"child", child);
        // The low half is random and the high half is the item number.
        cursor.SetFileTime(L"t", FILETIME{static_cast<DWORD>(rng()), static_cast<DWORD>(i)});
        // Only items 0, 3, 6, … set a note.
        if (i % 3 == 0) cursor.SetString(L"note", RandomText(rng, 0, 30).c_str());
        cursor.Commit();
        nodes.push_back(cursor.Position());
        // Items 5, 16, 27, … are rewritten with 250 to 300 characters, longer than any first name,
        // which has at most 200.
        if (i % 11 == 5) {
            cursor.BeginUpdate();
            cursor.SetString(L"name", RandomText(rng, 250, 300).c_str());
            cursor.Commit();
        }
    }
    // Delete every 13th item of the list (not the heads).
    cursor.Seek(head);
    int index = 0;
    while (cursor.MoveNext()) {
        // Counting starts at the first item after the head, so the head is never deleted.
        if (++index % 13 == 0) {
            const DWORD gone = cursor.Position();
            cursor.DeleteNode();
            std::erase(nodes, gone);
            // A position of 0 after the delete ends the walk.
            if (cursor.Position() == 0) break;
        }
    }
    return nodes;
}

std::wstring DumpDatabase(QORDb2& db) {
    constexpr size_t kMaxDumpedNodes = 100000;
    std::wstring out;
    DbNodeCursor cursor(DbAccessRead);
    cursor.Connect(&db);
    // heads is a work list: each non-zero PTD found appends the start of another list, and seen
    // stops a list reached twice from being dumped twice.
    std::vector<DWORD> heads{QORDb2::kRootNode};
    std::set<DWORD> seen;
    size_t visited = 0;
    for (size_t h = 0; h < heads.size(); ++h) {
        if (!seen.insert(heads[h]).second) continue;
        cursor.Seek(heads[h]);
        // visited caps the whole dump at kMaxDumpedNodes nodes, which also stops a list whose
        // links loop.
        for (bool more = true; more && ++visited <= kMaxDumpedNodes; more = cursor.MoveNext()) {
            out += System::Format(L"%x s%d:", cursor.Position(), cursor.SchemaId());
            if (cursor.SchemaId() == 0) {
                out += L"\n";
                // continue still runs MoveNext through the loop's increment.
                continue;
            }
            DbSchema* schema = cursor.Read();
            for (const auto& field : schema->Fields()) {
                std::wstring text;
                switch (field->Type()) {
                    case DbFieldType::FixedString:
                    case DbFieldType::String:
                    case DbFieldType::Utf8String:
                        cursor.ReadString(*field, text);
                        // In a mapped file the in-place UTF-16 view must match the copied string.
                        // UTF8String fields are not compared this way.
                        if (db.IsMapped() && field->Type() != DbFieldType::Utf8String) {
                            wchar_t* p = nullptr;
                            DWORD length = 0;
                            cursor.ReadStringInPlace(field->Index(), p, length);
                            EXPECT_EQ(std::wstring(p ? p : L"", length), text);
                        }
                        break;
                    case DbFieldType::Ptd: {
                        DWORD ptd = 0;
                        ReadFixed(*field, DbFieldType::Ptd, cursor, &ptd, 4);
                        if (ptd) heads.push_back(ptd);
                        text = System::Format(L"%x", ptd);
                        break;
                    }
                    default: {
                        ULONGLONG v = 0;
                        // At most 8 bytes are read into the low end of v, so a Float wider than 8
                        // bytes shows only its first 8.
                        ReadFixed(*field, field->Type(), cursor, &v, std::min<DWORD>(field->Width(), 8));
                        text = System::Format(L"%llx", v);
                        break;
                    }
                }
                out += L" " + field->Name() + L"=" + text;
            }
            out += L"\n";
        }
    }
    return out;
}

}  // namespace QOR40Lib::DB::Testing
