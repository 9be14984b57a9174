// Record schemas: ordered lists of named, typed fields, stored in the file's schema table.
//
// Field types (number stored in the file, name printed in messages, size in the record):
//   1 "Byte" 1 | 2 "Int32" 4 | 3 "Int64" 8 | 4 "FILETIME" 8 (low, high) | 5 "Float" as given |
//   6 "PTD" 4 (file offset, 0 = none) | 7 "Fixed-len String" 2*len+2, zero-terminated UTF-16 |
//   8 "String" 4 + byte count of UTF-16 (declared size 2*len = largest count) |
//   9 "UTF8String" 4 + byte count of UTF-8 (declared size len = largest count)
//
// Schema record (131 + 70 * fields bytes):
//     0    1   id (1..254)
//     1  128   description, up to 64 UTF-16 characters, zero-padded
//   129    2   70 * number of fields
//   131   70   per field: name (64 bytes, up to 32 UTF-16 characters, zero-padded),
//              type (16-bit), size (32-bit)
//
// Schema table: from 0xF800, read byte by byte: 0 ends the table (always written as 5 bytes so
// that it can become a link), 255 is followed by the 32-bit offset where the table continues,
// any other byte is the id of a record that follows in full.
//
// A schema is built in memory, registered with QORDb2::AddSchema and read-only from then on.
// All raises here are DbExceptions with status 0 and module 10 unless stated otherwise.
// Thread safety: none; schemas are shared read-only once registered.
#pragma once

#include "DbException.h"
#include "Object.h"
#include "Stream.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QOR40Lib::DB {

enum class DbFieldType : WORD {
    Byte = 1,
    Int32 = 2,
    Int64 = 3,
    FileTime = 4,
    Float = 5,
    Ptd = 6,
    FixedString = 7,
    String = 8,
    Utf8String = 9,
};

// "Byte", "Int32", "Int64", "FILETIME", "Float", "PTD", "Fixed-len String", "String",
// "UTF8String"; an empty text for an unknown number.
const wchar_t* FieldTypeName(DbFieldType type);
// The size of a type without a given length: Byte 1, Int32 4, PTD 4, Int64 8, FILETIME 8;
// 0 for the types that need a length.
DWORD FieldTypeFixedSize(DbFieldType type);

class DbSchemaField : public System::Object {
public:
    static constexpr int kMaxNameLength = 32;
    static constexpr BYTE kNoIndex = 255;

    DbSchemaField(const std::wstring& name, DbFieldType type, DWORD size);

    DbFieldType Type() const { return type_; }
    DWORD Size() const { return size_; }
    BYTE Index() const { return index_; }
    DWORD Offset() const { return offset_; }
    bool IsVariable() const { return variable_ != 0; }
    const std::wstring& Name() const { return name_; }
    // Bytes the field takes in a record when it has no length prefix: the type's fixed size,
    // else the field's size (Float, Fixed-len String).
    DWORD Width() const;

    // "DbSchemaField[0x%x] %s, type=%d, len=%d".
    std::wstring Text() const override;

private:
    friend class DbSchema;

    DbFieldType type_;
    DWORD size_;
    BYTE index_ = kNoIndex;
    DWORD offset_ = 0;
    BYTE variable_ = 0;
    std::wstring name_;
};

class DbSchema : public System::Object {
public:
    static constexpr int kMaxDescriptionLength = 64;
    static constexpr DWORD kRecordHeaderSize = 131;
    static constexpr DWORD kFieldEntrySize = 70;
    static constexpr DWORD kMaxFieldBytes = 65404;

    explicit DbSchema(const std::wstring& description = std::wstring());

    // Raises "图表为只读" when read-only.
    void SetDescription(const std::wstring& description);
    // Adds a field at the end; length is required for Float, Fixed-len String, String and
    // UTF8String. Raises for a read-only schema, a name above 32 characters, a duplicate name
    // or a missing length.
    DbSchemaField* AddField(const std::wstring& name, DbFieldType type,
                            std::optional<DWORD> length = std::nullopt);
    // Raises "DbSchema.GetField: Field not found: " + name.
    DbSchemaField* GetField(const std::wstring& name) const;
    // Raises "DbSchema.GetField: index out of range" (module 0).
    DbSchemaField* GetField(int index) const;
    // The field of that name, or null.
    DbSchemaField* FindField(const std::wstring& name) const;

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const std::vector<System::ObjectPtr<DbSchemaField>>& Fields() const { return fields_; }
    BYTE Id() const { return id_; }
    const std::wstring& Description() const { return description_; }
    bool IsReadOnly() const { return readOnly_ != 0; }
    bool IsFixedLayout() const { return fixedLayout_ != 0; }
    // Total size of a fixed-layout record; 0 otherwise.
    DWORD FixedRecordSize() const { return fixedRecordSize_; }
    // Number of leading fields whose stored offset is their offset in every record (all
    // fields of a fixed layout; up to and including the first other field otherwise).
    int ExactOffsetCount() const { return exactOffsets_; }

    // 131 + 70 * fields; raises "图表记录超过最大大小: %d" (65404) above 934 fields.
    DWORD RecordSize() const;
    // Writes the schema record with this id at the stream's position, then reads it back so
    // that the fields take their index, offset and variable flag from the stored form.
    void Write(BYTE id, System::Stream& stream);
    // Reads the next record of the table from the stream's position, following links; false
    // at the end marker. A record or link that does not fit in the stream, an unknown field
    // type or a chain of links that does not end raises DbException 0x30025.
    bool Read(System::Stream& stream);

    // "DbSchema[0x%x], id=%d, description=%s".
    std::wstring Text() const override;

private:
    friend class QORDb2;

    void CheckWritable() const;
    void CheckDescription() const;
    // Index, offset, variable flag and the layout, as a record stored with these fields has.
    void PlaceField(DbSchemaField* field, bool fromFile);
    void MarkRegistered(BYTE id);

    std::wstring description_;
    std::vector<System::ObjectPtr<DbSchemaField>> fields_;
    std::vector<std::pair<std::wstring, DbSchemaField*>> fieldMap_;
    BYTE id_ = 0;
    BYTE readOnly_ = 0;
    BYTE fixedLayout_ = 1;
    DWORD fixedRecordSize_ = 0;
    ULONGLONG runningOffset_ = 0;
    int exactOffsets_ = 0;
};

}  // namespace QOR40Lib::DB
