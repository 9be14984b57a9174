/*
 * Walks and edits the database's doubly linked node lists. Each node has a 13-byte header (next,
 * previous, schema id byte, capacity) followed by its record. When the capacity holds kOutOfLine,
 * the header is followed instead by the offset of a separate block, whose preceding DWORD is that
 * block's capacity. SeekNode and MoveNext resolve a node into position_, data_ and capacity_,
 * checking every offset against the file first. Read then loads the schema, and LocateField finds
 * a field within the record. Edits gather values in pending_ through the Set methods. Commit
 * builds the record, writes and links it, and flushes the active stream. Damage found in the file
 * raises DbIntegrityCheckFailed.
 */
#include "DbNodeCursor.h"

#include <cstring>

namespace QOR40Lib::DB {

using System::Format;
using System::ModuleCursor;
using System::ModuleNone;
using System::RootExceptionPtr;

namespace {

const wchar_t kInvalidPosition[] = L"%ls 无法执行于无效指针位置";
const wchar_t kStringExpected[] = L"类型不匹配.预期类型字串";
const wchar_t kTypeRequired[] = L"类型不匹配.区段要求类型 %ls";
const wchar_t kStringTooLong[] = L"可变长度字串超过最大定义大小: %ls (%d)";
const wchar_t kTypeExpected[] = L"类型不匹配。期望类型 %ls";

bool IsStringType(DbFieldType type) {
    return type == DbFieldType::FixedString || type == DbFieldType::String || type == DbFieldType::Utf8String;
}

}  // namespace

DbNodeCursor::DbNodeCursor(DWORD access) : access_(access) {}

DbNodeCursor::~DbNodeCursor() = default;

std::wstring DbNodeCursor::Text() const {
    return Format(L"DbNodeCursor[0x%llx]", reinterpret_cast<ULONGLONG>(this));
}

void DbNodeCursor::Fail(DWORD status, const std::wstring& message, int line) {
    System::Raise(new DbException(status, message, database_.Get()), ModuleCursor, line);
}

void DbNodeCursor::FailDamaged(DWORD node, int line) {
    Fail(DbIntegrityCheckFailed, Format(L"DbNodeCursor: damaged node at 0x%x", node), line);
}

// ---- Connection and position ---------------------------------------------------------------

void DbNodeCursor::Connect(QORDb2* database) {
    // stream_ points at the database's active stream, which Commit and DeleteNode flush after
    // writing.
    if (state_ != DbCursorNotConnected) Fail(DbCursorAlreadyConnected, L"DbNodeCursor already connected to engine", __LINE__);
    database_ = database;
    stream_ = &database->active_;
    state_ = DbCursorReady;
    ClearPosition();
    MoveFirst();
}

void DbNodeCursor::Disconnect() {
    state_ = DbCursorNotConnected;
    ClearPosition();
    schema_.Reset();
    schemaIdLoaded_ = 0;
    // EndEdit drops any half-built edit, so a reconnected cursor starts with no pending values.
    EndEdit();
    database_.Reset();
    stream_ = nullptr;
}

void DbNodeCursor::ClearPosition() {
    position_ = data_ = capacity_ = 0;
    outOfLine_ = 0;
    header_ = Header{};
}

bool DbNodeCursor::MoveFirst() { return Seek(QORDb2::kRootNode); }

// The root is the only node allowed below kNewFileSize; every other node starts at or after it,
// and its whole header must lie inside the file.
bool DbNodeCursor::IsNodeOffset(DWORD offset) const {
    return (offset == QORDb2::kRootNode || offset >= QORDb2::kNewFileSize) && database_->InRange(offset, kHeaderSize);
}

void DbNodeCursor::ReadHeader(DWORD offset, Header& header) {
    if (!IsNodeOffset(offset)) FailDamaged(offset, __LINE__);
    BYTE bytes[kHeaderSize];
    // In mapped mode the header is copied from the view; otherwise it is read through the buffered
    // path.
    if (const BYTE* p = database_->MappedRange(offset, kHeaderSize, ModuleCursor)) {
        memcpy(bytes, p, kHeaderSize);
    } else {
        database_->ReadAt(offset, bytes, kHeaderSize, ModuleCursor);
    }
    memcpy(&header.next, bytes, 4);
    memcpy(&header.previous, bytes + 4, 4);
    header.schemaId = bytes[8];
    memcpy(&header.capacity, bytes + 9, 4);
}

bool DbNodeCursor::SeekNode(DWORD offset, DWORD expectedPrevious) {
    // A zero link is the end of a list: the position is cleared and false is returned.
    if (offset == 0) {
        ClearPosition();
        return false;
    }
    if (!database_->IsOpen()) Fail(DbOpenFailed, L"QORDB2: the database is not open", __LINE__);
    Header header;
    ReadHeader(offset, header);
    // When moving from node A to node B, B's previous link must name A; a link into the middle of
    // some other list fails here.
    if (expectedPrevious != 0 && header.previous != expectedPrevious) FailDamaged(offset, __LINE__);
    DWORD data = 0;
    DWORD capacity = 0;
    BYTE outOfLine = 0;
    // A node with schema id 0 (the root) has no record, so data_ and capacity_ stay 0 and false is
    // returned.
    if (header.schemaId != 0) {
        if (header.capacity == kOutOfLine) {
            if (!database_->InRange(offset, kHeaderSize + 4)) FailDamaged(offset, __LINE__);
            data = database_->ReadDword(offset + kHeaderSize, ModuleCursor);
            // The block must leave room for its capacity DWORD 4 bytes before the data, and that
            // DWORD must not lie in the area below kNewFileSize.
            if (data < QORDb2::kNewFileSize + 4 || !database_->InRange(data, 0)) FailDamaged(offset, __LINE__);
            capacity = database_->ReadDword(data - 4, ModuleCursor);
            outOfLine = 1;
        } else {
            data = offset + kHeaderSize;
            capacity = header.capacity;
        }
        // Later reads are checked only against capacity_, so requiring the whole record to lie
        // inside the file here keeps them inside the file.
        if (!database_->InRange(data, capacity)) FailDamaged(offset, __LINE__);
    }
    position_ = offset;
    header_ = header;
    data_ = data;
    capacity_ = capacity;
    outOfLine_ = outOfLine;
    return header.schemaId != 0;
}

bool DbNodeCursor::Seek(DWORD offset) {
    if (state_ != DbCursorReady) Fail(DbSeekBadState, L"DbNodeCursor.搜索无法在当前指针状态执行", __LINE__);
    movesSinceSeek_ = 0;
    return SeekNode(offset, 0);
}

bool DbNodeCursor::MoveNext() {
    if (state_ != DbCursorReady) Fail(DbMoveNextBadState, L"MoveNext 无法在当前指针状态执行", __LINE__);
    if (header_.next != 0) {
        // A list cannot hold more nodes than fit in the file; walking further means a cycle.
        if (++movesSinceSeek_ > database_->End() / kHeaderSize) FailDamaged(header_.next, __LINE__);
        SeekNode(header_.next, position_);
        return true;
    }
    // Standing after the last node: remember it as the node an insert appends to. A second
    // call at the end keeps that node.
    if (position_ != 0) header_.previous = position_;
    position_ = data_ = capacity_ = 0;
    outOfLine_ = 0;
    return false;
}

// ---- Reading -------------------------------------------------------------------------------

void DbNodeCursor::LoadSchema(BYTE id) {
    DbSchema* schema = database_->FindSchema(id);
    if (!schema) Fail(DbSchemaNotFound, Format(L"图表没找到: %d", static_cast<int>(id)), __LINE__);
    if (schema != schema_.Get()) schema_ = schema;
    schemaIdLoaded_ = id;
}

DbSchema* DbNodeCursor::Read() {
    if (state_ == DbCursorNotConnected) Fail(DbReadBadState, L"读取无法在当前指针状态执行", __LINE__);
    // Read needs both a position and a record, so standing past the end or on the root both fail,
    // with different statuses.
    if (position_ == 0) Fail(DbReadInvalidPosition, Format(kInvalidPosition, L"Read"), __LINE__);
    if (header_.schemaId == 0) Fail(DbReadNoCurrentNode, L"DbNodeCursor: read failed: No current node", __LINE__);
    LoadSchema(header_.schemaId);
    return schema_.Get();
}

DWORD DbNodeCursor::RecordDword(DWORD position) {
    // The sum is taken in 64 bits so that a position near the top of the DWORD range cannot wrap
    // past the capacity check.
    if (static_cast<ULONGLONG>(position) + 4 > capacity_) FailDamaged(position_, __LINE__);
    return database_->ReadDword(data_ + position, ModuleCursor);
}

// Fields before ExactOffsetCount have offsets known from the schema. Later fields are found by
// starting at the last exact field's offset and adding each field's width, or 4 plus its stored
// byte count if it is variable. For example, a String at offset 20 holding 10 bytes puts the next
// field at 20 + 4 + 10 = 34. Every step is checked against capacity_, so a damaged count fails
// before anything is read.
void DbNodeCursor::LocateField(const DbSchemaField& field, DWORD& offset, DWORD& width) {
    const int index = field.Index();
    const int exact = schema_->ExactOffsetCount();
    ULONGLONG position = 0;
    if (index < exact) {
        position = field.Offset();
    } else {
        const auto& fields = schema_->Fields();
        position = fields[exact - 1]->Offset();
        for (int i = exact - 1; i < index; ++i) {
            const DbSchemaField& before = *fields[i];
            if (position > capacity_) FailDamaged(position_, __LINE__);
            position += before.IsVariable() ? 4ULL + RecordDword(static_cast<DWORD>(position)) : before.Width();
        }
    }
    if (position > capacity_) FailDamaged(position_, __LINE__);
    const ULONGLONG extent =
        field.IsVariable() ? 4ULL + RecordDword(static_cast<DWORD>(position)) : field.Width();
    if (position + extent > capacity_) FailDamaged(position_, __LINE__);
    offset = static_cast<DWORD>(position);
    width = static_cast<DWORD>(extent);
}

// The current record's field at the given field's index, which must have the same type.
const DbSchemaField& DbNodeCursor::RecordField(const DbSchemaField& field) {
    // The caller's field can belong to another schema object. The current record's field at the
    // same index is used instead, so its own offsets apply, and only the types must match.
    const DbSchemaField& own = *schema_->GetField(static_cast<int>(field.Index()));
    if (own.Type() != field.Type())
        Fail(DbStringTypeExpected, Format(kTypeExpected, FieldTypeName(field.Type())), __LINE__);
    return own;
}

// A FixedString is read as little-endian UTF-16 up to its first zero unit or its width. A String
// is a 4-byte byte count followed by UTF-16 data. A Utf8String is a byte count followed by UTF-8
// that is converted; an empty one (width 4) yields an empty text.
void DbNodeCursor::ReadString(const DbSchemaField& field, std::wstring& text) {
    Read();
    if (!IsStringType(field.Type())) Fail(DbStringTypeExpected, kStringExpected, __LINE__);
    const DbSchemaField& own = RecordField(field);
    DWORD offset = 0;
    DWORD width = 0;
    LocateField(own, offset, width);
    std::vector<BYTE> bytes(width);
    database_->ReadAt(data_ + offset, bytes.data(), width, ModuleCursor);
    text.clear();
    if (own.Type() == DbFieldType::FixedString) {
        for (DWORD i = 0; i + 1 < width; i += 2) {
            const wchar_t c = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
    } else if (own.Type() == DbFieldType::String) {
        // Halving the byte count drops an odd trailing byte.
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 4), (width - 4) / 2);
    } else if (width > 4) {
        const char* utf8 = reinterpret_cast<const char*>(bytes.data() + 4);
        const int count = static_cast<int>(width - 4);
        const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8, count, nullptr, 0);
        if (chars <= 0) QOR_RAISE_LAST_ERROR(ModuleCursor, L"MultiByteToWideChar failed.");
        text.resize(chars);
        MultiByteToWideChar(CP_UTF8, 0, utf8, count, text.data(), chars);
    }
}

// Returns pointers into the mapped view, which stay usable only while the database stays mapped;
// buffered mode is refused. An empty String gives a null pointer. A FixedString's length counts
// units up to its first zero, at most width / 2.
void DbNodeCursor::ReadStringInPlace(int fieldIndex, wchar_t*& text, DWORD& length) {
    if (database_ && !database_->IsMapped()) Fail(DbReadBadFileMode, L"读取不能在当前文件模式执行", __LINE__);
    Read();
    const DbSchemaField& field = *schema_->GetField(fieldIndex);
    if (field.Type() != DbFieldType::FixedString && field.Type() != DbFieldType::String)
        Fail(DbStringTypeExpected, kStringExpected, __LINE__);
    DWORD offset = 0;
    DWORD width = 0;
    LocateField(field, offset, width);
    BYTE* p = const_cast<BYTE*>(database_->MappedRange(data_ + offset, width, ModuleCursor));
    if (field.Type() == DbFieldType::String) {
        length = (width - 4) / 2;
        text = length != 0 ? reinterpret_cast<wchar_t*>(p + 4) : nullptr;
        return;
    }
    text = reinterpret_cast<wchar_t*>(p);
    length = 0;
    while (length < width / 2 && (p[2 * length] | p[2 * length + 1]) != 0) ++length;
}

// Takes a fast path only in mapped mode for a String field at a fixed offset. It reads the header
// straight from the view, range-checks it without raising, and sets the same position state
// SeekNode would, but skips the back-link check. Any other case, including every kind of damage,
// falls back to Seek and ReadStringInPlace, which raise as usual.
void DbNodeCursor::SeekStringInPlace(DWORD offset, int fieldIndex, wchar_t*& text, DWORD& length) {
    const BYTE* view = state_ == DbCursorReady && database_ ? database_->MappedView() : nullptr;
    if (view && offset != 0 && IsNodeOffset(offset)) {
        Header header;
        std::memcpy(&header.next, view + offset, 4);
        std::memcpy(&header.previous, view + offset + 4, 4);
        header.schemaId = view[offset + 8];
        std::memcpy(&header.capacity, view + offset + 9, 4);
        DWORD data = offset + kHeaderSize;
        DWORD capacity = header.capacity;
        DbSchema* schema = header.schemaId != 0 ? database_->FindSchema(header.schemaId) : nullptr;
        bool sound = schema != nullptr;
        if (sound && header.capacity == kOutOfLine) {
            sound = database_->InRange(offset, kHeaderSize + 4);
            if (sound) std::memcpy(&data, view + offset + kHeaderSize, 4);
            sound = sound && data >= QORDb2::kNewFileSize + 4 && database_->InRange(data, 0);
            if (sound) std::memcpy(&capacity, view + data - 4, 4);
        }
        sound = sound && database_->InRange(data, capacity);
        const DbSchemaField* field = sound ? schema->GetField(fieldIndex) : nullptr;
        // The field at its fixed offset, as LocateField finds it for the first fields.
        if (field && field->Type() == DbFieldType::String && field->Index() < schema->ExactOffsetCount()) {
            const ULONGLONG position = field->Offset();
            DWORD bytes = 0;
            // When the count DWORD does not fit, bytes stays 0, and the next test (position + 4 <=
            // capacity) fails too, so the call falls back.
            if (position + 4 <= capacity) std::memcpy(&bytes, view + data + position, 4);
            if (position + 4 + bytes <= capacity) {
                if (schema != schema_.Get()) schema_ = schema;
                schemaIdLoaded_ = header.schemaId;
                movesSinceSeek_ = 0;
                position_ = offset;
                header_ = header;
                data_ = data;
                capacity_ = capacity;
                outOfLine_ = header.capacity == kOutOfLine ? 1 : 0;
                length = bytes / 2;
                text = length != 0 ? reinterpret_cast<wchar_t*>(const_cast<BYTE*>(view) + data + position + 4)
                                   : nullptr;
                return;
            }
        }
    }
    Seek(offset);
    ReadStringInPlace(fieldIndex, text, length);
}

void DbNodeCursor::ReadFieldBytes(const DbSchemaField& field, void* destination, DWORD byteCount) {
    Read();
    const DbSchemaField& own = RecordField(field);
    DWORD offset = 0;
    DWORD width = 0;
    LocateField(own, offset, width);
    // The check uses byteCount rather than the field width, so a read longer than the field still
    // cannot leave the record.
    if (static_cast<ULONGLONG>(offset) + byteCount > capacity_) FailDamaged(position_, __LINE__);
    database_->ReadAt(data_ + offset, destination, byteCount, ModuleCursor);
}

void ReadFixed(const DbSchemaField& field, DbFieldType expected, DbNodeCursor& cursor, void* destination,
               DWORD byteCount) {
    // The caller's expected type is checked before the cursor's own type check in ReadFieldBytes.
    if (field.Type() != expected) {
        System::Raise(new DbException(DbStringTypeExpected, Format(kTypeExpected, FieldTypeName(expected)),
                                      cursor.Database()),
                      ModuleNone, __LINE__);
    }
    cursor.ReadFieldBytes(field, destination, byteCount);
}

// ---- Editing -------------------------------------------------------------------------------

void DbNodeCursor::StartEdit(DbSchema* schema) {
    editSchema_ = schema;
    // pending_ is indexed by field index. Clearing every entry keeps values from an earlier edit
    // out of this commit.
    pending_.resize(schema->FieldCount());
    for (PendingValue& value : pending_) value.present = false;
    state_ = DbCursorEditing;
}

void DbNodeCursor::EndEdit() {
    for (PendingValue& value : pending_) value.present = false;
    editSchema_.Reset();
    inserting_ = 0;
    // link_ goes back to its default of 1, so an edit that is not an insert leaves no unlink
    // request behind.
    link_ = 1;
}

void DbNodeCursor::BeginInsert(BYTE schemaId, bool link) {
    if (state_ != DbCursorReady) Fail(DbInsertBadState, L"插入无法执行于当前指针状态", __LINE__);
    if (access_ != DbAccessReadWrite) Fail(DbInsertNoWriteAccess, L"插入访问被拒绝.指针没有写入权限", __LINE__);
    // A linked insert needs a place to attach: the current node, a remembered next, or the last
    // node remembered by MoveNext. A cursor cleared by InsertStandalone or DeleteNode has none of
    // these.
    if (link && position_ == 0 && header_.next == 0 && header_.previous == 0)
        Fail(DbInsertPositionNotFound, L"BeginInsert: existing node position not found to connect to", __LINE__);
    DbSchema* schema = database_->FindSchema(schemaId);
    if (!schema) Fail(DbSchemaNotFound, Format(L"图表没找到: %d", static_cast<int>(schemaId)), __LINE__);
    editSchemaId_ = schemaId;
    inserting_ = 1;
    link_ = link ? 1 : 0;
    StartEdit(schema);
}

void DbNodeCursor::BeginUpdate() {
    if (state_ != DbCursorReady) Fail(DbUpdateBadState, L"更新无法在当前指针状态执行", __LINE__);
    if (access_ != DbAccessReadWrite) Fail(DbUpdateNoWriteAccess, L"更新访问被拒绝.指针没有写入权限", __LINE__);
    if (position_ == 0) Fail(DbUpdateNoCurrentNode, Format(kInvalidPosition, L"BeginUpdate"), __LINE__);
    LoadSchema(header_.schemaId);
    editSchemaId_ = header_.schemaId;
    inserting_ = 0;
    StartEdit(schema_.Get());
}

DbSchemaField* DbNodeCursor::FieldForSet(const std::wstring& fieldName, DbFieldType type, int line) {
    if (state_ != DbCursorEditing) Fail(DbWriteBadState, L"写入不能在当前指针状态执行", line);
    DbSchemaField* field = editSchema_->GetField(fieldName);
    // A String request accepts all three string types; SetString then encodes the text for the
    // field's actual type.
    const bool accepted = type == DbFieldType::String ? IsStringType(field->Type()) : field->Type() == type;
    if (!accepted) Fail(DbFieldTypeMismatch, Format(kTypeRequired, FieldTypeName(field->Type())), line);
    return field;
}

std::vector<BYTE>& DbNodeCursor::SetPending(const DbSchemaField& field, size_t size) {
    // Setting the same field twice replaces the earlier value.
    PendingValue& value = pending_[field.Index()];
    value.present = true;
    value.bytes.resize(size);
    return value.bytes;
}

void DbNodeCursor::SetString(const std::wstring& fieldName, const wchar_t* text, int length) {
    DbSchemaField* field = FieldForSet(fieldName, DbFieldType::String, __LINE__);
    // A negative length means the text is zero-terminated. A null text with no length gives 0
    // characters.
    const size_t chars = length >= 0 ? static_cast<size_t>(length) : (text ? wcslen(text) : 0);
    const ULONGLONG size = field->Size();
    switch (field->Type()) {
        case DbFieldType::String: {
            // The field size is a byte limit. For example, "abc" is stored as count 6 followed by
            // 6 bytes, 10 bytes in all, and needs a size of at least 6.
            if (2ULL * chars > size)
                Fail(DbStringTooLong, Format(kStringTooLong, field->Name().c_str(), static_cast<int>(size / 2)), __LINE__);
            const DWORD count = static_cast<DWORD>(2 * chars);
            std::vector<BYTE>& bytes = SetPending(*field, 4 + count);
            memcpy(bytes.data(), &count, 4);
            if (count) memcpy(bytes.data() + 4, text, count);
            break;
        }
        case DbFieldType::FixedString: {
            // The terminator must also fit. With size 8, three characters take 8 bytes and are
            // accepted, while four would need 10 and fail.
            if (2ULL * chars + 2 > size)
                Fail(DbStringTooLong, Format(kStringTooLong, field->Name().c_str(), static_cast<int>(size / 2)), __LINE__);
            std::vector<BYTE>& bytes = SetPending(*field, 2 * chars + 2);
            if (chars) memcpy(bytes.data(), text, 2 * chars);
            bytes[2 * chars] = bytes[2 * chars + 1] = 0;
            break;
        }
        default: {
            // The limit is checked on UTF-16 units before encoding; the stored byte count is
            // whatever the UTF-8 encoding produces.
            if (chars > size)
                Fail(DbStringTooLong, Format(kStringTooLong, field->Name().c_str(), static_cast<int>(size)), __LINE__);
            int count = 0;
            if (chars != 0) {
                count = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
                if (count <= 0) QOR_RAISE_LAST_ERROR(ModuleCursor, L"WideCharToMultiByte failed.");
            }
            std::vector<BYTE>& bytes = SetPending(*field, 4 + static_cast<size_t>(count));
            memcpy(bytes.data(), &count, 4);
            if (count) {
                WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), reinterpret_cast<char*>(bytes.data() + 4),
                                    count, nullptr, nullptr);
            }
            break;
        }
    }
}

void DbNodeCursor::SetInt32(const std::wstring& fieldName, LONG value) {
    memcpy(SetPending(*FieldForSet(fieldName, DbFieldType::Int32, __LINE__), 4).data(), &value, 4);
}

void DbNodeCursor::SetPtd(const std::wstring& fieldName, DWORD offset) {
    memcpy(SetPending(*FieldForSet(fieldName, DbFieldType::Ptd, __LINE__), 4).data(), &offset, 4);
}

void DbNodeCursor::SetFileTime(const std::wstring& fieldName, const FILETIME& value) {
    std::vector<BYTE>& bytes = SetPending(*FieldForSet(fieldName, DbFieldType::FileTime, __LINE__), 8);
    memcpy(bytes.data(), &value.dwLowDateTime, 4);
    memcpy(bytes.data() + 4, &value.dwHighDateTime, 4);
}

// ---- Commit --------------------------------------------------------------------------------

ULONGLONG DbNodeCursor::PendingRecordSize(const std::vector<BYTE>* old) {
    // For a variable layout, the size is the sum of the fixed widths, the pending variable values,
    // and either the old extents (update) or a 4-byte zero count (insert). For example, Int32, an
    // untouched String holding 10 bytes and a new "ab" give 4 + 14 + 8 = 26. The old counts are
    // checked against the old record's size here.
    if (editSchema_->IsFixedLayout()) return editSchema_->FixedRecordSize();
    ULONGLONG size = 0;
    ULONGLONG oldPosition = 0;
    for (const auto& field : editSchema_->Fields()) {
        ULONGLONG oldExtent = field->Width();
        if (old && field->IsVariable()) {
            if (oldPosition + 4 > old->size()) FailDamaged(position_, __LINE__);
            DWORD count = 0;
            memcpy(&count, old->data() + oldPosition, 4);
            oldExtent = 4ULL + count;
        }
        const PendingValue& value = pending_[field->Index()];
        if (!field->IsVariable()) {
            size += field->Width();
        } else if (value.present) {
            size += value.bytes.size();
        } else {
            size += old ? oldExtent : 4;
        }
        oldPosition += oldExtent;
        if (old && oldPosition > old->size()) FailDamaged(position_, __LINE__);
    }
    return size;
}

// Must follow PendingRecordSize with the same old record: the counts read from old are not checked
// again here, and size must be the total computed there.
void DbNodeCursor::BuildRecord(std::vector<BYTE>& record, ULONGLONG size, const std::vector<BYTE>* old) {
    record.assign(static_cast<size_t>(size), 0);
    if (editSchema_->IsFixedLayout()) {
        if (old) memcpy(record.data(), old->data(), std::min(old->size(), record.size()));
        for (const auto& field : editSchema_->Fields()) {
            const PendingValue& value = pending_[field->Index()];
            if (!value.present) continue;
            // A pending value is clipped at the record's end, so a field placed past a shorter
            // record writes nothing.
            const size_t n = std::min<size_t>(value.bytes.size(), record.size() - std::min<size_t>(field->Offset(), record.size()));
            if (n) memcpy(record.data() + field->Offset(), value.bytes.data(), n);
        }
        return;
    }
    size_t position = 0;
    size_t oldPosition = 0;
    for (const auto& field : editSchema_->Fields()) {
        size_t oldExtent = field->Width();
        if (old && field->IsVariable()) {
            DWORD count = 0;
            memcpy(&count, old->data() + oldPosition, 4);
            oldExtent = 4 + static_cast<size_t>(count);
        }
        const PendingValue& value = pending_[field->Index()];
        if (value.present && !field->IsVariable()) {
            // A fixed field keeps its width even when its value is shorter (a Fixed-len String
            // with its terminator), so that the fields behind it stay where readers look.
            memcpy(record.data() + position, value.bytes.data(), std::min<size_t>(value.bytes.size(), field->Width()));
            position += field->Width();
        } else if (value.present) {
            memcpy(record.data() + position, value.bytes.data(), value.bytes.size());
            position += value.bytes.size();
        } else if (old) {
            memcpy(record.data() + position, old->data() + oldPosition, oldExtent);
            position += oldExtent;
        } else {
            // An insert leaves unset fields zeroed, so each unset variable field stores a count of
            // 0.
            position += field->IsVariable() ? 4 : field->Width();
        }
        oldPosition += oldExtent;
    }
}

void DbNodeCursor::CommitInsert() {
    // The current node is read again so the links used below reflect the file as it is now.
    if (position_ != 0) SeekNode(position_, 0);
    const bool link = link_ != 0;
    if (link) {
        // The neighbour that will be rewritten is checked before anything is allocated or written.
        const DWORD neighbour = position_ == 0 && header_.next == 0 ? header_.previous : header_.next;
        if (neighbour != 0 && !IsNodeOffset(neighbour)) FailDamaged(neighbour, __LINE__);
    }
    const ULONGLONG size = PendingRecordSize(nullptr);
    std::vector<BYTE> node;
    BuildRecord(node, size, nullptr);
    node.insert(node.begin(), kHeaderSize, 0);
    // At least 17 bytes (header plus 4) are allocated. That leaves room for an out-of-line offset,
    // so CommitUpdate can later move even a tiny record out of line in place.
    const DWORD offset = database_->db_alloc(size < 5 ? 17 : size + kHeaderSize);

    Header header;
    header.schemaId = editSchemaId_;
    header.capacity = static_cast<DWORD>(size);
    if (link) {
        header.next = header_.next;
        // The new node goes after the current node; otherwise it goes before header_.next as a
        // node with no previous; otherwise it goes after the last node remembered at the list's
        // end.
        header.previous = position_ != 0 ? position_ : (header_.next == 0 ? header_.previous : 0);
    }
    memcpy(node.data(), &header.next, 4);
    memcpy(node.data() + 4, &header.previous, 4);
    node[8] = header.schemaId;
    memcpy(node.data() + 9, &header.capacity, 4);
    // The node is written completely before any neighbour's link points at it.
    database_->WriteAt(offset, node.data(), static_cast<DWORD>(node.size()));

    if (link) {
        if (position_ != 0) {
            database_->WriteDword(position_, offset);
            if (header_.next != 0) database_->WriteDword(header_.next + 4, offset);
        } else if (header_.next != 0) {
            database_->WriteDword(header_.next + 4, offset);
        } else {
            database_->WriteDword(header_.previous, offset);
        }
    }
    position_ = offset;
    header_ = header;
    data_ = offset + kHeaderSize;
    capacity_ = header.capacity;
    outOfLine_ = 0;
}

void DbNodeCursor::CommitUpdate() {
    // Commit rereads the node, builds the new record over the old one, and writes it in place when
    // it fits. A smaller record keeps the old capacity.
    SeekNode(position_, 0);
    const DWORD capacity = capacity_;
    std::vector<BYTE> old(capacity);
    database_->ReadAt(data_, old.data(), capacity, ModuleCursor);
    const ULONGLONG size = PendingRecordSize(&old);
    std::vector<BYTE> record;
    BuildRecord(record, size, &old);
    if (capacity >= size) {
        if (size) database_->WriteAt(data_, record.data(), static_cast<DWORD>(size));
        return;
    }
    // A growing record moves to a new block with its capacity in the first DWORD. The header's
    // capacity and the first data DWORD become kOutOfLine and the block's data offset. For
    // example, an inline capacity of 20 growing to 30 allocates 34 bytes and frees the 16 bytes
    // after position_ + 17.
    const DWORD block = database_->db_alloc(size + 4);
    const DWORD stored = static_cast<DWORD>(size);
    record.insert(record.begin(), reinterpret_cast<const BYTE*>(&stored), reinterpret_cast<const BYTE*>(&stored) + 4);
    database_->WriteAt(block, record.data(), static_cast<DWORD>(record.size()));
    const DWORD marker[2] = {kOutOfLine, block + 4};
    database_->WriteAt(position_ + 9, marker, sizeof(marker));
    if (outOfLine_) {
        // An old out-of-line block is freed together with its capacity prefix.
        database_->FreeZeroed(data_ - 4, capacity + 4);
    } else if (capacity >= 5) {
        database_->FreeZeroed(position_ + 17, capacity - 4);
    }
    header_.capacity = kOutOfLine;
    data_ = block + 4;
    capacity_ = stored;
    outOfLine_ = 1;
}

void DbNodeCursor::Commit() {
    if (state_ != DbCursorEditing) Fail(DbCommitBadState, L"提交不能在当前指针状态执行", __LINE__);
    if (inserting_) {
        CommitInsert();
    } else {
        CommitUpdate();
    }
    // The cursor is ready again before the flush, so a failing flush does not leave it in the
    // editing state.
    state_ = DbCursorReady;
    EndEdit();
    (*stream_)->Flush();
}

// Inserts a node that is linked to nothing, returns its offset and leaves the cursor unpositioned.
// The caller is expected to store the offset somewhere, for instance in a Ptd field.
DWORD DbNodeCursor::InsertStandalone(BYTE schemaId, const std::function<void(DbNodeCursor&)>& setFields) {
    BeginInsert(schemaId, false);
    try {
        setFields(*this);
        Commit();
    } catch (...) {
        // The insert is abandoned as a whole: the cursor is ready again and nothing was written
        // unless the failure came from the file itself.
        if (state_ == DbCursorEditing) {
            state_ = DbCursorReady;
            EndEdit();
        }
        throw;
    }
    const DWORD offset = position_;
    ClearPosition();
    return offset;
}

void DbNodeCursor::DeleteNode() {
    if (state_ != DbCursorReady) Fail(DbDeleteBadState, L"在当前指针状态,删除无法执行", __LINE__);
    if (position_ == 0) Fail(DbDeleteNoCurrentNode, Format(kInvalidPosition, L"DeleteNode"), __LINE__);
    SeekNode(position_, 0);
    // The root, with schema id 0, can never be deleted.
    if (header_.schemaId == 0) Fail(DbDeleteNodeRefused, L"不接受删除 DB 节点", __LINE__);
    const DWORD previous = header_.previous;
    const DWORD next = header_.next;
    if ((previous != 0 && !IsNodeOffset(previous)) || (next != 0 && !IsNodeOffset(next)))
        FailDamaged(position_, __LINE__);
    if (previous != 0) database_->WriteDword(previous, next);
    if (next != 0) database_->WriteDword(next + 4, previous);
    if (outOfLine_) {
        // An out-of-line node frees its 17-byte header block and its data block with its prefix.
        database_->FreeZeroed(position_, 17);
        database_->FreeZeroed(data_ - 4, capacity_ + 4);
    } else {
        database_->FreeZeroed(position_, capacity_ + kHeaderSize);
    }
    // The cursor moves on to the next node. After deleting the last node of a list, the position
    // is cleared but header_.previous still names the former predecessor, so a linked insert
    // appends after it.
    if (next != 0 || previous == 0) {
        SeekNode(next, 0);
    } else {
        position_ = data_ = capacity_ = 0;
        outOfLine_ = 0;
    }
    (*stream_)->Flush();
}

}  // namespace QOR40Lib::DB
