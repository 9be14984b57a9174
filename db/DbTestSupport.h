// Helpers shared by the database tests: a private temporary folder, whole-file access and
// catching the engine's exceptions by status.
#pragma once

#include "Checksum.h"
#include "DbException.h"
#include "DbNodeCursor.h"
#include "QORDb2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace QOR40Lib::DB::Testing {

using System::ObjectPtr;

// A new folder under the temporary path, removed with its files at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

std::vector<BYTE> ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::vector<BYTE>& bytes);

inline DWORD Dword(const std::vector<BYTE>& bytes, size_t offset) {
    DWORD v = 0;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

inline void PutDword(std::vector<BYTE>& bytes, size_t offset, DWORD value) {
    memcpy(bytes.data() + offset, &value, 4);
}

// The checksum of a whole file image, over [0x1000, end) from an aligned buffer.
DWORD ImageChecksum(const std::vector<BYTE>& bytes);
// Writes the correct checksum into a file image.
void SealImage(std::vector<BYTE>& bytes);

// Reads count bytes of an open database through its active stream.
std::vector<BYTE> ReadDb(QORDb2& db, DWORD offset, DWORD count);
DWORD ReadDbDword(QORDb2& db, DWORD offset);

ObjectPtr<QORDb2> OpenDb(const std::wstring& path);

// Schemas of the populated test database.
constexpr BYTE kItemSchema = 2;   // "item": String name (300), Int32 n, PTD child, FILETIME t, UTF8String note (100)
constexpr BYTE kFixedSchema = 3;  // "fixed": Fixed-len String tag (20), Int32 v

// Fills a new database: a "__sysroot" record linked after the root whose RootPtd names a
// standalone head, a list of count "item" records after that head (strings of 10 to 200
// characters), some with a child list of "fixed" records, some grown out of line, some deleted.
// Returns the offsets of the nodes that remain.
std::vector<DWORD> BuildPopulatedDatabase(QORDb2& db, int count, unsigned seed);

// Walks every list reachable from the root through PTD fields and reads every field of every
// record (in place too when the database is mapped). Returns one line per node, for at most
// 100000 nodes.
std::wstring DumpDatabase(QORDb2& db);

// Runs f and returns the DbException it raised, or null.
template <class F>
ObjectPtr<DbException> CatchDb(F&& f) {
    try {
        f();
    } catch (const ObjectPtr<DbException>& e) {
        return e;
    }
    return ObjectPtr<DbException>();
}

// The status of the DbException that f raises; 0 when it raises none.
template <class F>
DWORD DbStatusOf(F&& f) {
    ObjectPtr<DbException> e = CatchDb(f);
    return e ? e->Status() : 0;
}

}  // namespace QOR40Lib::DB::Testing
