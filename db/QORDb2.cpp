#include "QORDb2.h"

#include "Checksum.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace QOR40Lib::DB {

using System::Format;
using System::ModuleDbFile;
using System::ObjectPtr;
using System::RootExceptionPtr;

namespace {

constexpr BYTE kMagic[10] = {0x00, 0x20, 0x20, 0x1A, 'Q', 'O', 'R', 'D', 'B', '2'};
constexpr DWORD kLockLength = 0x80000000;
constexpr DWORD kSlotsPerPage = 256;
constexpr DWORD kLastSlot = 255;
constexpr DWORD kMinGrowthSpare = 0x8000;
constexpr DWORD kZeroPiece = 65536;
// Entries of a free-list page.
constexpr DWORD kReleasedSlot = 1;
constexpr DWORD kNeverUsedSlot = 2;

const wchar_t kIntegrityMessage[] = L"QORDB2 Open: 数据库完整性校验失败。";

DWORD FirstPage(int sizeClass) { return 0x1000 + static_cast<DWORD>(sizeClass - 1) * 0x800; }

void FillNewPage(BYTE* page) {
    for (DWORD i = 0; i < kLastSlot; ++i) {
        const DWORD entry[2] = {kNeverUsedSlot, 0};
        memcpy(page + 8 * i, entry, 8);
    }
    memset(page + 8 * kLastSlot, 0, 8);
}

}  // namespace

QORDb2::QORDb2() = default;

QORDb2::~QORDb2() = default;

void QORDb2::Fail(DWORD status, const std::wstring& message, WORD module, int line, System::Exception* inner) {
    System::Raise(new DbException(status, message, this, inner), module, line);
}

void QORDb2::FailDamaged(WORD module, int line, System::Exception* inner) {
    Fail(DbIntegrityCheckFailed, kIntegrityMessage, module, line, inner);
}

std::wstring QORDb2::Text() const {
    return Format(L"QORDb2 @ 0x%llx", reinterpret_cast<ULONGLONG>(this));
}

void QORDb2::FinalRelease() {
    // The last reference may go on a destroy path, which must not throw; a failure of the
    // flush is already in the error log and makes the next Open report the damage.
    try {
        Flush();
        // Writes after an earlier flush still reach the file, even if its checksum is stale.
        if (active_) active_->Flush();
    } catch (const RootExceptionPtr&) {
    }
}

int QORDb2::SizeClass(ULONGLONG n) {
    if (n <= 16) return 1;
    int k = 63;
    while (!((n >> k) & 1)) --k;
    return (n & (n - 1)) == 0 ? k - 3 : k - 2;
}

int QORDb2::FreeListClass(ULONGLONG n) {
    const int c = SizeClass(n);
    return c > 1 ? c - 1 : 1;
}

// ---- Open, create, load --------------------------------------------------------------------

void QORDb2::Open(const wchar_t* path) {
    if (active_) Close();
    path_.assign(path, std::min<size_t>(wcslen(path), MAX_PATH));
    try {
        file_.Open(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_FLAG_RANDOM_ACCESS);
        file_.GetFile().LockFile(0, kLockLength);
    } catch (const RootExceptionPtr& e) {
        ObjectPtr<System::Exception> cause(e.GetException());
        CloseFileQuietly();
        path_.clear();
        Fail(DbOpenFailed, L"打开数据库失败", ModuleDbFile, __LINE__, cause.Get());
    }
    active_ = &file_;
    dirty_ = flushed_ = mapped_ = mappedWritable_ = created_ = 0;
    const LONGLONG length = file_.GetFile().GetLength();
    if (length > kMaxFileSize) FailDamaged(ModuleDbFile, __LINE__);
    end_ = static_cast<DWORD>(length);
    if (length <= 1) {
        Create();
        created_ = 1;
        Load();
        return;
    }
    BYTE magic[sizeof(kMagic)] = {};
    if (length >= static_cast<LONGLONG>(sizeof(kMagic))) {
        file_.SeekFromStart(0);
        file_.Read(magic, sizeof(magic));
    }
    if (length < static_cast<LONGLONG>(sizeof(kMagic)) || memcmp(magic, kMagic, sizeof(kMagic)) != 0)
        Fail(DbFormatNotRecognised, L"QORDB2 Open: 数据库格式不可识别", ModuleDbFile, __LINE__);
    if (end_ <= kHeaderSize) FailDamaged(ModuleDbFile, __LINE__);
    DWORD stored = 0;
    file_.SeekFromStart(kChecksumOffset);
    file_.Read(&stored, 4);
    if (stored != ComputeChecksum()) FailDamaged(ModuleDbFile, __LINE__);
    Load();
}

void QORDb2::CloseFileQuietly() {
    try {
        file_.Close();
    } catch (const RootExceptionPtr&) {
    }
}

void QORDb2::Create() {
    std::vector<BYTE> head(kSchemaTableOffset, 0);
    memcpy(head.data(), kMagic, sizeof(kMagic));
    for (int k = 1; k <= kSizeClasses; ++k) FillNewPage(&head[FirstPage(k)]);
    head[kNextSchemaIdOffset] = 2;
    active_->SeekFromStart(0);
    active_->Write(head.data(), head.size());

    ObjectPtr<DbSchema> sysroot(new DbSchema(L"__sysroot"));
    sysroot->AddField(L"RootNodeId", DbFieldType::FixedString, 64);
    sysroot->AddField(L"RootPtd", DbFieldType::Ptd);
    sysroot->Write(1, *active_);
    active_->SeekFromStart(kSchemaTableOffset + sysroot->RecordSize());
    const BYTE tail[5 + 13] = {};
    active_->Write(tail, sizeof(tail));
    end_ = static_cast<DWORD>(active_->GetLength());
    active_->Flush();
}

void QORDb2::Load() {
    // A damaged file leaves nothing half-loaded behind: the caller resets or closes it.
    try {
        LoadFreeLists();
        LoadSchemaTable();
        ReadAt(kNextSchemaIdOffset, &nextSchemaId_, 1, ModuleDbFile);
        lostBytes_ = ReadDword(kLostBytesOffset, ModuleDbFile);
        BYTE highestId = 1;
        for (const auto& schema : schemas_) highestId = std::max(highestId, schema->Id());
        if (nextSchemaId_ <= highestId) FailDamaged(ModuleDbFile, __LINE__);
        CheckFreeSpaceDisjoint();
    } catch (const RootExceptionPtr&) {
        DropState();
        throw;
    }
    dirty_ = 1;
}

// Reads every page chain whole and accepts only what the allocator can have written: in each
// page slots 0-254 hold free blocks, released slots (1, 0) and never-used slots (2, 0), the
// never-used slots form the end of the chain, slot 255 is a link except on the last page,
// where it is (0, 0); every free block lies in the used file beyond the fixed area and is
// listed in its own class. Anything else is damage.
void QORDb2::LoadFreeLists() {
    std::set<DWORD> seenPages;
    std::vector<BYTE> page(kFreeListPageSize);
    for (int k = 1; k <= kSizeClasses; ++k) {
        SizeClassState& state = classes_[k - 1];
        state = SizeClassState{};
        DWORD pageOffset = FirstPage(k);
        bool frontierFound = false;
        for (;;) {
            state.pages.push_back(pageOffset);
            ReadAt(pageOffset, page.data(), kFreeListPageSize, ModuleDbFile);
            const DWORD base = static_cast<DWORD>(state.pages.size() - 1) * kSlotsPerPage;
            for (DWORD i = 0; i < kLastSlot; ++i) {
                DWORD entry[2];
                memcpy(entry, &page[8 * i], 8);
                const DWORD a = entry[0];
                const DWORD b = entry[1];
                if (a == kNeverUsedSlot && b == 0) {
                    if (!frontierFound) state.frontier = base + i;
                    frontierFound = true;
                    continue;
                }
                if (frontierFound) FailDamaged(ModuleDbFile, __LINE__);
                if (a == kReleasedSlot && b == 0) {
                    state.released.insert(base + i);
                } else if (a > 4096 && b != 0 && a >= kNewFileSize && InRange(a, b) && FreeListClass(b) == k &&
                           b >= 16) {
                    state.queue.push_back(FreeBlock{a, b, pageOffset + 8 * i, base + i});
                } else {
                    FailDamaged(ModuleDbFile, __LINE__);
                }
            }
            DWORD last[2];
            memcpy(last, &page[8 * kLastSlot], 8);
            if (last[0] == 0 && last[1] == 0) {
                if (!frontierFound) state.frontier = base + kLastSlot;
                break;
            }
            const DWORD link = last[0];
            if (frontierFound || last[1] != 0 || link < kNewFileSize || !InRange(link, kFreeListPageSize) ||
                !seenPages.insert(link).second) {
                FailDamaged(ModuleDbFile, __LINE__);
            }
            pageOffset = link;
        }
    }
}

void QORDb2::LoadSchemaTable() {
    active_->SeekFromStart(kSchemaTableOffset);
    for (;;) {
        ObjectPtr<DbSchema> schema(new DbSchema());
        bool more = false;
        try {
            more = schema->Read(*active_);
        } catch (const RootExceptionPtr& e) {
            ObjectPtr<System::Exception> cause(e.GetException());
            FailDamaged(ModuleDbFile, __LINE__, cause.Get());
        }
        if (!more) break;
        const BYTE id = schema->Id();
        if (schemaById_[id]) FailDamaged(ModuleDbFile, __LINE__);
        schema->MarkRegistered(id);
        schemaById_[id] = schema.Get();
        schemas_.push_back(schema);
    }
    tableEnd_ = static_cast<DWORD>(active_->GetPosition() - 1);
    // The end marker is 5 bytes, so that AddSchema can turn it into a link in place.
    if (!InRange(tableEnd_, 5)) FailDamaged(ModuleDbFile, __LINE__);
}

// Free blocks and added free-list pages never overlap one another.
void QORDb2::CheckFreeSpaceDisjoint() {
    std::vector<std::pair<DWORD, DWORD>> extents;
    for (const SizeClassState& state : classes_) {
        for (const FreeBlock& block : state.queue) extents.emplace_back(block.offset, block.size);
        for (size_t i = 1; i < state.pages.size(); ++i) extents.emplace_back(state.pages[i], kFreeListPageSize);
    }
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i) {
        if (static_cast<ULONGLONG>(extents[i - 1].first) + extents[i - 1].second > extents[i].first)
            FailDamaged(ModuleDbFile, __LINE__);
    }
}

// ---- Flush, close, reset, mapped mode ------------------------------------------------------

void QORDb2::Flush() {
    if (!flushed_ && dirty_ && active_) {
        Checkpoint();
        dirty_ = 0;
    }
    flushed_ = 1;
}

void QORDb2::Checkpoint() {
    PrepareWrite();
    WriteDword(kLostBytesOffset, lostBytes_);
    active_->Flush();
    WriteDword(kChecksumOffset, ComputeChecksum());
    active_->Flush();
}

DWORD QORDb2::ComputeChecksum() {
    if (end_ <= kHeaderSize) return 0;
    if (mapped_) return Checksum(mapping_.View() + kHeaderSize, end_ - kHeaderSize);
    // Reading through a small buffer costs far less than faulting in a mapping of the whole
    // file page by page, and gives the same words: every piece starts 4-byte aligned.
    constexpr DWORD kPiece = 1 << 20;
    std::vector<BYTE> buffer(kPiece);
    System::File& file = file_.GetFile();
    file.SeekFromStart(kHeaderSize);
    DWORD sum = 0;
    for (DWORD done = kHeaderSize; done < end_;) {
        const DWORD piece = std::min(kPiece, end_ - done);
        file.Read(buffer.data(), piece);
        sum = ChecksumContinue(sum, buffer.data(), piece);
        done += piece;
    }
    return sum;
}

void QORDb2::DropState() {
    for (SizeClassState& state : classes_) state = SizeClassState{};
    schemas_.clear();
    schemaById_.fill(nullptr);
    tableEnd_ = 0;
}

void QORDb2::Close() {
    if (!active_) return;
    struct Finish {
        QORDb2* db;
        ~Finish() {
            if (db->mapped_) {
                try {
                    db->Unmap();
                } catch (const RootExceptionPtr&) {
                }
            }
            db->CloseFileQuietly();
            db->active_ = nullptr;
            db->DropState();
            db->path_.clear();
            db->end_ = db->lostBytes_ = 0;
            db->nextSchemaId_ = 0;
            db->dirty_ = db->flushed_ = db->mapped_ = db->mappedWritable_ = db->created_ = 0;
        }
    } finish{this};
    Flush();
    if (mapped_) Unmap();
    file_.Close();
}

bool QORDb2::Reset() {
    if (!active_) return false;
    if (mapped_) Unmap();
    file_.SeekFromStart(0);
    file_.SetEndOfFile();
    DropState();
    nextSchemaId_ = 0;
    end_ = lostBytes_ = 0;
    created_ = dirty_ = flushed_ = 0;
    Create();
    Load();
    return true;
}

void QORDb2::SetMapped(bool map, bool writable) {
    if (!active_) return;
    active_->Flush();
    if (mapped_) Unmap();
    if (!map) return;
    mapping_.Create(file_.GetFile().Handle(), writable, false);
    mapping_.MapView(writable);
    active_ = &mapping_;
    mapped_ = 1;
    mappedWritable_ = writable ? 1 : 0;
}

void QORDb2::MapForReaders(const std::function<bool()>& stop) {
    constexpr DWORD kPage = 4096;
    constexpr DWORD kPagesBetweenChecks = 256;
    if (!active_) return;
    if (!mapped_) SetMapped(true, false);
    // A volatile read is never left out, though its value is not used.
    const volatile BYTE* view = mapping_.View();
    for (DWORD page = 0; static_cast<ULONGLONG>(page) * kPage < end_; ++page) {
        if (page % kPagesBetweenChecks == 0 && stop()) break;
        (void)view[static_cast<size_t>(page) * kPage];
    }
}

void QORDb2::Unmap() {
    active_ = &file_;
    mapped_ = mappedWritable_ = 0;
    mapping_.Close();
    // The view may have changed and grown the file: the buffered page and length are stale.
    file_.SeekFromStart(end_);
    file_.SetEndOfFile();
}

// ---- Checked access ------------------------------------------------------------------------

// Every write path comes here first, so a read-only mapping kept between reads can never
// refuse a write: the mapping is left and the write goes through the file; the next reader maps
// afresh and sees it. Leaving the mapping invalidates pointers from
// DbNodeCursor::ReadStringInPlace. That is safe because such pointers are used only by a reader
// holding the volume's lock (the search walk copies every name it keeps before it releases the
// lock), and every writer of a volume database (change application, folder record operations,
// the scanner's swap, Reset, Close) writes with that same lock held.
void QORDb2::PrepareWrite() {
    if (!active_) Fail(DbOpenFailed, L"QORDB2: the database is not open", ModuleDbFile, __LINE__);
    if (mapped_ && !mappedWritable_) Unmap();
}

const BYTE* QORDb2::MappedRange(DWORD offset, ULONGLONG n, WORD module) {
    if (!active_) Fail(DbOpenFailed, L"QORDB2: the database is not open", ModuleDbFile, __LINE__);
    if (!InRange(offset, n)) {
        Fail(DbIntegrityCheckFailed, Format(L"QORDB2: range out of the file: 0x%x, %llu bytes", offset, n), module,
             __LINE__);
    }
    return mapped_ ? mapping_.View() + offset : nullptr;
}

void QORDb2::ReadAt(DWORD offset, void* buffer, DWORD n, WORD module) {
    if (const BYTE* p = MappedRange(offset, n, module)) {
        memcpy(buffer, p, n);
        return;
    }
    active_->SeekFromStart(offset);
    active_->Read(buffer, n);
}

DWORD QORDb2::ReadDword(DWORD offset, WORD module) {
    DWORD value = 0;
    ReadAt(offset, &value, 4, module);
    return value;
}

void QORDb2::WriteAt(DWORD offset, const void* buffer, DWORD n) {
    PrepareWrite();
    if (!InRange(offset, n)) {
        Fail(DbIntegrityCheckFailed, Format(L"QORDB2: range out of the file: 0x%x, %u bytes", offset, n),
             ModuleDbFile, __LINE__);
    }
    active_->SeekFromStart(offset);
    active_->Write(buffer, n);
}

void QORDb2::WriteDword(DWORD offset, DWORD value) { WriteAt(offset, &value, 4); }

// ---- Allocator -----------------------------------------------------------------------------

DWORD QORDb2::SlotOffset(const SizeClassState& c, DWORD ordinal) const {
    return c.pages[ordinal / kSlotsPerPage] + 8 * (ordinal % kSlotsPerPage);
}

DWORD QORDb2::db_alloc(ULONGLONG n) {
    if (n > kMaxFileSize)
        Fail(DbAllocTooLarge, Format(L"db_alloc 超过最大大小: %d", kMaxFileSize), ModuleDbFile, __LINE__);
    PrepareWrite();
    const DWORD size = static_cast<DWORD>(n);
    for (int r = SizeClass(size); r <= kSizeClasses; ++r) {
        SizeClassState& state = classes_[r - 1];
        if (state.queue.empty()) continue;
        FreeBlock& block = state.queue.front();
        const DWORD offset = block.offset;
        const DWORD rest = block.size - size;
        if (rest > 15 && FreeListClass(rest) == r) {
            const DWORD entry[2] = {offset + size, rest};
            WriteAt(block.slot, entry, 8);
            block.offset = offset + size;
            block.size = rest;
            return offset;
        }
        const DWORD entry[2] = {kReleasedSlot, 0};
        WriteAt(block.slot, entry, 8);
        state.released.insert(block.ordinal);
        state.queue.pop_front();
        if (rest != 0) Free(offset + size, rest);
        return offset;
    }
    DWORD result = 0;
    Grow(size, &result);
    return result;
}

// Grows by 10% of the file, at least by the request and 32 KB to spare; never beyond
// 2 GB - 1 byte: the growth is cut at the limit, and a request that does not fit below the
// limit at all is refused before anything is written.
void QORDb2::Grow(DWORD n, DWORD* result) {
    if (static_cast<ULONGLONG>(end_) + n > kMaxFileSize)
        Fail(DbAllocTooLarge, Format(L"db_alloc 超过最大大小: %d", kMaxFileSize), ModuleDbFile, __LINE__);
    PrepareWrite();
    const float tenth = 0.1f;
    ULONGLONG grow = static_cast<ULONGLONG>(static_cast<double>(end_) * static_cast<double>(tenth));
    if (grow < n) grow = n;
    if (grow - n < kMinGrowthSpare) grow = static_cast<ULONGLONG>(n) + kMinGrowthSpare;
    grow = std::min<ULONGLONG>(grow, kMaxFileSize - end_);
    const DWORD oldEnd = end_;
    active_->SeekFromStart(static_cast<LONGLONG>(end_) + grow);
    active_->SetEndOfFile();
    end_ = static_cast<DWORD>(end_ + grow);
    *result = oldEnd;
    if (grow > n) Free(oldEnd + n, static_cast<DWORD>(grow - n));
}

void QORDb2::Free(DWORD offset, DWORD n) {
    if (n < 16) {
        lostBytes_ += n;
        return;
    }
    const int r = FreeListClass(n);
    SizeClassState& state = classes_[r - 1];
    DWORD ordinal = 0;
    if (!state.released.empty()) {
        ordinal = *state.released.begin();
        state.released.erase(state.released.begin());
    } else if (state.frontier % kSlotsPerPage != kLastSlot) {
        ordinal = state.frontier++;
    } else {
        // The last slot of the last page becomes a link to a new page at the end. Without
        // room for that page below the size limit the block is counted as lost instead.
        if (static_cast<ULONGLONG>(end_) + kFreeListPageSize > kMaxFileSize) {
            lostBytes_ += n;
            return;
        }
        const DWORD newPage = end_;
        std::vector<BYTE> page(kFreeListPageSize);
        FillNewPage(page.data());
        const DWORD first[2] = {offset, n};
        memcpy(page.data(), first, 8);
        PrepareWrite();
        active_->SeekFromStart(newPage);
        active_->Write(page.data(), page.size());
        end_ += kFreeListPageSize;
        const DWORD link[2] = {newPage, 0};
        WriteAt(SlotOffset(state, state.frontier), link, 8);
        state.pages.push_back(newPage);
        ordinal = static_cast<DWORD>(state.pages.size() - 1) * kSlotsPerPage;
        state.frontier = ordinal + 1;
        state.queue.push_back(FreeBlock{offset, n, newPage, ordinal});
        return;
    }
    const DWORD slot = SlotOffset(state, ordinal);
    const DWORD entry[2] = {offset, n};
    WriteAt(slot, entry, 8);
    state.queue.push_back(FreeBlock{offset, n, slot, ordinal});
}

void QORDb2::FreeZeroed(DWORD offset, DWORD n) {
    static const BYTE zeros[kZeroPiece] = {};
    for (DWORD done = 0; done < n;) {
        const DWORD piece = std::min(n - done, kZeroPiece);
        WriteAt(offset + done, zeros, piece);
        done += piece;
    }
    Free(offset, n);
}

// ---- Schema table --------------------------------------------------------------------------

BYTE QORDb2::AddSchema(DbSchema* schema) {
    PrepareWrite();
    schema->CheckWritable();
    schema->CheckDescription();
    const DWORD recordSize = schema->RecordSize();
    if (nextSchemaId_ >= 255)
        Fail(DbSchemaIdsExhausted, L"图表 id 名称空间已满", ModuleDbFile, __LINE__);
    const BYTE id = nextSchemaId_;
    const DWORD block = db_alloc(recordSize + 5);
    active_->SeekFromStart(block);
    schema->Write(id, *active_);
    const BYTE terminator[5] = {};
    active_->SeekFromStart(block + recordSize);
    active_->Write(terminator, sizeof(terminator));
    BYTE link[5] = {255};
    memcpy(link + 1, &block, 4);
    WriteAt(tableEnd_, link, sizeof(link));
    tableEnd_ = block + recordSize;
    ++nextSchemaId_;
    WriteAt(kNextSchemaIdOffset, &nextSchemaId_, 1);
    schema->MarkRegistered(id);
    schemas_.emplace_back(schema);
    schemaById_[id] = schema;
    active_->Flush();
    return id;
}

}  // namespace QOR40Lib::DB
