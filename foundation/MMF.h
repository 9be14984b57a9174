// A memory-mapped view of a whole file, as a Stream. The file handle is borrowed from the
// caller and never closed here; the mapping handle and the view are owned.
//
// States: created (handle taken, not mapped) <-> mapped [MapView / Close]. AdjustSize keeps
// the mapped state. Sizes and positions are 32-bit.
#pragma once

#include "Handle.h"
#include "Stream.h"

namespace QOR40Lib::System {

class MMF : public Stream {
public:
    MMF() = default;
    MMF(const MMF&) = delete;
    MMF& operator=(const MMF&) = delete;
    // Unmaps and releases the lock without raising; the file handle stays open.
    ~MMF() override;

    // Takes the handle; optionally locks bytes 0 to 2 GB exclusively.
    void Create(HANDLE file, bool writable, bool lock);
    // Maps the whole file, read-write when writable and write are both set.
    void MapView(bool write);
    // Remaps the file at newSize bytes (growing the file). Read-only: raises E_ACCESSDENIED.
    // When the new mapping fails, the size is the old one again and the MMF is left unmapped.
    void AdjustSize(DWORD newSize);
    void Unlock();
    // Unmap, close the mapping, unlock if locked, detach the file handle.
    void Close();

    bool IsMapped() const { return view_ != nullptr; }
    BYTE* View() const { return view_; }
    DWORD Size() const { return size_; }

    LONGLONG GetLength() override { return size_; }
    LONGLONG GetPosition() override { return position_; }
    void SeekFromStart(LONGLONG offset) override { position_ = static_cast<DWORD>(offset); }
    void SeekFromCurrent(LONGLONG offset) override { position_ = static_cast<DWORD>(position_ + offset); }
    void SeekFromEnd(LONGLONG) override { position_ = size_; }
    // Grows the mapping by exactly what the write needs. Raises when no view is mapped.
    void Write(const void* buffer, LONGLONG count) override;
    void Read(void* buffer, LONGLONG count) override;
    BYTE* PointerAt(LONGLONG offset) override { return view_ ? view_ + offset : nullptr; }
    void SetEndOfFile() override;
    void Flush() override {}

private:
    void Unmap();
    // Reads and writes go through the view only: without one they raise ERROR_INVALID_HANDLE.
    void RequireView(const wchar_t* context) const;
    DWORD CurrentFileSize(const wchar_t* context);

    BYTE writable_ = 0;
    BYTE* view_ = nullptr;
    DWORD size_ = 0;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HandleHolder mapping_;
    DWORD position_ = 0;
    BYTE locked_ = 0;
};

}  // namespace QOR40Lib::System
