// The record of one folder in a volume database: the value of the field "d" of its node.
//
// All integers little-endian and unaligned; offsets in bytes from the start of the value; the
// byte length is always even (the value is stored as a String of length / 2 code units):
//
//   offset             size    content
//   0                  4       SubfolderNamesEnd: just past the last subfolder name (12: none)
//   4                  4       FileNamesEnd: just past the last file name
//   8                  4       FileTableStart = FileNamesEnd + 10 x subfolders
//   12                 ...     subfolder names, each UTF-16 followed by "|", no terminator
//   SubfolderNamesEnd  ...     file names, the same way
//   FileNamesEnd       10 x n  SubfolderEntry, in the order of the subfolder names
//   FileTableStart     12 x m  FileEntry, in the order of the file names
//
// SubfolderEntry (10 bytes): 0 node id (u32) | 4 hidden-or-system (u8) | 5 reserved 0 (u8) |
//   6 folder size in KB (i32): the files of the subfolder and of every folder below it,
//   32-bit wrap-around sum; -1 = to be recomputed.
// FileEntry (12 bytes): 0 size in KB (u32) | 4 last-write time | 8 creation time, both u32
//   seconds since 1970-01-01 UTC.
//
// Within each section names ascend by their upper-cased code units (UpperCopy). An empty
// value (0 bytes) is a folder whose listing failed: a folder without entries.
// The longest value is 5,242,880 code units (the field's maximum).
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Cache {

constexpr DWORD kRecordHeaderSize = 12;
constexpr DWORD kSubfolderEntrySize = 10;
constexpr DWORD kFileEntrySize = 12;
constexpr DWORD kMaxRecordCodeUnits = 5242880;
constexpr DWORD kMaxRecordBytes = 2 * kMaxRecordCodeUnits;
constexpr LONG kFolderSizeUnknown = -1;

struct SubfolderEntry {
    DWORD node = 0;
    BYTE hiddenOrSystem = 0;
    LONG sizeKb = 0;
};

struct FileEntry {
    DWORD sizeKb = 0;
    DWORD lastWrite = 0;
    DWORD created = 0;
};

// The size rule of FileEntry: bytes >> 10 truncated to 32 bits, but 1 for 1 to 1023 bytes.
inline DWORD SizeInKb(ULONGLONG bytes) {
    if (bytes == 0) return 0;
    if (bytes < 1024) return 1;
    return static_cast<DWORD>(bytes >> 10);
}

// (FILETIME - 116444736000000000) / 10,000,000 truncated to 32 bits.
DWORD FileTimeToRecordTime(const FILETIME& ft);

// A read-only view over a stored value; the bytes belong to the caller.
class DirectoryRecord {
public:
    DirectoryRecord() = default;
    DirectoryRecord(const void* data, DWORD byteLength)
        : data_(static_cast<const BYTE*>(data)), length_(data ? byteLength : 0) {}

    const BYTE* Data() const { return data_; }
    DWORD ByteLength() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    // The header's offsets lie in order within the value and the tables fill it exactly. An
    // empty value is well formed.
    bool HasWellFormedHeader() const {
        if (length_ == 0) return true;
        if (length_ < kRecordHeaderSize || length_ % 2 != 0) return false;
        const DWORD s = SubfolderNamesEnd(), f = FileNamesEnd(), t = FileTableStart();
        if (s < kRecordHeaderSize || s > f || f > t || t > length_) return false;
        if (s % 2 != 0 || f % 2 != 0) return false;
        return (t - f) % kSubfolderEntrySize == 0 && (length_ - t) % kFileEntrySize == 0;
    }
    // The header is well formed and each section holds exactly one name per table entry.
    bool IsWellFormed() const;

    DWORD SubfolderNamesEnd() const { return ReadDword(0); }
    DWORD FileNamesEnd() const { return ReadDword(4); }
    DWORD FileTableStart() const { return ReadDword(8); }
    // Counts from the tables (0 for an empty value).
    int SubfolderCount() const {
        return length_ == 0 ? 0 : static_cast<int>((FileTableStart() - FileNamesEnd()) / kSubfolderEntrySize);
    }
    int FileCount() const {
        return length_ == 0 ? 0 : static_cast<int>((length_ - FileTableStart()) / kFileEntrySize);
    }

    SubfolderEntry Subfolder(int index) const {
        const BYTE* at = data_ + FileNamesEnd() + kSubfolderEntrySize * index;
        SubfolderEntry e;
        std::memcpy(&e.node, at, 4);
        e.hiddenOrSystem = at[4];
        std::memcpy(&e.sizeKb, at + 6, 4);
        return e;
    }
    FileEntry File(int index) const {
        const BYTE* at = data_ + FileTableStart() + kFileEntrySize * index;
        FileEntry e;
        std::memcpy(&e.sizeKb, at, 4);
        std::memcpy(&e.lastWrite, at + 4, 4);
        std::memcpy(&e.created, at + 8, 4);
        return e;
    }
    // Offset of a SubfolderEntry's size field, for writing it in place.
    DWORD SubfolderSizeOffset(int index) const { return FileNamesEnd() + kSubfolderEntrySize * index + 6; }

    DWORD ReadDword(DWORD offset) const {
        DWORD v;
        std::memcpy(&v, data_ + offset, 4);
        return v;
    }

private:
    const BYTE* data_ = nullptr;
    DWORD length_ = 0;
};

// Walks the names of one section in order. Name() points into the record and may be
// unaligned in a mapped record: CopyName or CodeUnit read it safely.
class RecordNameIterator {
public:
    bool AtEnd() const { return start_ >= end_; }
    void Next();
    int Index() const { return index_; }
    int Length() const { return length_; }
    const wchar_t* Name() const { return reinterpret_cast<const wchar_t*>(record_.Data() + start_); }
    wchar_t CodeUnit(int i) const;
    // Copies the name (Length() code units) and a terminating zero to out.
    void CopyName(wchar_t* out) const;
    std::wstring NameString() const;

protected:
    RecordNameIterator(const DirectoryRecord& record, DWORD start, DWORD end);

private:
    void Measure();

    DirectoryRecord record_;
    DWORD start_;
    DWORD end_;
    int length_ = 0;
    int index_ = 0;
};

class SubfolderNameIterator : public RecordNameIterator {
public:
    explicit SubfolderNameIterator(const DirectoryRecord& record);
};

class FileNameIterator : public RecordNameIterator {
public:
    explicit FileNameIterator(const DirectoryRecord& record);
};

// One name given to the writer: code units that stay valid until Write returns.
struct RecordName {
    const wchar_t* text;
    DWORD length;
};

// Whether the record can store the name: "|" separates the stored names, so a name holding
// it would make the record unreadable. Win32 names never hold it, but names listed from other
// file systems can (Wine passes Linux names through as they are).
bool RecordCanHoldName(std::wstring_view name);
// One error-log entry for a folder whose entries with such names were left out of its record.
void LogNamesLeftOut(const std::wstring& folder, size_t count);

// Byte length of a record with these names (code units summed over each section).
ULONGLONG RecordByteLength(ULONGLONG subfolderNameUnits, size_t subfolders, ULONGLONG fileNameUnits, size_t files);

// How much of a folder one record holds.
struct RecordPrefix {
    size_t subfolders;
    size_t files;
};

// The rule for every record written: the longest prefix of the (sorted) subfolders, and when
// all of them fit, of the files, whose record takes at most maxBytes. A folder too large for
// one record is thus stored as the same prefix by the scanner and by change application.
// subfolderLength(i) and fileLength(i) give the code units of the i-th name.
template <class SubfolderLength, class FileLength>
RecordPrefix FitRecordPrefix(size_t subfolders, SubfolderLength subfolderLength, size_t files, FileLength fileLength,
                             DWORD maxBytes) {
    ULONGLONG bytes = kRecordHeaderSize;
    RecordPrefix kept{0, 0};
    for (; kept.subfolders < subfolders; ++kept.subfolders) {
        const ULONGLONG cost = 2ULL * (subfolderLength(kept.subfolders) + 1) + kSubfolderEntrySize;
        if (bytes + cost > maxBytes) return kept;
        bytes += cost;
    }
    for (; kept.files < files; ++kept.files) {
        const ULONGLONG cost = 2ULL * (fileLength(kept.files) + 1) + kFileEntrySize;
        if (bytes + cost > maxBytes) return kept;
        bytes += cost;
    }
    return kept;
}

// Assembles a record into buffer (resized to the record's code units; grown to twice the
// need when it is too small). Names and entries go in the order given.
void WriteDirectoryRecord(std::vector<wchar_t>& buffer, const std::vector<RecordName>& subfolderNames,
                          const std::vector<SubfolderEntry>& subfolders, const std::vector<RecordName>& fileNames,
                          const std::vector<FileEntry>& files);

}  // namespace QOR40Lib::Cache
