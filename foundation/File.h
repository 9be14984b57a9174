// A file opened with CreateFileW, as a Stream, with an optional exclusive byte-range lock.
#pragma once

#include "Handle.h"
#include "Stream.h"

namespace QOR40Lib::System {

class File : public Stream {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Unlocks and closes without raising.
    ~File() override;

    // Opens with CreateFileW, closing any previous handle.
    void Create(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags);
    // Exclusive, fail-immediately lock of [offset, offset + length).
    void LockFile(ULONGLONG offset, ULONGLONG length);
    void Unlock();
    // Unlocks if locked, then closes; raises "Close Win32 handle failed.".
    void Close();

    HANDLE Handle() const { return handle_.IsValid() ? handle_.Get() : INVALID_HANDLE_VALUE; }
    bool IsOpen() const { return handle_.IsValid(); }
    bool IsLocked() const { return locked_ != 0; }

    LONGLONG GetLength() override;
    LONGLONG GetPosition() override;
    void SeekFromStart(LONGLONG offset) override;
    void SeekFromCurrent(LONGLONG offset) override;
    void SeekFromEnd(LONGLONG offset) override;
    void Write(const void* buffer, LONGLONG count) override;
    // Raises code 38 after a short read; the file pointer has then moved past what was there.
    void Read(void* buffer, LONGLONG count) override;
    BYTE* PointerAt(LONGLONG) override { return nullptr; }
    void SetEndOfFile() override;
    void Flush() override {}

private:
    void Seek(LONGLONG offset, DWORD method);
    bool UnlockNoThrow();

    HandleHolder handle_;
    BYTE locked_ = 0;
    ULONGLONG lockOffset_ = 0;
    ULONGLONG lockLength_ = 0;
};

}  // namespace QOR40Lib::System
