/*
 * Implements the byte-level reading and writing of the data folder's list files and the load and
 * save paths built on them. ByteReader keeps one ok_ flag that every read checks and clears, so a
 * parser can read a whole record and test Ok once. ReplaceFileContents writes the image into a
 * temporary through the given opener or a DurableFile, closes it and moves it over the real file;
 * ParseFile maps the file and hands the bytes to the caller's parser. Saves raise library
 * exceptions, which SaveIndependently catches, while ParseFile turns every failure into false.
 */
#include "ListFile.h"

#include "Checksum.h"
#include "Exception.h"
#include "File.h"
#include "MMF.h"

#include <cstring>

namespace QOR40Lib::UserData {

namespace {

// A file whose Flush reaches the disk, so the replace never publishes bytes still in a cache.
class DurableFile : public System::File {
public:
    void Flush() override {
        if (!FlushFileBuffers(Handle()))
            QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"File.Flush failed. (FlushFileBuffers)");
    }
};

std::unique_ptr<System::Stream> OpenTempFile(const std::wstring& tempPath) {
    auto file = std::make_unique<DurableFile>();
    // CREATE_ALWAYS truncates a temporary left by a crash, and share mode 0 keeps other openers
    // out while it is written.
    file->Create(tempPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    return file;
}

}  // namespace

bool ByteReader::CanHold(uint64_t count, size_t itemBytes) {
    // Dividing the remaining bytes instead of multiplying count by itemBytes cannot overflow; with
    // 80 bytes left and 40-byte items, 2 pass and 3 fail. An item size of zero is treated as 1.
    if (ok_ && count > (size_ - position_) / (itemBytes ? itemBytes : 1)) ok_ = false;
    return ok_;
}

uint64_t ByteReader::Take(size_t n) {
    // position_ never passes size_, so the subtraction cannot wrap.
    if (!ok_ || size_ - position_ < n) {
        ok_ = false;
        return 0;
    }
    uint64_t v = 0;
    // Byte i lands in bits 8i upward, so the first byte is the least significant.
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
    position_ += n;
    return v;
}

std::wstring ByteReader::Chars(size_t count) {
    // Comparing with half the remaining bytes avoids overflow in count * 2, so a huge count fails
    // before the string is allocated.
    if (!ok_ || count > (size_ - position_) / 2) {
        ok_ = false;
        return {};
    }
    std::wstring s(count, L'\0');
    std::memcpy(s.data(), data_ + position_, count * 2);
    position_ += count * 2;
    return s;
}

std::wstring ByteReader::String() {
    const uint32_t bytes = U32();
    // An odd count fails the reader; Chars then returns an empty string without reading.
    if (bytes % 2 != 0) ok_ = false;
    return Chars(bytes / 2);
}

void ByteWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void ByteWriter::U16(uint16_t v) {
    bytes_.push_back(static_cast<BYTE>(v));
    bytes_.push_back(static_cast<BYTE>(v >> 8));
}

void ByteWriter::Chars(std::wstring_view s) {
    const BYTE* p = reinterpret_cast<const BYTE*>(s.data());
    // Copies two bytes per code unit, the size of wchar_t on Windows.
    bytes_.insert(bytes_.end(), p, p + s.size() * 2);
}

void ByteWriter::String(std::wstring_view s) {
    U32(static_cast<uint32_t>(s.size() * 2));
    Chars(s);
}

void ByteWriter::PutU32At(size_t offset, uint32_t v) {
    // No bounds check: offset + 4 must lie inside the image, which the header bytes given to the
    // constructor provide.
    for (size_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

void ByteWriter::SealChecksum(size_t checksumOffset, size_t checksumStart) {
    // The vector's storage is aligned for any scalar, so a start at a multiple of 4 is aligned.
    PutU32At(checksumOffset, DB::Checksum(bytes_.data() + checksumStart, bytes_.size() - checksumStart));
}

std::wstring SaveTempPath(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    const size_t dot = path.find_last_of(L'.');
    // Without a dot in the last path component the suffix is appended whole: C:\Da.ta\list becomes
    // C:\Da.ta\list.saving.db.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + L".saving.db";
    return path.substr(0, dot) + L".saving" + path.substr(dot);
}

void ReplaceFileContents(const std::wstring& path, const std::vector<BYTE>& bytes, const TempStreamOpener& open) {
    const std::wstring tempPath = SaveTempPath(path);
    try {
        {
            // The inner scope closes the stream before the move, as the temporary is held open
            // without sharing while the stream lives.
            std::unique_ptr<System::Stream> stream = open ? open(tempPath) : OpenTempFile(tempPath);
            stream->Write(bytes.data(), static_cast<LONGLONG>(bytes.size()));
            stream->Flush();
        }
        if (!MoveFileExW(tempPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"Replacing the list file failed. (MoveFileEx)");
    } catch (const System::RootExceptionPtr&) {
        // Any library exception, a failed move included, removes the temporary and is rethrown;
        // the real file changes only through a successful move.
        DeleteFileW(tempPath.c_str());
        throw;
    }
}

bool ParseFile(const std::wstring& path, DWORD access, const std::function<bool(const BYTE*, size_t)>& parse) {
    try {
        System::File file;
        file.Create(path.c_str(), access, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        const LONGLONG length = file.GetLength();
        // An empty file succeeds before mapping, as a zero-length file cannot be mapped.
        if (length == 0) return true;
        // Files beyond this size are refused without mapping.
        if (length > 0x7FFFFFFF) return false;
        System::MMF view;
        view.Create(file.Handle(), false, false);
        view.MapView(false);
        return parse(view.View(), view.Size());
    } catch (const System::RootExceptionPtr&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SaveIndependently(const std::function<void()>& save) {
    try {
        save();
        return true;
    } catch (const System::RootExceptionPtr&) {
        return false;
    }
}

}  // namespace QOR40Lib::UserData
