/*
 * Writes a ZIP archive of deflated files without ZIP64 fields. Create opens the target file. Each
 * AddFile writes a local header with zero sizes, streams the source through zlib while summing its
 * CRC-32, then rewrites that header with the real values. Close appends the central directory,
 * built from the fixed entries_ table, and the end record. Any size or offset reaching kLimit is
 * refused. A failed entry is cut off by truncation, and a failure that leaves the file unusable
 * deletes it through Abandon.
 */
#include "ZipArchive.h"

#include "Exception.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <cwchar>

namespace QOR40Lib::App {

using System::HandleHolder;

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint32_t kArchiveAttribute = 0x20;
// A 4-byte signature, five 2-byte fields, three 4-byte fields and two 2-byte lengths: 4+10+12+4 =
// 30.
constexpr size_t kLocalHeaderSize = 30;
// The local layout plus version-made-by, comment length, disk number and internal attributes (2
// bytes each), external attributes and offset (4 each): 30+8+8 = 46.
constexpr size_t kCentralHeaderSize = 46;
// A 4-byte signature, four 2-byte counts, directory size and offset of 4 bytes each, and a 2-byte
// comment length: 4+8+8+2 = 22.
constexpr size_t kEndRecordSize = 22;
// Sizes and offsets at or above this announce ZIP64 fields, which this writer does not make.
constexpr uint64_t kLimit = 0xFFFFFFFFu;
// The size of each read, of each zlib buffer and of each piece WriteAll hands to WriteFile, so a
// piece always fits a DWORD.
constexpr size_t kChunk = 64 * 1024;

// Builds at compile time the byte-wise lookup table for the reflected CRC-32 that ZIP entries
// carry.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Little-endian field writer over a fixed header buffer.
class HeaderBytes {
public:
    // Low byte first, as ZIP stores every field; there is no bounds check, so callers must stay
    // within the buffer.
    void U16(uint16_t v) {
        bytes_[size_++] = static_cast<BYTE>(v);
        bytes_[size_++] = static_cast<BYTE>(v >> 8);
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Bytes(const char* data, size_t n) {
        memcpy(bytes_ + size_, data, n);
        size_ += n;
    }
    const BYTE* Data() const { return bytes_; }
    size_t Size() const { return size_; }

private:
    // Room for the largest header, a central one with the longest name; the 22-byte end record
    // fits as well.
    BYTE bytes_[kCentralHeaderSize + ZipArchive::kMaxNameBytes] = {};
    size_t size_ = 0;
};

// Fails on any short write, so a true result means every byte reached the file.
bool WriteAll(HANDLE file, const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size > 0) {
        const DWORD part = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD written = 0;
        if (!WriteFile(file, p, part, &written, nullptr) || written != part) return false;
        p += part;
        size -= part;
    }
    return true;
}

bool SeekTo(HANDLE file, uint32_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

// Inverting on entry and exit lets calls chain: Crc32(Crc32(0, a, n), b, m) is the checksum of a
// followed by b, which is how Compress sums chunk by chunk. Crc32(0, p, 0) returns 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Held through buffers_ as two 64 KiB buffers and one z_stream, reused for every entry through
// deflateReset.
struct ZipArchive::Buffers {
    z_stream stream{};
    BYTE in[kChunk];
    BYTE out[kChunk];
};

ZipArchive::ZipArchive() : buffers_(std::make_unique<Buffers>()) {
    // Raw deflate (negative window bits: no zlib header or trailer), as ZIP's method 8 wants.
    const int r = deflateInit2(&buffers_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                               Z_DEFAULT_STRATEGY);
    if (r != Z_OK) {
        QOR_RAISE(System::ModuleNone, new System::Exception(L"ZipArchive deflateInit2 failed.",
                                                            static_cast<DWORD>(r)));
    }
}

// Abandon deletes an archive left unclosed before zlib's state is freed.
ZipArchive::~ZipArchive() {
    Abandon();
    deflateEnd(&buffers_->stream);
}

// Any archive still open is abandoned, deleting its file. A path longer than MAX_PATH characters
// is refused, so the copy, terminator included, is at most MAX_PATH + 1 characters.
bool ZipArchive::Create(const wchar_t* path) {
    Abandon();
    const size_t length = wcslen(path);
    if (length > MAX_PATH) return false;
    wmemcpy(path_, path, length + 1);
    // Opens with no sharing, and an existing file is overwritten.
    file_.Replace(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_.IsValid()) {
        file_.Detach();
        return false;
    }
    position_ = 0;
    entryCount_ = 0;
    return true;
}

bool ZipArchive::WriteBytes(const void* data, size_t size) {
    // Refuses any write that would bring the file to kLimit bytes or more. For example, position_
    // 0xFFFFFF00 plus 0xFF bytes equals kLimit and fails.
    if (position_ + static_cast<uint64_t>(size) >= kLimit) return false;
    if (!WriteAll(file_.Get(), data, size)) return false;
    position_ += static_cast<uint32_t>(size);
    return true;
}

// The same field sequence serves both headers. The central one adds version-made-by before it, and
// after it comment length, disk, attributes and the entry's offset. Flags and extra length are
// zero, and the name follows directly.
bool ZipArchive::WriteEntryHeader(const Entry& e, bool central) {
    HeaderBytes h;
    h.U32(central ? kCentralSignature : kLocalSignature);
    if (central) h.U16(kVersion);
    h.U16(kVersion);
    h.U16(0);
    h.U16(kMethodDeflate);
    h.U16(e.time);
    h.U16(e.date);
    h.U32(e.crc);
    h.U32(e.compressedSize);
    h.U32(e.size);
    h.U16(e.nameLength);
    h.U16(0);
    if (central) {
        h.U16(0);
        h.U16(0);
        h.U16(0);
        h.U32(kArchiveAttribute);
        h.U32(e.offset);
    }
    h.Bytes(e.name, e.nameLength);
    return WriteBytes(h.Data(), h.Size());
}

// Reads the source to its end. A read of 0 bytes switches deflate to Z_FINISH, and the inner loop
// repeats while deflate fills the whole output buffer, since more output may be pending. The entry
// is updated only on success.
bool ZipArchive::Compress(HANDLE source, Entry& entry) {
    z_stream& z = buffers_->stream;
    if (deflateReset(&z) != Z_OK) return false;
    uint64_t size = 0;
    uint64_t compressed = 0;
    uint32_t crc = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        DWORD read = 0;
        if (!ReadFile(source, buffers_->in, kChunk, &read, nullptr)) return false;
        size += read;
        // Stops before the uncompressed size would need ZIP64 fields.
        if (size >= kLimit) return false;
        crc = Crc32(crc, buffers_->in, read);
        flush = read == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = buffers_->in;
        z.avail_in = read;
        do {
            z.next_out = buffers_->out;
            z.avail_out = kChunk;
            const int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR) return false;
            const size_t produced = kChunk - z.avail_out;
            compressed += produced;
            if (!WriteBytes(buffers_->out, produced)) return false;
        } while (z.avail_out == 0);
    }
    entry.crc = crc;
    entry.size = static_cast<uint32_t>(size);
    entry.compressedSize = static_cast<uint32_t>(compressed);
    return true;
}

// The header keeps the length of its first write because the name is unchanged, so no compressed
// data is overwritten. position_ is moved so WriteBytes counts from the offset, then restored to
// the end.
bool ZipArchive::RewriteLocalHeader(const Entry& entry) {
    const uint32_t end = position_;
    if (!SeekTo(file_.Get(), entry.offset)) return false;
    position_ = entry.offset;
    const bool written = WriteEntryHeader(entry, false);
    position_ = end;
    return written && SeekTo(file_.Get(), end);
}

// Cuts the file back to offset so the next entry starts there.
bool ZipArchive::Truncate(uint32_t offset) {
    if (!SeekTo(file_.Get(), offset) || !SetEndOfFile(file_.Get())) return false;
    position_ = offset;
    return true;
}

bool ZipArchive::AddFile(const wchar_t* sourcePath, const char* entryName) {
    // kMaxEntries bounds the fixed entries_ table; nothing is written for a refused call.
    if (!IsOpen() || entryCount_ == kMaxEntries) return false;
    const size_t nameLength = strlen(entryName);
    if (nameLength > kMaxNameBytes) return false;

    // Shared for writing too: the error log is appended to by other threads' raises.
    HandleHolder source(CreateFileW(sourcePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source.IsValid()) {
        source.Detach();
        return false;
    }

    // The slot is filled in place, but entryCount_ grows only on success, so the next entry reuses
    // a failed slot.
    Entry& e = entries_[entryCount_];
    e = Entry{};
    e.offset = position_;
    e.nameLength = static_cast<uint16_t>(nameLength);
    memcpy(e.name, entryName, nameLength);
    FILETIME written, local;
    // Any failed conversion leaves date and time zero from Entry{}.
    if (GetFileTime(source.Get(), nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local)) {
        WORD date = 0, time = 0;
        if (FileTimeToDosDateTime(&local, &date, &time)) {
            e.date = date;
            e.time = time;
        }
    }

    // The local header is written first with zero sizes, then rewritten once they are known.
    if (!WriteEntryHeader(e, false) || !Compress(source.Get(), e) || !RewriteLocalHeader(e)) {
        // Truncating to the entry's offset keeps the earlier entries; if that fails, the whole
        // archive is deleted.
        if (!Truncate(e.offset)) Abandon();
        return false;
    }
    ++entryCount_;
    return true;
}

bool ZipArchive::Close() {
    if (!IsOpen()) return false;
    // Example: two entries ending at 1000 with 10-byte names give a directory of 2*(46+10) = 112
    // bytes at offset 1000, and the end record follows at 1112.
    const uint32_t directoryOffset = position_;
    bool ok = true;
    for (int i = 0; i < entryCount_ && ok; ++i) ok = WriteEntryHeader(entries_[i], true);
    if (ok) {
        HeaderBytes end;
        end.U32(kEndSignature);
        // Disk numbers are zero. The entry count is written twice, for this disk and in total.
        end.U16(0);
        end.U16(0);
        end.U16(static_cast<uint16_t>(entryCount_));
        end.U16(static_cast<uint16_t>(entryCount_));
        end.U32(position_ - directoryOffset);
        end.U32(directoryOffset);
        end.U16(0);
        ok = WriteBytes(end.Data(), end.Size());
    }
    if (!ok) {
        Abandon();
        return false;
    }
    // A non-zero result from CloseNoThrow counts as failure, and the file is deleted.
    if (file_.CloseNoThrow() != 0) {
        DeleteFileW(path_);
        return false;
    }
    return true;
}

// Closes without writing the directory and deletes the file. It does nothing when no file is open,
// so repeated calls are harmless.
void ZipArchive::Abandon() {
    if (!IsOpen()) return;
    file_.CloseNoThrow();
    DeleteFileW(path_);
}

}  // namespace QOR40Lib::App
