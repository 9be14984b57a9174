// A ZIP archive writer (PKWARE's format) with deflate-compressed entries, made for the crash
// report: every allocation happens when the writer is constructed, so that creating an
// archive, adding files and closing it allocate nothing and take no lock another thread could
// hold (the crash filter runs while the program's other threads are suspended). Failures are
// therefore returned, never raised: a raise would allocate and write the error log.
//
// Archive layout (all numbers little-endian; no ZIP64, no data descriptors, no extra fields,
// no comments, no encryption):
//
//   per entry, in the order added:
//     local file header
//       0   4  signature 0x04034B50 ("PK\3\4")
//       4   2  version needed to extract: 20 (2.0, deflate)
//       6   2  general purpose flags: 0
//       8   2  method: 8 (deflate)
//      10   2  last-write time of the source, MS-DOS format, local time
//      12   2  last-write date of the source, MS-DOS format
//      14   4  CRC-32 of the uncompressed bytes
//      18   4  compressed size
//      22   4  uncompressed size
//      26   2  name length n
//      28   2  extra field length: 0
//      30   n  name (bytes of the system's ANSI code page, no terminator)
//     the raw deflate stream (RFC 1951) of the source's bytes
//   central directory: per entry
//       0   4  signature 0x02014B50 ("PK\1\2")
//       4   2  version made by: 20 (MS-DOS attributes)
//       6   2  version needed to extract: 20
//       8   2  general purpose flags: 0
//      10   2  method: 8
//      12   2  time       14  2  date      16  4  CRC-32
//      20   4  compressed size              24  4  uncompressed size
//      28   2  name length n                30  2  extra length: 0
//      32   2  comment length: 0            34  2  disk number start: 0
//      36   2  internal attributes: 0       38  4  external attributes: 0x20 (archive)
//      42   4  offset of the entry's local header
//      46   n  name
//   end of central directory record
//       0   4  signature 0x06054B50 ("PK\5\6")
//       4   2  number of this disk: 0       6   2  disk of the central directory: 0
//       8   2  entries on this disk        10   2  entries in total
//      12   4  size of the central directory
//      16   4  offset of the central directory
//      20   2  comment length: 0
//
// Every size and offset must stay below 0xFFFFFFFF (that value announces ZIP64); a file that
// would pass it is refused and the archive stays as it was before the file.
//
// Not thread-safe: one thread uses a writer at a time.
#pragma once

#include "Handle.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace QOR40Lib::App {

// CRC-32 of ZIP (reflected polynomial 0xEDB88320, initial and final inversion). Continue a
// running value by passing it as crc; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

class ZipArchive {
public:
    static constexpr int kMaxEntries = 8;
    static constexpr int kMaxNameBytes = 127;

    // Prepares the deflate state and the buffers; raises "ZipArchive deflateInit2 failed." or
    // std::bad_alloc when they cannot be had.
    ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    // An archive still open is abandoned (deleted).
    ~ZipArchive();

    // Creates the archive file, replacing an existing one; false when it cannot be created.
    // An archive still open is abandoned first.
    bool Create(const wchar_t* path);
    // Adds the bytes of the file sourcePath as the entry entryName (ANSI bytes, at most
    // kMaxNameBytes). False when the source cannot be read, the entry cannot be written, or the
    // limits would be passed; the archive then holds exactly the entries added before.
    bool AddFile(const wchar_t* sourcePath, const char* entryName);
    // Writes the central directory and the end record and closes the file; false when that
    // fails, and the unfinished file is then deleted.
    bool Close();
    // Closes and deletes an archive that was created but not closed.
    void Abandon();

    bool IsOpen() const { return file_.IsValid(); }

private:
    struct Entry {
        uint32_t crc;
        uint32_t compressedSize;
        uint32_t size;
        uint32_t offset;
        uint16_t time;
        uint16_t date;
        uint16_t nameLength;
        char name[kMaxNameBytes + 1];
    };
    struct Buffers;

    bool WriteBytes(const void* data, size_t size);
    bool WriteEntryHeader(const Entry& entry, bool central);
    bool Compress(HANDLE source, Entry& entry);
    bool RewriteLocalHeader(const Entry& entry);
    // Cuts the file back to offset (the start of a failed entry).
    bool Truncate(uint32_t offset);

    std::unique_ptr<Buffers> buffers_;
    System::HandleHolder file_;
    wchar_t path_[MAX_PATH + 1] = {};
    uint32_t position_ = 0;
    int entryCount_ = 0;
    Entry entries_[kMaxEntries] = {};
};

}  // namespace QOR40Lib::App
