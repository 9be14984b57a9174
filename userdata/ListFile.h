// Reading and writing the small binary files of the data folder (picks.db, ml.db, lh.db,
// bfolders.db, options.db).
//
// Reading: the whole file is mapped and parsed from memory through a ByteReader, which checks
// every count against the bytes that are left before it allocates anything, so a damaged count
// ends the parse as "damaged" and never as a huge allocation.
//
// Writing: the new content is built in memory and written to a temporary file beside the old
// one ("picks.db" -> "picks.saving.db"), flushed to the disk, and moved over the old file in one
// step (MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A crash, a power
// cut or a full disk during a save therefore leaves either the old file or the new one, never a
// half-written file under the real name. The temporary keeps the ".db" ending so that the
// index-file removal, which keeps only the list names, also clears a temporary left by a crash.
#pragma once

#include "Stream.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::UserData {

// Little-endian reads over a byte range. Any read past the end, and any string whose byte count
// is odd or larger than what is left, makes the reader fail for good; reads then return zeros.
class ByteReader {
public:
    ByteReader(const BYTE* data, size_t size, size_t position) : data_(data), size_(size), position_(position) {}

    bool Ok() const { return ok_; }
    size_t Remaining() const { return ok_ ? size_ - position_ : 0; }
    // Fails the reader unless count items of at least itemBytes each can still follow.
    bool CanHold(uint64_t count, size_t itemBytes);

    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    // count UTF-16LE code units.
    std::wstring Chars(size_t count);
    // A u32 byte count followed by that many bytes of UTF-16LE.
    std::wstring String();

private:
    uint64_t Take(size_t n);

    const BYTE* data_;
    size_t size_;
    size_t position_;
    bool ok_ = true;
};

// Little-endian writes into a growing image of a file.
class ByteWriter {
public:
    explicit ByteWriter(size_t headerBytes) : bytes_(headerBytes, 0) {}

    void U32(uint32_t v);
    void U16(uint16_t v);
    void U8(uint8_t v) { bytes_.push_back(v); }
    void Chars(std::wstring_view s);
    // A u32 byte count followed by the UTF-16LE code units.
    void String(std::wstring_view s);
    // Stores v at offset, inside the image.
    void PutU32At(size_t offset, uint32_t v);
    // Stores the checksum (DB::Checksum) of the bytes from checksumStart (4-byte aligned) to the
    // end at checksumOffset.
    void SealChecksum(size_t checksumOffset, size_t checksumStart);

    std::vector<BYTE>& Bytes() { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

// Opens the stream that receives a temporary file's bytes; its Flush must reach the disk.
// Tests pass one that fails part-way.
using TempStreamOpener = std::function<std::unique_ptr<System::Stream>(const std::wstring& tempPath)>;

// "folder\picks.db" -> "folder\picks.saving.db".
std::wstring SaveTempPath(const std::wstring& path);

// Replaces the file at path by bytes as described at the top; raises what the file calls raise
// (each logged where it is raised). On failure the old file is untouched and the temporary is
// removed. An empty opener writes a real file.
void ReplaceFileContents(const std::wstring& path, const std::vector<BYTE>& bytes,
                         const TempStreamOpener& open = {});

// Opens path (created empty when missing) with the given access and sharing, maps it read-only
// and hands its bytes to parse. An empty file is success without a call. Every failure to open,
// map or parse (a raised library exception included) returns false. The mapping starts on a
// page boundary, so offsets that are multiples of 4 are 4-byte aligned for the checksum.
bool ParseFile(const std::wstring& path, DWORD access,
               const std::function<bool(const BYTE* data, size_t size)>& parse);

// Runs one save; a raised library exception (already in the error log) is caught so that the
// other files are still saved. Returns whether the save succeeded.
bool SaveIndependently(const std::function<void()>& save);

}  // namespace QOR40Lib::UserData
