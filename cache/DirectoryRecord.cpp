/*
 * Implements validation, name iteration and writing of a folder record. IsWellFormed checks the
 * header first, then matches the separator count of each name section against its table's entries,
 * so readers can trust the offsets once it passes. The name iterators measure each name up to its
 * separator and then step past it, copying code units with memcpy because a mapped record may be
 * unaligned. WriteDirectoryRecord sizes the buffer with RecordByteLength, lays out the names,
 * subfolder entries and file entries in order, and writes the three header offsets last.
 */
#include "DirectoryRecord.h"

#include "ErrorLog.h"
#include "Exception.h"
#include "TimeConv.h"

#include <cstring>

namespace QOR40Lib::Cache {

namespace {

constexpr wchar_t kSeparator = L'|';

void PutDword(BYTE* at, DWORD value) { std::memcpy(at, &value, 4); }

// Number of separators in [start, end) and whether the last code unit is one.
DWORD CountNames(const BYTE* data, DWORD start, DWORD end, bool& endsWithSeparator) {
    DWORD count = 0;
    wchar_t c = 0;
    for (DWORD at = start; at < end; at += 2) {
        std::memcpy(&c, data + at, 2);
        if (c == kSeparator) ++count;
    }
    // An empty section counts as ending with a separator; otherwise c holds the section's last
    // code unit, so a final name without "|" fails the check.
    endsWithSeparator = start == end || c == kSeparator;
    return count;
}

}  // namespace

DWORD FileTimeToRecordTime(const FILETIME& ft) {
    const ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Subtracts the Unix epoch in 100 ns ticks and divides by ten million, truncating: one day
    // plus 9,999,999 ticks past the epoch gives 86400.
    return static_cast<DWORD>((static_cast<LONGLONG>(v) - static_cast<LONGLONG>(System::kUnixEpochAsFileTime)) /
                              10000000LL);
}

bool DirectoryRecord::IsWellFormed() const {
    if (length_ == 0) return true;
    if (!HasWellFormedHeader()) return false;
    const DWORD s = SubfolderNamesEnd(), f = FileNamesEnd(), t = FileTableStart();
    bool subfoldersEnd = false, filesEnd = false;
    // Separator counts must equal table entries: two subfolder names "Docs|x|" require exactly 20
    // bytes between FileNamesEnd and FileTableStart.
    if (CountNames(data_, kRecordHeaderSize, s, subfoldersEnd) != (t - f) / kSubfolderEntrySize) return false;
    if (CountNames(data_, s, f, filesEnd) != (length_ - t) / kFileEntrySize) return false;
    // Both sections must end in a separator, so that no name runs past its section's boundary.
    return subfoldersEnd && filesEnd;
}

RecordNameIterator::RecordNameIterator(const DirectoryRecord& record, DWORD start, DWORD end)
    : record_(record), start_(start), end_(end) {
    Measure();
}

void RecordNameIterator::Measure() {
    length_ = 0;
    // The length stops at the separator or at end_, whichever comes first.
    for (DWORD at = start_; at < end_ && CodeUnit(length_) != kSeparator; at += 2) ++length_;
}

void RecordNameIterator::Next() {
    // Skips the name and its separator: a 4-unit name advances start_ by 10 bytes.
    start_ += 2 * (length_ + 1);
    ++index_;
    Measure();
}

wchar_t RecordNameIterator::CodeUnit(int i) const {
    wchar_t c;
    // The copy is done with memcpy because the unit may sit at an odd address in a mapped record.
    std::memcpy(&c, record_.Data() + start_ + 2 * i, 2);
    return c;
}

void RecordNameIterator::CopyName(wchar_t* out) const {
    std::memcpy(out, record_.Data() + start_, 2 * static_cast<size_t>(length_));
    out[length_] = L'\0';
}

std::wstring RecordNameIterator::NameString() const {
    std::wstring name(static_cast<size_t>(length_), L'\0');
    std::memcpy(name.data(), record_.Data() + start_, 2 * static_cast<size_t>(length_));
    return name;
}

SubfolderNameIterator::SubfolderNameIterator(const DirectoryRecord& record)
    : RecordNameIterator(record, record.IsEmpty() ? 0 : kRecordHeaderSize,
                         record.IsEmpty() ? 0 : record.SubfolderNamesEnd()) {}

FileNameIterator::FileNameIterator(const DirectoryRecord& record)
    : RecordNameIterator(record, record.IsEmpty() ? 0 : record.SubfolderNamesEnd(),
                         record.IsEmpty() ? 0 : record.FileNamesEnd()) {}

ULONGLONG RecordByteLength(ULONGLONG subfolderNameUnits, size_t subfolders, ULONGLONG fileNameUnits, size_t files) {
    // Each name costs its units plus one separator unit. For "Docs" and "x" as subfolders and
    // "a.txt" and "B" as files, the total is 12 + 2 x (5+2+6+2) + 20 + 24 = 86 bytes.
    return kRecordHeaderSize + 2 * (subfolderNameUnits + subfolders + fileNameUnits + files) +
           static_cast<ULONGLONG>(kSubfolderEntrySize) * subfolders + static_cast<ULONGLONG>(kFileEntrySize) * files;
}

bool RecordCanHoldName(std::wstring_view name) { return name.find(kSeparator) == std::wstring_view::npos; }

void LogNamesLeftOut(const std::wstring& folder, size_t count) {
    System::ObjectPtr<System::Exception> e = new System::Exception(
        System::Format(L"Names holding \"|\" left out of the index, %u in: %ls", static_cast<unsigned>(count),
                       folder.c_str()),
        0);
    System::ErrorLog::Write(*e, System::ModuleCacheMain, static_cast<WORD>(__LINE__));
}

void WriteDirectoryRecord(std::vector<wchar_t>& buffer, const std::vector<RecordName>& subfolderNames,
                          const std::vector<SubfolderEntry>& subfolders, const std::vector<RecordName>& fileNames,
                          const std::vector<FileEntry>& files) {
    ULONGLONG subfolderUnits = 0, fileUnits = 0;
    for (const RecordName& n : subfolderNames) subfolderUnits += n.length;
    for (const RecordName& n : fileNames) fileUnits += n.length;
    const size_t bytes = static_cast<size_t>(RecordByteLength(subfolderUnits, subfolders.size(), fileUnits, files.size()));
    // Reserving bytes code units when capacity is short gives twice the bytes / 2 units the record
    // needs, so later, larger records seldom reallocate.
    if (bytes / 2 > buffer.capacity()) buffer.reserve(bytes);  // twice the need, in code units
    buffer.resize(bytes / 2);

    // The pointer is taken after the resize, so it addresses the final storage.
    BYTE* const base = reinterpret_cast<BYTE*>(buffer.data());
    BYTE* at = base + kRecordHeaderSize;
    auto putNames = [&at](const std::vector<RecordName>& names) {
        for (const RecordName& n : names) {
            std::memcpy(at, n.text, 2 * static_cast<size_t>(n.length));
            at += 2 * static_cast<size_t>(n.length);
            std::memcpy(at, &kSeparator, 2);
            at += 2;
        }
    };
    putNames(subfolderNames);
    const DWORD subfolderNamesEnd = static_cast<DWORD>(at - base);
    putNames(fileNames);
    const DWORD fileNamesEnd = static_cast<DWORD>(at - base);
    for (const SubfolderEntry& e : subfolders) {
        PutDword(at, e.node);
        // Byte 5 is the reserved zero.
        at[4] = e.hiddenOrSystem;
        at[5] = 0;
        std::memcpy(at + 6, &e.sizeKb, 4);
        at += kSubfolderEntrySize;
    }
    // Equals where the file entries start: FileNamesEnd plus 10 bytes per subfolder.
    const DWORD fileTableStart = static_cast<DWORD>(fileNamesEnd + kSubfolderEntrySize * subfolders.size());
    for (const FileEntry& e : files) {
        PutDword(at, e.sizeKb);
        PutDword(at + 4, e.lastWrite);
        PutDword(at + 8, e.created);
        at += kFileEntrySize;
    }
    // The header goes in last, into the 12 bytes skipped when at was first placed.
    PutDword(base, subfolderNamesEnd);
    PutDword(base + 4, fileNamesEnd);
    PutDword(base + 8, fileTableStart);
}

}  // namespace QOR40Lib::Cache
