// A File seen through one 4096-byte page buffer, so that many small reads and writes cost one
// system call per page. Writes above 4096 bytes bypass the buffer. Positions and the logical
// length are 32-bit: files are limited to 2 GB - 1 byte.
//
// Invariants: pageIndex_ is -1 or the page in page_; bytes [0, valid_) of the page hold file
// data (or newer written data); [dirtyStart_, dirtyStart_ + dirtyLength_) is not yet written.
#pragma once

#include "File.h"

namespace QOR40Lib::System {

class BufferedFileStream : public Stream {
public:
    static constexpr int kPageSize = 4096;

    BufferedFileStream() = default;
    // Does not flush: an owner that wants its data written calls Flush or Close first.
    ~BufferedFileStream() override = default;

    void Open(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags);
    // Flush, then close the file.
    void Close();

    File& GetFile() { return file_; }
    bool IsOpen() const { return file_.IsOpen(); }

    LONGLONG GetLength() override { return length_; }
    LONGLONG GetPosition() override { return position_; }
    void SeekFromStart(LONGLONG offset) override { position_ = static_cast<LONG>(offset); }
    void SeekFromCurrent(LONGLONG offset) override { position_ = static_cast<LONG>(position_ + offset); }
    void SeekFromEnd(LONGLONG) override { position_ = length_; }
    void Write(const void* buffer, LONGLONG count) override;
    // Raises code 38 "Read: Read past EOF" (module 5) and leaves the position unchanged when
    // fewer than count bytes remain.
    void Read(void* buffer, LONGLONG count) override;
    BYTE* PointerAt(LONGLONG) override { return nullptr; }
    void SetEndOfFile() override;
    void Flush() override;

private:
    void LoadPage(LONG page);

    File file_;
    LONG length_ = 0;
    LONG position_ = 0;
    LONG pageIndex_ = -1;
    BYTE page_[kPageSize] = {};
    DWORD valid_ = 0;
    DWORD dirtyStart_ = 0;
    DWORD dirtyLength_ = 0;
};

}  // namespace QOR40Lib::System
