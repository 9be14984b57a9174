// Benchmark of the database engine with records shaped like the search cache's folder records.
//
// Usage: dbbench [records] [file]
//   records  number of records (default 1000000)
//   file     database path (default dbbench.db in the temporary folder; deleted at the end)
//
// Inserts the records as standalone nodes, children before parents, each a String of 100 to
// 400 bytes that starts with the node ids of its (up to 8) children, the way a folder record
// holds the node ids of its subfolders; the top record is linked after the root node. Then it
// closes, reopens (timing the integrity check), maps the file read-only and walks the whole
// tree depth-first with Seek and ReadStringInPlace, twice: the first walk also pays for
// faulting in the pages of the new mapping, the second does not. Prints the figures.
#include "DbNodeCursor.h"
#include "QORDb2.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace QOR40Lib;
using DB::DbNodeCursor;
using DB::QORDb2;

namespace {

constexpr int kFanOut = 8;
constexpr BYTE kFolderSchema = 2;

class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double Seconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
    LARGE_INTEGER start_;
};

// Record of node i: the ids of children 8i+1..8i+8 that exist, then filler text; 100 to 400
// bytes in all, an even number.
std::wstring MakeRecord(size_t i, size_t count, const std::vector<DWORD>& ids, std::mt19937& rng) {
    std::uniform_int_distribution<int> bytes(50, 200);
    std::wstring record(static_cast<size_t>(bytes(rng)), L'x');
    wchar_t* p = record.data();
    p[0] = 0;
    size_t children = 0;
    for (int k = 1; k <= kFanOut; ++k) {
        const size_t child = kFanOut * i + k;
        if (child >= count) break;
        memcpy(p + 2 + 2 * children, &ids[child], 4);
        ++children;
    }
    p[0] = static_cast<wchar_t>(children);
    for (size_t c = 2 + 2 * children; c < record.size(); ++c) p[c] = static_cast<wchar_t>(L'a' + (i + c) % 26);
    return record;
}

struct Failure {};

struct WalkResult {
    size_t records = 0;
    ULONGLONG characters = 0;
};

// Depth-first over the tree from the record after the root node, as a search walks folders.
WalkResult Walk(DbNodeCursor& cursor) {
    WalkResult result;
    cursor.MoveFirst();
    cursor.MoveNext();
    std::vector<DWORD> stack{cursor.Position()};
    while (!stack.empty()) {
        const DWORD node = stack.back();
        stack.pop_back();
        cursor.Seek(node);
        wchar_t* text = nullptr;
        DWORD length = 0;
        cursor.ReadStringInPlace(0, text, length);
        ++result.records;
        result.characters += length;
        const size_t children = text[0];
        for (size_t k = 0; k < children; ++k) {
            DWORD child;
            memcpy(&child, text + 2 + 2 * k, 4);
            stack.push_back(child);
        }
    }
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const size_t count = argc > 1 ? static_cast<size_t>(_wtoi64(argv[1])) : 1000000;
    std::wstring path;
    if (argc > 2) {
        path = argv[2];
    } else {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        path = std::wstring(temp) + L"dbbench.db";
    }
    if (count == 0) {
        fwprintf(stderr, L"usage: dbbench [records] [file]\n");
        return 2;
    }
    DeleteFileW(path.c_str());
    try {
        std::mt19937 rng(1);
        std::vector<DWORD> ids(count);
        ULONGLONG payload = 0;

        System::ObjectPtr<QORDb2> db(new QORDb2());
        db->Open(path.c_str());
        System::ObjectPtr<DB::DbSchema> schema(new DB::DbSchema(L"db2_i"));
        schema->AddField(L"d", DB::DbFieldType::String, 5 * 1024 * 1024);
        if (db->AddSchema(schema.Get()) != kFolderSchema) throw Failure{};

        Stopwatch insertTime;
        DbNodeCursor cursor(DB::DbAccessReadWrite);
        cursor.Connect(db.Get());
        for (size_t i = count; i-- > 1;) {
            const std::wstring record = MakeRecord(i, count, ids, rng);
            payload += 2 * record.size();
            ids[i] = cursor.InsertStandalone(kFolderSchema, [&](DbNodeCursor& c) {
                c.SetString(L"d", record.c_str(), static_cast<int>(record.size()));
            });
        }
        const std::wstring top = MakeRecord(0, count, ids, rng);
        payload += 2 * top.size();
        cursor.MoveFirst();
        cursor.BeginInsert(kFolderSchema, true);
        cursor.SetString(L"d", top.c_str(), static_cast<int>(top.size()));
        cursor.Commit();
        cursor.Disconnect();
        const double inserted = insertTime.Seconds();
        db->Close();

        Stopwatch openTime;
        db->Open(path.c_str());
        const double opened = openTime.Seconds();
        const DWORD fileSize = db->End();

        db->SetMapped(true, false);
        cursor.Connect(db.Get());
        Stopwatch coldTime;
        const WalkResult cold = Walk(cursor);
        const double coldWalk = coldTime.Seconds();
        Stopwatch warmTime;
        const WalkResult warm = Walk(cursor);
        const double warmWalk = warmTime.Seconds();
        cursor.Disconnect();
        db->Close();
        DeleteFileW(path.c_str());

        if (cold.records != count || 2 * cold.characters != payload || warm.records != count) {
            fwprintf(stderr, L"walk found %zu records of %zu\n", cold.records, count);
            return 1;
        }
        wprintf(L"records:             %zu\n", count);
        wprintf(L"inserts per second:  %.0f (%.2f s)\n", count / inserted, inserted);
        wprintf(L"mapped reads/second: %.0f (%.3f s) first walk, pages faulted in as touched\n", count / coldWalk,
                coldWalk);
        wprintf(L"mapped reads/second: %.0f (%.3f s) second walk\n", count / warmWalk, warmWalk);
        wprintf(L"file size:           %lu bytes, %.1f bytes per record\n", fileSize,
                static_cast<double>(fileSize) / count);
        wprintf(L"payload:             %llu bytes, %.1f bytes per record; file is %.1f %% above it\n", payload,
                static_cast<double>(payload) / count, 100.0 * (static_cast<double>(fileSize) / payload - 1.0));
        wprintf(L"open (checksum):     %.3f s for %.1f MB (%.0f MB/s)\n", opened, fileSize / 1048576.0,
                fileSize / 1048576.0 / opened);
        return 0;
    } catch (const System::RootExceptionPtr& e) {
        fwprintf(stderr, L"failed: %ls\n", e.GetException()->Text().c_str());
    } catch (const Failure&) {
        fwprintf(stderr, L"failed: unexpected schema id\n");
    }
    DeleteFileW(path.c_str());
    return 1;
}
