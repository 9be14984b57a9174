/*
 * Implements File on a Win32 handle owned by a HandleHolder, with one byte-range lock recorded in
 * locked_, lockOffset_ and lockLength_. Failures raise through ThrowIfFailed or
 * QOR_RAISE_LAST_ERROR under ModuleSystem. The destructor and Create release the recorded lock
 * through UnlockNoThrow before the handle goes away. Read and Write loop in chunks of at most 1 GB
 * because ReadFile and WriteFile take a DWORD count.
 */
#include "File.h"

#include "Exception.h"

#include <algorithm>

namespace QOR40Lib::System {

namespace {
// Splits a 64-bit offset into the low and high DWORDs of OVERLAPPED: 0x100000010 gives Offset 0x10
// and OffsetHigh 1. The other fields stay zero.
OVERLAPPED RangeStart(ULONGLONG offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}
}  // namespace

// The unlock must come first because it needs the handle still open. Neither step raises.
File::~File() {
    UnlockNoThrow();
    handle_.CloseNoThrow();
}

// ThrowIfFailed raises before anything changes, so a failed open keeps the previous handle and
// lock. On success the old lock is released, then Replace closes the old handle.
void File::Create(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags) {
    HANDLE h = ThrowIfFailed(CreateFileW(name, access, shareMode, nullptr, disposition, flags, nullptr),
                             INVALID_HANDLE_VALUE, L"File.Create failed. (CreateFile)");
    UnlockNoThrow();
    handle_.Replace(h);
}

// LOCKFILE_FAIL_IMMEDIATELY turns a conflicting lock into a raised error instead of a wait. The
// range is recorded only after success, so Unlock releases exactly the same offset and length.
void File::LockFile(ULONGLONG offset, ULONGLONG length) {
    OVERLAPPED o = RangeStart(offset);
    ThrowIfFailed(LockFileEx(Handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &o),
                  FALSE, L"File.LockFile failed. (LockFileEx)");
    locked_ = 1;
    lockOffset_ = offset;
    lockLength_ = length;
}

// When UnlockFileEx fails, the raise comes before locked_ is cleared, so the lock stays recorded.
void File::Unlock() {
    OVERLAPPED o = RangeStart(lockOffset_);
    ThrowIfFailed(UnlockFileEx(Handle(), 0, static_cast<DWORD>(lockLength_),
                               static_cast<DWORD>(lockLength_ >> 32), &o),
                  FALSE, L"File.Unlock failed. (UnlockFileEx)");
    locked_ = 0;
}

// Returns true when nothing is locked or the handle is gone. locked_ is cleared before the call,
// so a failed unlock is not tried again by later calls.
bool File::UnlockNoThrow() {
    if (!locked_ || !handle_.IsValid()) return true;
    OVERLAPPED o = RangeStart(lockOffset_);
    locked_ = 0;
    return UnlockFileEx(Handle(), 0, static_cast<DWORD>(lockLength_),
                        static_cast<DWORD>(lockLength_ >> 32), &o) != FALSE;
}

// If Unlock raises, the handle stays open. handle_.Close raises "Close Win32 handle failed." when
// the close fails.
void File::Close() {
    if (locked_) Unlock();
    handle_.Close();
}

LONGLONG File::GetLength() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Handle(), &size)) QOR_RAISE_LAST_ERROR(ModuleSystem, L"File.GetLength failed. (GetFileSizeEx)");
    return size.QuadPart;
}

// Moving by zero from FILE_CURRENT reads the position without changing it.
LONGLONG File::GetPosition() {
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(Handle(), zero, &position, FILE_CURRENT))
        QOR_RAISE_LAST_ERROR(ModuleSystem, L"File.GetPosition failed. (SetFilePointerEx)");
    return position.QuadPart;
}

void File::Seek(LONGLONG offset, DWORD method) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    ThrowIfFailed(SetFilePointerEx(Handle(), distance, nullptr, method), FALSE, L"SetFilePointerEx failed.");
}

void File::SeekFromStart(LONGLONG offset) { Seek(offset, FILE_BEGIN); }
void File::SeekFromCurrent(LONGLONG offset) { Seek(offset, FILE_CURRENT); }
void File::SeekFromEnd(LONGLONG) { Seek(0, FILE_END); }

// A short write counts as a failure and raises with the last error. A count of zero or less writes
// nothing.
void File::Write(const void* buffer, LONGLONG count) {
    const BYTE* p = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<LONGLONG>(count, 0x40000000));
        DWORD written = 0;
        if (!WriteFile(Handle(), p, chunk, &written, nullptr) || written != chunk)
            QOR_RAISE_LAST_ERROR(ModuleSystem, L"File.Write failed. (WriteFile)");
        p += written;
        count -= written;
    }
}

// A successful read of zero bytes means end of file and raises ERROR_HANDLE_EOF. The bytes already
// copied stay in the buffer, and the file pointer has moved past them. A short read that is not
// zero just loops for the rest.
void File::Read(void* buffer, LONGLONG count) {
    BYTE* p = static_cast<BYTE*>(buffer);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<LONGLONG>(count, 0x40000000));
        DWORD read = 0;
        ThrowIfFailed(ReadFile(Handle(), p, chunk, &read, nullptr), FALSE, L"ReadFile failed.");
        if (read == 0) QOR_RAISE(ModuleSystem, new Win32Exception(ERROR_HANDLE_EOF, L"Read: Read past EOF"));
        p += read;
        count -= read;
    }
}

// The :: qualifier calls the Win32 function; unqualified, the name would resolve to this member.
void File::SetEndOfFile() {
    if (!::SetEndOfFile(Handle())) QOR_RAISE_LAST_ERROR(ModuleSystem, L"File.SetEndOfFile failed. (SetEndOfFile)");
}

}  // namespace QOR40Lib::System
