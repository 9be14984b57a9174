/*
 * Wraps a File in a one-page cache, so reads and small writes copy to and from page_ and reach the
 * file only when a different page is loaded, on Flush, Close or SetEndOfFile. Only bytes that were
 * written are tracked, as one dirty range inside the page. Writes larger than a page skip the
 * cache and go straight to the file. length_ and position_ are kept here rather than asked of the
 * file, so they include buffered bytes the file does not yet hold.
 */
#include "BufferedFileStream.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>

namespace QOR40Lib::System {

void BufferedFileStream::Open(const wchar_t* name, DWORD access, DWORD shareMode, DWORD disposition,
                              DWORD flags) {
    // The length is taken once here; after this, Write and SetEndOfFile keep length_ up to date.
    file_.Create(name, access, shareMode, disposition, flags);
    length_ = static_cast<LONG>(file_.GetLength());
    position_ = 0;
    pageIndex_ = -1;
    valid_ = dirtyStart_ = dirtyLength_ = 0;
}

void BufferedFileStream::Close() {
    // Flush is skipped on a closed file, since it would seek and write through a handle that is
    // not open.
    if (file_.IsOpen()) Flush();
    length_ = position_ = 0;
    pageIndex_ = -1;
    valid_ = 0;
    file_.Close();
}

void BufferedFileStream::Flush() {
    if (dirtyLength_ == 0) return;
    // Only the dirty range goes back to the file: page 2 with dirtyStart_ 10 is written at file
    // offset 2 * 4096 + 10 = 8202.
    file_.SeekFromStart(static_cast<LONGLONG>(pageIndex_) * kPageSize + dirtyStart_);
    file_.Write(page_ + dirtyStart_, dirtyLength_);
    dirtyStart_ = dirtyLength_ = 0;
}

void BufferedFileStream::LoadPage(LONG page) {
    if (page == pageIndex_) return;
    Flush();
    // The page is marked unloaded before the seek and read, so a raise from either cannot leave
    // page_ labelled with a page it does not hold.
    pageIndex_ = -1;
    const LONGLONG start = static_cast<LONGLONG>(page) * kPageSize;
    DWORD valid = 0;
    if (start < length_) {
        // The read is capped at the file's end: with length_ 5000, page 1 reads 904 bytes.
        valid = static_cast<DWORD>(std::min<LONGLONG>(kPageSize, length_ - start));
        file_.SeekFromStart(start);
        file_.Read(page_, valid);
    }
    // Bytes past the file's data read as zero, as the file would after it is extended.
    memset(page_ + valid, 0, kPageSize - valid);
    valid_ = valid;
    pageIndex_ = page;
}

void BufferedFileStream::Write(const void* buffer, LONGLONG count) {
    const BYTE* p = static_cast<const BYTE*>(buffer);
    if (count > kPageSize) {
        // Pending bytes are flushed first, so the direct write lands after them and wins where the
        // two overlap.
        Flush();
        file_.SeekFromStart(position_);
        file_.Write(p, count);
        position_ = static_cast<LONG>(position_ + count);
        // The cached page may still hold the old bytes of the region just written, so it is
        // dropped.
        pageIndex_ = -1;
        valid_ = 0;
    } else {
        while (count > 0) {
            LoadPage(position_ / kPageSize);
            const DWORD offset = static_cast<DWORD>(position_ % kPageSize);
            const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(kPageSize - offset, count));
            memcpy(page_ + offset, p, n);
            if (dirtyLength_ == 0) {
                dirtyStart_ = offset;
                dirtyLength_ = n;
            } else {
                // The dirty range becomes the span covering both writes. For example, dirty
                // [100,150) plus a write at offset 904 of 10 bytes gives [100,914). Bytes in the
                // gap are rewritten with their loaded or zeroed values.
                const DWORD end = std::max(dirtyStart_ + dirtyLength_, offset + n);
                dirtyStart_ = std::min(dirtyStart_, offset);
                dirtyLength_ = end - dirtyStart_;
            }
            valid_ = std::max(valid_, offset + n);
            position_ += static_cast<LONG>(n);
            p += n;
            count -= n;
        }
    }
    length_ = std::max(length_, position_);
}

void BufferedFileStream::Read(void* buffer, LONGLONG count) {
    // The check comes before any copy, so a short read raises without moving the position.
    if (position_ + count > length_)
        QOR_RAISE(ModuleBufferedStream, new Win32Exception(ERROR_HANDLE_EOF, L"Read: Read past EOF"));
    BYTE* p = static_cast<BYTE*>(buffer);
    while (count > 0) {
        LoadPage(position_ / kPageSize);
        const DWORD offset = static_cast<DWORD>(position_ % kPageSize);
        const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(kPageSize - offset, count));
        memcpy(p, page_ + offset, n);
        position_ += static_cast<LONG>(n);
        p += n;
        count -= n;
    }
}

void BufferedFileStream::SetEndOfFile() {
    // Pending bytes past the new end are written before the truncation; flushing them afterwards
    // would extend the file again.
    Flush();
    file_.SeekFromStart(position_);
    file_.SetEndOfFile();
    length_ = position_;
    // The buffered page may hold bytes that are no longer part of the file.
    pageIndex_ = -1;
    valid_ = 0;
}

}  // namespace QOR40Lib::System
