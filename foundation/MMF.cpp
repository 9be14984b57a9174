/*
 * Implements MMF over a file handle it borrows. Create records the handle and size and may lock
 * the file. MapView creates a mapping of size_ bytes and maps all of it, and Read and Write copy
 * through the view at position_. A write past the end calls AdjustSize, which unmaps and remaps at
 * the new size; a writable mapping larger than the file extends the file. Create, Unlock and the
 * destructor all lock or unlock the same fixed range from byte 0.
 */
#include "MMF.h"

#include "Exception.h"

#include <cstring>

namespace QOR40Lib::System {

namespace {
// Lock length as the low DWORD, with a high DWORD of 0: 0x80000000 bytes is 2 GB.
constexpr DWORD kLockLength = 0x80000000;
}

// Failures are ignored here. The file handle is not closed because it is borrowed.
MMF::~MMF() {
    if (view_) UnmapViewOfFile(view_);
    view_ = nullptr;
    mapping_.CloseNoThrow();
    if (locked_) {
        OVERLAPPED o{};
        UnlockFileEx(file_, 0, kLockLength, 0, &o);
    }
}

// A genuine size of 0xFFFFFFFF also returns INVALID_FILE_SIZE, so the last error decides whether
// the call failed. The high DWORD is discarded, which keeps sizes at 32 bits.
DWORD MMF::CurrentFileSize(const wchar_t* context) {
    const DWORD size = GetFileSize(file_, nullptr);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) QOR_RAISE_LAST_ERROR(ModuleSystem, context);
    return size;
}

// Create does not map; MapView must run before Read or Write. The fields are set before the lock
// attempt, so a failed lock leaves file_ and size_ set with locked_ at 0.
void MMF::Create(HANDLE file, bool writable, bool lock) {
    file_ = file;
    writable_ = writable ? 1 : 0;
    position_ = 0;
    size_ = CurrentFileSize(L"MMF.Create failed. (GetFileSize)");
    if (lock) {
        OVERLAPPED o{};
        ThrowIfFailed(LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockLength, 0, &o),
                      FALSE, L"LockFileEx failed. (MMF.Create)");
        locked_ = 1;
    }
}

// The view is read-only unless writable_ is set. The size is read again after mapping because a
// mapping larger than the file grows it.
void MMF::MapView(bool write) {
    const bool readWrite = writable_ && write;
    Unmap();
    mapping_.Replace(ThrowIfFailed(
        CreateFileMappingW(file_, nullptr, readWrite ? PAGE_READWRITE : PAGE_READONLY, 0, size_, nullptr),
        nullptr, L"CreateFileMapping failed."));
    size_ = CurrentFileSize(L"MapView failed. (GetFileSize)");
    view_ = static_cast<BYTE*>(ThrowIfFailed(
        MapViewOfFile(mapping_.Get(), readWrite ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0), nullptr,
        L"MapViewOfFile failed."));
}

// view_ is cleared before unmapping, so a failed unmap leaves no stale pointer. On that raise the
// mapping handle stays open until it is replaced or the holder is destroyed.
void MMF::Unmap() {
    if (view_) {
        BYTE* view = view_;
        view_ = nullptr;
        ThrowIfFailed(UnmapViewOfFile(view), FALSE, L"AdjustSize: UnmapViewOfFile failed.");
    }
    mapping_.CloseNoThrow();
}

// When unmapped, only size_ changes: AdjustSize(100) stores 100, and the next MapView creates a
// 100-byte mapping that grows the file. When mapped, the remap happens at once.
void MMF::AdjustSize(DWORD newSize) {
    if (!writable_) {
        QOR_RAISE(ModuleSystem, new Win32Exception(static_cast<DWORD>(E_ACCESSDENIED),
                                                   L"AdjustSize failed. MMF opened in read-only mode"));
    }
    const bool wasMapped = view_ != nullptr;
    const DWORD oldSize = size_;
    Unmap();
    size_ = newSize;
    if (!wasMapped) return;
    // A failed remap leaves no view; the size goes back to what the file holds, so that no
    // later access trusts the size that was never mapped.
    try {
        MapView(true);
    } catch (const RootExceptionPtr&) {
        size_ = oldSize;
        throw;
    }
}

void MMF::RequireView(const wchar_t* context) const {
    if (!view_) QOR_RAISE(ModuleSystem, new Win32Exception(ERROR_INVALID_HANDLE, context));
}

void MMF::Unlock() {
    OVERLAPPED o{};
    ThrowIfFailed(UnlockFileEx(file_, 0, kLockLength, 0, &o), FALSE, L"UnlockFileEx failed. (MMF.Unlock)");
    locked_ = 0;
}

// Unmapping comes before the unlock. The file handle itself is never closed here. If Unlock
// raises, file_, size_ and position_ keep their values.
void MMF::Close() {
    Unmap();
    if (locked_) Unlock();
    file_ = INVALID_HANDLE_VALUE;
    size_ = position_ = 0;
}

// With position 10, size 12 and a count of 5, AdjustSize(15) remaps to 15 bytes before the copy.
// The casts keep position and size at 32 bits.
void MMF::Write(const void* buffer, LONGLONG count) {
    RequireView(L"MMF.Write failed: no view is mapped.");
    if (position_ + count > size_) AdjustSize(static_cast<DWORD>(position_ + count));
    memcpy(view_ + position_, buffer, static_cast<size_t>(count));
    position_ += static_cast<DWORD>(count);
}

// The end check comes before the copy, so a read past the end copies nothing and leaves the
// position unchanged.
void MMF::Read(void* buffer, LONGLONG count) {
    RequireView(L"MMF.Read failed: no view is mapped.");
    if (position_ + count > size_)
        QOR_RAISE(ModuleSystem, new Win32Exception(ERROR_HANDLE_EOF, L"Read: Read past EOF"));
    memcpy(buffer, view_ + position_, static_cast<size_t>(count));
    position_ += static_cast<DWORD>(count);
}

// When the position is past the end, the mapping grows to it. Otherwise only size_ drops to the
// position; nothing is passed to the file here.
void MMF::SetEndOfFile() {
    if (position_ > size_) AdjustSize(position_);
    size_ = position_;
}

}  // namespace QOR40Lib::System
