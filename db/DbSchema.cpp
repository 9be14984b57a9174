/*
 * Defines a database table schema: an ordered list of named, typed fields, stored as one record
 * per schema in a table of records. AddField and Read both go through PlaceField, which gives each
 * field its index. While every field so far has a known width, PlaceField also gives it a byte
 * offset and updates the fixed record size. Write serializes the description and the field entries
 * into a zeroed buffer, then reads that record back so the in-memory state is rebuilt from the
 * stored bytes. Read follows 255-marked links between records and checks sizes and field types
 * before changing any state. MarkRegistered freezes the schema against further edits.
 */
#include "DbSchema.h"

#include <cstring>

namespace QOR40Lib::DB {

using System::Format;
using System::ModuleNone;
using System::ModuleSchema;
using System::ObjectPtr;

namespace {

constexpr DWORD kNameBytes = 64;
constexpr DWORD kDescriptionBytes = 128;
// A table has at most one link per registered schema; more consecutive links mean a cycle.
constexpr int kMaxConsecutiveLinks = 255;

// Schema errors carry error code 0 and report the given module, which is ModuleSchema unless the
// caller overrides it.
[[noreturn]] void RaiseSchema(const std::wstring& message, int line, WORD module = ModuleSchema) {
    System::Raise(new DbException(0, message), module, line);
}

// Damage errors use DbIntegrityCheckFailed and show, in hex, the stream offset where the bad data
// was found.
[[noreturn]] void RaiseDamagedTable(LONGLONG position, int line) {
    System::Raise(new DbException(DbIntegrityCheckFailed,
                                  Format(L"DbSchema.Read: damaged schema table at 0x%llx", position)),
                  ModuleSchema, line);
}

// Reads n bytes when they lie inside the stream; damage otherwise.
void ReadChecked(System::Stream& stream, void* buffer, DWORD n, int line) {
    // A negative position or a read that would run past the end counts as damage, so a truncated
    // file raises instead of reading short.
    const LONGLONG position = stream.GetPosition();
    if (position < 0 || position + n > stream.GetLength()) RaiseDamagedTable(position, line);
    stream.Read(buffer, n);
}

// Characters of a zero-padded UTF-16 area, up to the first zero or the end of the area.
std::wstring ReadPaddedText(const BYTE* area, DWORD bytes) {
    std::wstring text;
    // Characters are little-endian byte pairs, and an odd trailing byte is ignored; for example,
    // bytes 41 00 42 00 00 00 give "AB".
    for (DWORD i = 0; i + 1 < bytes; i += 2) {
        const wchar_t c = static_cast<wchar_t>(area[i] | (area[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Zero-fills the area, then stores each character low byte first. Text longer than bytes/2
// characters is cut off. Text that fills the area exactly gets no terminating zero, which
// ReadPaddedText tolerates by stopping at the end of the area.
void WritePaddedText(BYTE* area, DWORD bytes, const std::wstring& text) {
    memset(area, 0, bytes);
    for (size_t i = 0; i < text.size() && 2 * i + 1 < bytes; ++i) {
        area[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        area[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
}

}  // namespace

// Display name of a field type; a value outside the enumeration yields an empty string.
const wchar_t* FieldTypeName(DbFieldType type) {
    switch (type) {
        case DbFieldType::Byte: return L"Byte";
        case DbFieldType::Int32: return L"Int32";
        case DbFieldType::Int64: return L"Int64";
        case DbFieldType::FileTime: return L"FILETIME";
        case DbFieldType::Float: return L"Float";
        case DbFieldType::Ptd: return L"PTD";
        case DbFieldType::FixedString: return L"Fixed-len String";
        case DbFieldType::String: return L"String";
        case DbFieldType::Utf8String: return L"UTF8String";
    }
    return L"";
}

// Zero means the type implies no width, so the width comes from the field's stored size, as for
// strings and Float.
DWORD FieldTypeFixedSize(DbFieldType type) {
    switch (type) {
        case DbFieldType::Byte: return 1;
        case DbFieldType::Int32:
        case DbFieldType::Ptd: return 4;
        case DbFieldType::Int64:
        case DbFieldType::FileTime: return 8;
        default: return 0;
    }
}

DbSchemaField::DbSchemaField(const std::wstring& name, DbFieldType type, DWORD size)
    : type_(type), size_(size), name_(name) {}

// Fixed types report their implied width; the others report the byte size computed by AddField or
// read from the file.
DWORD DbSchemaField::Width() const {
    const DWORD fixed = FieldTypeFixedSize(type_);
    return fixed != 0 ? fixed : size_;
}

std::wstring DbSchemaField::Text() const {
    return Format(L"DbSchemaField[0x%llx] %ls, type=%d, len=%d", reinterpret_cast<ULONGLONG>(this),
                  name_.c_str(), static_cast<int>(type_), static_cast<int>(size_));
}

DbSchema::DbSchema(const std::wstring& description) : description_(description) {}

// The flag is set by MarkRegistered; it guards AddField and SetDescription but not Read.
void DbSchema::CheckWritable() const {
    if (readOnly_) RaiseSchema(L"图表为只读", __LINE__);
}

// Only Write calls this, so SetDescription accepts an over-long description and the error appears
// when the schema is stored.
void DbSchema::CheckDescription() const {
    if (description_.size() > kMaxDescriptionLength)
        RaiseSchema(Format(L"描述超过最大长度: %d", kMaxDescriptionLength), __LINE__);
}

void DbSchema::SetDescription(const std::wstring& description) {
    CheckWritable();
    description_ = description;
}

// Offsets stay exact only while fixed layout is active. For example, Int32, Int64 and a
// FixedString of length 3 get offsets 0, 4 and 12, with a record size of 20. A following String
// gets offset 20 and is still counted in exactOffsets_, since its start is known. Fixed layout
// then switches off, and later fields get offset 0.
void DbSchema::PlaceField(DbSchemaField* field, bool fromFile) {
    field->index_ = static_cast<BYTE>(fields_.size());
    field->offset_ = fixedLayout_ ? static_cast<DWORD>(runningOffset_) : 0;
    // UTF-8 strings count as variable-length only when loaded from the file; a freshly added one
    // is not marked until Write reloads the schema.
    field->variable_ = field->type_ == DbFieldType::String ||
                       (fromFile && field->type_ == DbFieldType::Utf8String);
    if (fixedLayout_) {
        exactOffsets_ = static_cast<int>(fields_.size()) + 1;
        const DWORD fixedSize = FieldTypeFixedSize(field->type_);
        if (field->type_ == DbFieldType::FixedString) {
            runningOffset_ += field->size_;
        } else if (fixedSize != 0) {
            runningOffset_ += fixedSize;
        } else {
            fixedLayout_ = 0;
            runningOffset_ = 0;
            fixedRecordSize_ = 0;
        }
        if (fixedLayout_) {
            // A record beyond 2 GB cannot be stored; the allocator refuses it at the first insert.
            fixedRecordSize_ = runningOffset_ > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(runningOffset_);
        }
    }
    fields_.emplace_back(field);
    fieldMap_.emplace_back(field->name_, field);
}

// For the string types, length is in characters. String stores 2 bytes per character, and
// FixedString adds 2 bytes for a terminator, so length 10 gives sizes 20 and 22. For fixed-width
// types a given length is stored as the size, but Width ignores it.
DbSchemaField* DbSchema::AddField(const std::wstring& name, DbFieldType type, std::optional<DWORD> length) {
    CheckWritable();
    if (name.size() > DbSchemaField::kMaxNameLength)
        RaiseSchema(Format(L"区段名称超过最大长度: %d", DbSchemaField::kMaxNameLength), __LINE__);
    if (FindField(name)) RaiseSchema(L"区段已存在: " + name, __LINE__);
    const DWORD fixedSize = FieldTypeFixedSize(type);
    // Types with no implied width, including Float and Utf8String, must be given a length.
    if (!length && fixedSize == 0) RaiseSchema(L"区段长度要求: " + name, __LINE__);
    DWORD size = length ? *length : fixedSize;
    if (length && type == DbFieldType::String) size = 2 * *length;
    if (length && type == DbFieldType::FixedString) size = 2 * *length + 2;
    auto* field = new DbSchemaField(name, type, size);
    PlaceField(field, false);
    return field;
}

// A linear search with exact comparison, where the first match wins; AddField keeps names unique,
// but Read does not check this.
DbSchemaField* DbSchema::FindField(const std::wstring& name) const {
    for (const auto& [fieldName, field] : fieldMap_) {
        if (fieldName == name) return field;
    }
    return nullptr;
}

DbSchemaField* DbSchema::GetField(const std::wstring& name) const {
    DbSchemaField* field = FindField(name);
    if (!field) RaiseSchema(L"DbSchema.GetField: Field not found: " + name, __LINE__);
    return field;
}

DbSchemaField* DbSchema::GetField(int index) const {
    // An index out of range is reported under ModuleNone rather than ModuleSchema.
    if (index < 0 || index >= FieldCount()) RaiseSchema(L"DbSchema.GetField: index out of range", __LINE__, ModuleNone);
    return fields_[index].Get();
}

// Size of one serialized record, the header plus one entry per field; too many fields raise
// instead of overflowing.
DWORD DbSchema::RecordSize() const {
    const ULONGLONG fieldBytes = static_cast<ULONGLONG>(kFieldEntrySize) * fields_.size();
    if (fieldBytes > kMaxFieldBytes) RaiseSchema(Format(L"图表记录超过最大大小: %d", kMaxFieldBytes), __LINE__);
    return kRecordHeaderSize + static_cast<DWORD>(fieldBytes);
}

// Description length and record size are checked before anything is written, so a failure leaves
// the stream untouched.
void DbSchema::Write(BYTE id, System::Stream& stream) {
    CheckDescription();
    const DWORD size = RecordSize();
    const LONGLONG start = stream.GetPosition();
    std::vector<BYTE> record(size, 0);
    record[0] = id;
    WritePaddedText(&record[1], kDescriptionBytes, description_);
    const WORD fieldBytes = static_cast<WORD>(size - kRecordHeaderSize);
    // The byte count of the entries follows the description, and on reading the field count is
    // derived from it.
    memcpy(&record[1 + kDescriptionBytes], &fieldBytes, 2);
    BYTE* entry = &record[kRecordHeaderSize];
    for (const auto& field : fields_) {
        WritePaddedText(entry, kNameBytes, field->name_);
        const WORD type = static_cast<WORD>(field->type_);
        memcpy(entry + kNameBytes, &type, 2);
        memcpy(entry + kNameBytes + 2, &field->size_, 4);
        entry += kFieldEntrySize;
    }
    stream.Write(record.data(), record.size());
    // Reading the new record back recomputes offsets and variable flags exactly as for a loaded
    // schema.
    stream.SeekFromStart(start);
    Read(stream);
}

bool DbSchema::Read(System::Stream& stream) {
    BYTE id = 0;
    // An id of 255 is a link to a 4-byte offset where reading continues, and an id of 0 ends the
    // table and returns false without changing the schema. The counter allows 255 links in a row
    // and raises on the 256th.
    for (int links = 0;; ++links) {
        ReadChecked(stream, &id, 1, __LINE__);
        if (id == 0) return false;
        if (id != 255) break;
        if (links == kMaxConsecutiveLinks) RaiseDamagedTable(stream.GetPosition() - 1, __LINE__);
        DWORD next = 0;
        ReadChecked(stream, &next, 4, __LINE__);
        // A target inside the first 4096 bytes, or at or past the end of the stream, counts as
        // damage; the reported position is the link's id byte.
        if (next <= 4096 || next >= stream.GetLength()) RaiseDamagedTable(stream.GetPosition() - 5, __LINE__);
        stream.SeekFromStart(next);
    }

    BYTE head[kDescriptionBytes + 2];
    ReadChecked(stream, head, sizeof(head), __LINE__);
    WORD fieldBytes = 0;
    memcpy(&fieldBytes, head + kDescriptionBytes, 2);
    // A byte count that is not a whole number of entries means damage.
    if (fieldBytes % kFieldEntrySize != 0) RaiseDamagedTable(stream.GetPosition() - 2, __LINE__);
    std::vector<BYTE> entries(fieldBytes);
    ReadChecked(stream, entries.data(), fieldBytes, __LINE__);
    const size_t count = fieldBytes / kFieldEntrySize;
    // All types are checked before any member is reset, so a damaged record raises while the
    // schema is still unchanged. The reported position is the end of the entries, not the bad
    // entry itself.
    for (size_t i = 0; i < count; ++i) {
        WORD type = 0;
        memcpy(&type, &entries[i * kFieldEntrySize + kNameBytes], 2);
        if (type < 1 || type > 9) RaiseDamagedTable(stream.GetPosition(), __LINE__);
    }

    std::vector<ObjectPtr<DbSchemaField>> old;
    old.swap(fields_);
    fieldMap_.clear();
    fixedLayout_ = 1;
    runningOffset_ = 0;
    fixedRecordSize_ = 0;
    exactOffsets_ = 0;
    description_ = ReadPaddedText(head, kDescriptionBytes);
    id_ = id;
    // The fields just written keep their objects, so pointers from AddField stay valid.
    const bool sameFields = old.size() == count;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = &entries[i * kFieldEntrySize];
        WORD type = 0;
        DWORD size = 0;
        memcpy(&type, entry + kNameBytes, 2);
        memcpy(&size, entry + kNameBytes + 2, 4);
        std::wstring name = ReadPaddedText(entry, kNameBytes);
        DbSchemaField* field = sameFields && old[i]->name_ == name ? old[i].Get() : new DbSchemaField(name, DbFieldType{}, 0);
        // Type and size are overwritten even on reused objects, so the stored values take effect.
        field->type_ = static_cast<DbFieldType>(type);
        field->size_ = size;
        PlaceField(field, true);
    }
    return true;
}

// After this, AddField and SetDescription raise; Read still replaces the id whenever it loads a
// record.
void DbSchema::MarkRegistered(BYTE id) {
    id_ = id;
    readOnly_ = 1;
}

// Debug text that includes the object's address.
std::wstring DbSchema::Text() const {
    return Format(L"DbSchema[0x%llx], id=%d, description=%ls", reinterpret_cast<ULONGLONG>(this),
                  static_cast<int>(id_), description_.c_str());
}

}  // namespace QOR40Lib::DB
