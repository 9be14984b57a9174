// One database file of the embedded engine: opening, integrity check, flushing, mapped mode,
// the space allocator and the schema table.
//
// File layout (all integers little-endian, offsets absolute and 32-bit; the file is limited to
// 2 GB - 1 byte; offset 0 in a pointer means "none"; no block starts at or below 4096):
//
//   0x0000   10     magic 00 20 20 1A "QORDB2"
//   0x000A    4     checksum over [0x1000, end), written at flush
//   0x000E 4082     zero
//   0x1000 28*2048  first free-list page of size class k (1..28) at 0x1000 + (k-1)*0x800
//   0xF000    1     next schema id (2 in a new file)
//   0xF001    4     lost bytes: freed fragments below 16 bytes, never reused
//   0xF005 2043     zero
//   0xF800  276     schema table: record of schema 1 "__sysroot", then a 5-byte terminator
//   0xF914   13     root node: header of the first node of the top-level list
//   0xF921  ...     blocks handed out by db_alloc, further free-list pages and schema blocks
//
// Free-list page: 256 entries (a, b) of two 32-bit values:
//   a > 4096, b != 0   free block of b bytes at a
//   a > 4096, b == 0   link: the class continues in the page at a
//   (1, 0)             released slot, reusable
//   (2, 0)             never-used slot: the class ends here
//   (0, 0)             slot 255 before it became a link: the class ends here
//
// States: closed -> open [Open] -> dirty [Load] -> flushed [Flush] -> closed [Close];
// Reset is allowed whenever a stream is active and leads to open, dirty. Checkpoint writes the
// checksum in any open state and changes none.
//
// Damaged files: bytes on disk are data. Open raises 0x30002 for an unknown format and 0x30025
// for a failed checksum or for structure that cannot have been written by the engine (free-list
// chains, schema table, header fields); the file then stays open and locked for Reset or Close.
// The allocator never lets the file grow beyond 2 GB - 1 byte (0x30003 instead).
//
// Thread safety: none. One thread at a time uses a database and all cursors on it; the owner
// serialises with its own lock. The object must live on the heap and be held by ObjectPtr:
// exceptions, schemas and cursors take references to it. The final release flushes.
#pragma once

#include "DbSchema.h"

#include "BufferedFileStream.h"
#include "DbException.h"
#include "MMF.h"
#include "Object.h"

#include <array>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace QOR40Lib::DB {

class DbNodeCursor;

class QORDb2 : public System::Object {
public:
    static constexpr DWORD kMaxFileSize = 0x7FFFFFFF;
    static constexpr DWORD kHeaderSize = 0x1000;
    static constexpr int kSizeClasses = 28;
    static constexpr DWORD kFreeListPageSize = 2048;
    static constexpr DWORD kNextSchemaIdOffset = 0xF000;
    static constexpr DWORD kLostBytesOffset = 0xF001;
    static constexpr DWORD kSchemaTableOffset = 0xF800;
    static constexpr DWORD kRootNode = 0xF914;
    static constexpr DWORD kNewFileSize = 0xF921;
    static constexpr DWORD kChecksumOffset = 0x000A;

    // One listed free block: where it is, its size, the file offset of its slot and the
    // slot's place in the class's page chain (page index * 256 + slot index).
    struct FreeBlock {
        DWORD offset;
        DWORD size;
        DWORD slot;
        DWORD ordinal;
    };

    QORDb2();
    ~QORDb2() override;

    // Opens or creates the database file and locks it. Raises DbException 0x30001 (cause as
    // inner), 0x30002 or 0x30025; after the last two the file stays open for Reset or Close.
    void Open(const wchar_t* path);
    // Writes a new, empty database on the active stream from offset 0.
    void Create();
    // Reads the free lists, the schema table, the next schema id and the lost bytes.
    void Load();
    // Writes the lost bytes and the checksum once per open or reset, when dirty.
    void Flush();
    // Writes the lost bytes and the checksum now, whether or not a flush ran before, so that
    // the file as it stands passes the integrity check if the process ends without closing it.
    // It reads the whole file: meant for small databases whose every change must survive a
    // crash. Later changes need another checkpoint or the flush. Raises 0x30001 when closed.
    void Checkpoint();
    // Flush, leave mapped mode, close and unlock the file, forget everything.
    void Close();
    // Re-initialises the open file as a new, empty database; false when no stream is open.
    bool Reset();

    // Switches the active stream between the buffered file and a mapping of it. A read-only
    // mapping lasts until the next write of any kind, which leaves it first and writes through
    // the file (so it may be kept between reads); a writable one lasts until switched off.
    void SetMapped(bool map, bool writable);
    bool IsMapped() const { return mapped_ != 0; }
    // The first byte of the mapped file (End() bytes are used); null when not mapped.
    const BYTE* MappedView() const { return mapped_ ? mapping_.View() : nullptr; }
    // For a writer that has finished: maps the file read-only when it is not mapped (as
    // SetMapped(true, false)) and reads one byte of each page of the used file, so that the
    // next reader finds the pages present instead of faulting them in on its own path. Checks
    // stop() every 256 pages and leaves the remaining pages to the reader once it answers true.
    void MapForReaders(const std::function<bool()>& stop);
    bool IsCreated() const { return created_ != 0; }
    bool IsOpen() const { return active_ != nullptr; }
    bool IsOpen(bool& dirty) const {
        dirty = dirty_ != 0;
        return active_ != nullptr;
    }

    // Offset of a new block of at least n bytes. Raises 0x30003 for n of 2^31 or more and,
    // before anything is written, for a request that does not fit below 2 GB - 1 byte; growth
    // of the file is cut at that limit.
    DWORD db_alloc(ULONGLONG n);
    // Gives a block back: listed in its size class, or counted as lost below 16 bytes.
    void Free(DWORD offset, DWORD n);
    // Overwrites the block with zeros, then frees it.
    void FreeZeroed(DWORD offset, DWORD n);

    // Registers a new schema in the file's table; it gets the next id and becomes read-only.
    BYTE AddSchema(DbSchema* schema);
    // The loaded schema with that id, or null.
    DbSchema* FindSchema(BYTE id) const { return schemaById_[id]; }
    // Every schema of the file, in table order.
    const std::vector<System::ObjectPtr<DbSchema>>& Schemas() const { return schemas_; }

    // Size class of a request of n bytes (1 to 28).
    static int SizeClass(ULONGLONG n);
    // Class in which a free block of n bytes (16 or more) is listed.
    static int FreeListClass(ULONGLONG n);

    // The listed free blocks of a class (1 to 28), oldest first.
    const std::deque<FreeBlock>& FreeBlocks(int sizeClass) const { return classes_[sizeClass - 1].queue; }
    DWORD End() const { return end_; }
    DWORD LostBytes() const { return lostBytes_; }
    BYTE NextSchemaId() const { return nextSchemaId_; }
    const std::wstring& Path() const { return path_; }
    System::Stream* ActiveStream() const { return active_; }

    // Flushes the database when the last reference goes.
    void FinalRelease() override;
    // "QORDb2 @ 0x%x" with the object's address.
    std::wstring Text() const override;

private:
    friend class DbNodeCursor;

    // In-memory picture of one size class: its page chain, the FIFO of listed blocks, the
    // released slots and the first never-used slot, as ordinals page * 256 + slot in chain order.
    struct SizeClassState {
        std::vector<DWORD> pages;
        std::deque<FreeBlock> queue;
        std::set<DWORD> released;
        DWORD frontier = 0;
    };

    // Raises the database's DbException with the given status and text.
    [[noreturn]] void Fail(DWORD status, const std::wstring& message, WORD module, int line,
                           System::Exception* inner = nullptr);
    // Raises 0x30025 for structure that the engine cannot have written.
    [[noreturn]] void FailDamaged(WORD module, int line, System::Exception* inner = nullptr);

    // Bounds-checked access to [offset, offset + n) of the used file; a range outside it is
    // damage (0x30025 from the given module).
    void ReadAt(DWORD offset, void* buffer, DWORD n, WORD module);
    void WriteAt(DWORD offset, const void* buffer, DWORD n);
    DWORD ReadDword(DWORD offset, WORD module);
    void WriteDword(DWORD offset, DWORD value);
    // The mapped address of a checked range, or null when not mapped.
    const BYTE* MappedRange(DWORD offset, ULONGLONG n, WORD module);
    bool InRange(ULONGLONG offset, ULONGLONG n) const { return offset + n <= end_; }
    // Raises 0x30001 when closed; leaves a read-only mapping. Called by every write path.
    void PrepareWrite();

    void Grow(DWORD n, DWORD* result);
    DWORD ComputeChecksum();
    void Unmap();
    void LoadFreeLists();
    void LoadSchemaTable();
    void CheckFreeSpaceDisjoint();
    void DropState();
    // Closes the file after a failed open; the failure being reported is the one that counts.
    void CloseFileQuietly();
    DWORD SlotOffset(const SizeClassState& c, DWORD ordinal) const;

    System::BufferedFileStream file_;
    System::MMF mapping_;
    System::Stream* active_ = nullptr;
    std::wstring path_;
    BYTE dirty_ = 0;
    BYTE flushed_ = 0;
    BYTE mapped_ = 0;
    BYTE mappedWritable_ = 0;
    BYTE created_ = 0;
    BYTE nextSchemaId_ = 0;
    DWORD end_ = 0;
    std::vector<System::ObjectPtr<DbSchema>> schemas_;
    std::array<DbSchema*, 256> schemaById_{};
    DWORD tableEnd_ = 0;
    std::array<SizeClassState, kSizeClasses> classes_;
    DWORD lostBytes_ = 0;
};

}  // namespace QOR40Lib::DB
