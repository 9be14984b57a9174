/*
 * Reads a ZIP archive whole into memory and checks it against the writer's layout: the end record
 * must fill exactly the last 22 bytes, the central directory must end where that record starts,
 * and each central header must agree with its local header. Each entry is then inflated as raw
 * deflate into a buffer of its stated size, and the CRC-32 of the result is compared with the
 * stored one. The first inconsistency stops the walk with a reason.
 */
#include "ZipTestReader.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace QOR40Lib::Testing {

namespace {

// Little-endian; each char goes through uint8_t first so that bytes of 0x80 and up are not
// sign-extended into the high bits.
uint32_t U16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Negative window bits select a raw deflate stream with no zlib header; one Z_FINISH call into a
// buffer of exactly expected bytes must reach the stream end, use up all input and produce exactly
// expected bytes.
bool Inflate(const std::string& in, size_t expected, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    out.assign(expected, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool ok = r == Z_STREAM_END && z.avail_in == 0 && z.total_out == expected;
    inflateEnd(&z);
    return ok;
}

}  // namespace

std::string ReadWholeFile(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool ReadZipArchive(const std::wstring& path, std::vector<ZipEntryRead>& entries, std::string& error) {
    entries.clear();
    const std::string b = ReadWholeFile(path);
    // 22 is the end record's size with an empty comment; the record is looked for only at the very
    // end, since the writer writes no archive comment.
    if (b.size() < 22) return error = "shorter than an end record", false;
    const size_t end = b.size() - 22;
    if (U32(b, end) != 0x06054B50) return error = "no end record at the end", false;
    const uint32_t count = U16(b, end + 10);
    const uint32_t directorySize = U32(b, end + 12);
    size_t at = U32(b, end + 16);
    // Example: a directory at offset 1000 of size 120 must be followed by the end record at 1120.
    if (U16(b, end + 8) != count || at + directorySize != end) return error = "end record inconsistent", false;
    for (uint32_t i = 0; i < count; ++i) {
        // 46 is the fixed part of a central header, before the name.
        if (at + 46 > end || U32(b, at) != 0x02014B50) return error = "bad central header", false;
        const uint32_t method = U16(b, at + 10), crc = U32(b, at + 16), packed = U32(b, at + 20),
                       size = U32(b, at + 24), nameLength = U16(b, at + 28),
                       extra = U16(b, at + 30) + U16(b, at + 32), local = U32(b, at + 42);
        const std::string name = b.substr(at + 46, nameLength);
        // extra holds both the extra field and the comment lengths, so this skips both on the way
        // to the next header.
        at += 46 + nameLength + extra;
        if (method != 8) return error = "entry not deflated", false;
        // 30 is the fixed part of a local header.
        if (local + 30 > b.size() || U32(b, local) != 0x04034B50) return error = "bad local header", false;
        if (U32(b, local + 14) != crc || U32(b, local + 18) != packed || U32(b, local + 22) != size ||
            U16(b, local + 26) != nameLength || U16(b, local + 8) != 8 ||
            b.compare(local + 30, nameLength, name) != 0) {
            return error = "local header differs from the central directory for " + name, false;
        }
        // The data follows the name and the local header's own extra field, whose length is read
        // from the local header, not the central one.
        const size_t data = local + 30 + nameLength + U16(b, local + 28);
        if (data + packed > b.size()) return error = "entry data past the end", false;
        ZipEntryRead entry{name, {}};
        if (!Inflate(b.substr(data, packed), size, entry.bytes)) return error = "inflate failed for " + name, false;
        // zlib's crc32 over the inflated bytes catches damage that still inflates to the right
        // size.
        if (crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), static_cast<uInt>(entry.bytes.size())) != crc)
            return error = "CRC-32 mismatch for " + name, false;
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace QOR40Lib::Testing
