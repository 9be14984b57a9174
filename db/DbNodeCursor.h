// Node cursors: the only way to read and change the nodes of a database.
//
// Node (a block from db_alloc of max(record size + 13, 17) bytes):
//    0   4   next: offset of the next node of the list, 0 at the end
//    4   4   previous: offset of the previous node, 0 at the head
//    8   1   schema id of the record; 0 for a node without record (the root node 0xF914)
//    9   4   capacity: bytes for the record in this node; 0xFFFFFFFE: the record is elsewhere
//   13   C   the record inline, or (capacity -2) the 4-byte offset P of the record, which is
//            preceded by its own 4-byte capacity at P - 4 in a block of capacity + 4 bytes
//
// Record: the fields of its schema in order. Fixed layout: every field at its fixed offset.
// Otherwise fixed fields take their width and String / UTF8String fields 4 + byte count.
//
// Nodes form doubly linked lists starting at the root node; PTD fields point to the heads of
// other lists (standalone nodes), so the lists form a tree. A node's offset never changes.
//
// States: not connected (0) -> ready (1) [Connect] -> editing (2) [BeginInsert, BeginUpdate]
//         -> ready [Commit]; any -> not connected [Disconnect].
//
// All raises are DbExceptions with module 9 that carry the cursor's database. Node offsets and
// record extents read from the file are checked against the used file before use; damage
// raises 0x30025 ("DbNodeCursor: damaged node at 0x%x"), and a list that runs longer than the
// file can hold nodes (a cycle) raises the same.
//
// Thread safety: a cursor belongs to one thread; several cursors on one database are used one
// at a time under the owner's lock. A pointer from ReadStringInPlace stays valid while the
// database stays mapped and does not grow; any write leaves a read-only mapping, so such a
// pointer must not outlive the reader's hold of the owner's lock.
#pragma once

#include "DbSchema.h"
#include "QORDb2.h"

#include <functional>
#include <string>
#include <vector>

namespace QOR40Lib::DB {

enum DbAccess : DWORD {
    DbAccessRead = 1,
    DbAccessReadWrite = 2,
};

enum DbCursorState : DWORD {
    DbCursorNotConnected = 0,
    DbCursorReady = 1,
    DbCursorEditing = 2,
};

class DbNodeCursor : public System::Object {
public:
    static constexpr DWORD kHeaderSize = 13;
    static constexpr DWORD kOutOfLine = 0xFFFFFFFE;

    explicit DbNodeCursor(DWORD access);
    ~DbNodeCursor() override;

    // Raises 0x30005 when already connected. Holds the database and stands on the root node.
    void Connect(QORDb2* database);
    void Disconnect();

    // Seek(0xF914).
    bool MoveFirst();
    // Makes the node at offset current; returns whether it has a record. Offset 0 leaves the
    // cursor without a current node and returns false. Raises 0x30007 unless ready.
    bool Seek(DWORD offset);
    // Moves to the header's next node; at the end the cursor stands after the last node (an
    // insert appends there) and false is returned. Raises 0x30008 unless ready.
    bool MoveNext();

    // The schema of the current record (owned by the database). Raises 0x3000a, 0x3001a,
    // 0x30006 or 0x3001f.
    DbSchema* Read();
    // A Fixed-len String, String or UTF8String field of the current record (else 0x30020).
    void ReadString(const DbSchemaField& field, std::wstring& text);
    // Mapped mode only (else 0x30018), Fixed-len String or String only (else 0x30020): a
    // pointer into the view and the length in characters; a String of 0 bytes gives null.
    void ReadStringInPlace(int fieldIndex, wchar_t*& text, DWORD& length);
    // Seek(offset) then ReadStringInPlace(fieldIndex), with the same outcome, state and raises,
    // for walks over a mapped file that visit many nodes: a node whose header, record and
    // String field check out is read straight from the view; anything else takes the two calls.
    void SeekStringInPlace(DWORD offset, int fieldIndex, wchar_t*& text, DWORD& length);
    // Copies byteCount bytes of a field of the current record (after Read) without type check.
    void ReadFieldBytes(const DbSchemaField& field, void* destination, DWORD byteCount);

    // Starts an insert after the current node (link) or of a standalone node. Raises 0x3000c,
    // 0x30014, 0x3001e or 0x30006.
    void BeginInsert(BYTE schemaId, bool link);
    // Starts an update of the current record. Raises 0x3000d, 0x30013, 0x30019 or 0x30006.
    void BeginUpdate();
    // Setters (editing only, else 0x3000b; wrong field type 0x30022; too long 0x30023).
    // length -1: the text runs to its terminator.
    void SetString(const std::wstring& fieldName, const wchar_t* text, int length = -1);
    void SetInt32(const std::wstring& fieldName, LONG value);
    void SetPtd(const std::wstring& fieldName, DWORD offset);
    void SetFileTime(const std::wstring& fieldName, const FILETIME& value);
    // Writes the edit, makes the written node current and flushes. Raises 0x3000e unless
    // editing.
    void Commit();
    // BeginInsert(schemaId, standalone), setFields(*this), Commit. Returns the new node's
    // offset; the cursor is left without a current node.
    DWORD InsertStandalone(BYTE schemaId, const std::function<void(DbNodeCursor&)>& setFields);
    // Unlinks and frees the current node. Raises 0x30012, 0x3001b or 0x30015. Allowed on
    // read-only cursors.
    void DeleteNode();

    DWORD Access() const { return access_; }
    DWORD State() const { return state_; }
    bool IsConnected() const { return state_ != DbCursorNotConnected; }
    QORDb2* Database() const { return database_.Get(); }
    // Offset of the current node; 0 for none.
    DWORD Position() const { return position_; }
    // Offset of the current record's first byte; 0 for none.
    DWORD Data() const { return data_; }
    // The current node's header copy.
    DWORD Next() const { return header_.next; }
    DWORD Previous() const { return header_.previous; }
    BYTE SchemaId() const { return header_.schemaId; }
    // The header's capacity field (0xFFFFFFFE for an out-of-line record).
    DWORD Capacity() const { return header_.capacity; }
    bool IsOutOfLine() const { return outOfLine_ != 0; }

    // "DbNodeCursor[0x%x]".
    std::wstring Text() const override;

private:
    struct Header {
        DWORD next = 0;
        DWORD previous = 0;
        BYTE schemaId = 0;
        DWORD capacity = 0;
    };

    // The bytes a field gets in the record, exactly as written.
    struct PendingValue {
        bool present = false;
        std::vector<BYTE> bytes;
    };

    [[noreturn]] void Fail(DWORD status, const std::wstring& message, int line);
    [[noreturn]] void FailDamaged(DWORD node, int line);

    bool IsNodeOffset(DWORD offset) const;
    void ReadHeader(DWORD offset, Header& header);
    // Makes the node at offset current after checking its header and record extent; with
    // expectedPrevious set, the node's previous must be that node.
    bool SeekNode(DWORD offset, DWORD expectedPrevious);
    void ClearPosition();
    void LoadSchema(BYTE id);
    DWORD RecordDword(DWORD position);
    // Offset of a field within the current record and the bytes it takes there.
    void LocateField(const DbSchemaField& field, DWORD& offset, DWORD& width);
    const DbSchemaField& RecordField(const DbSchemaField& field);
    DbSchemaField* FieldForSet(const std::wstring& fieldName, DbFieldType type, int line);
    std::vector<BYTE>& SetPending(const DbSchemaField& field, size_t size);
    void StartEdit(DbSchema* schema);
    void EndEdit();
    // Size of the record that the edit writes; old is the current record for an update.
    ULONGLONG PendingRecordSize(const std::vector<BYTE>* old);
    void BuildRecord(std::vector<BYTE>& record, ULONGLONG size, const std::vector<BYTE>* old);
    void CommitInsert();
    void CommitUpdate();

    DWORD access_;
    DWORD state_ = DbCursorNotConnected;
    System::ObjectPtr<QORDb2> database_;
    System::Stream* const* stream_ = nullptr;
    DWORD position_ = 0;
    DWORD data_ = 0;
    System::ObjectPtr<DbSchema> schema_;
    BYTE schemaIdLoaded_ = 0;
    BYTE outOfLine_ = 0;
    Header header_;
    BYTE inserting_ = 0;
    BYTE link_ = 1;
    System::ObjectPtr<DbSchema> editSchema_;
    BYTE editSchemaId_ = 0;
    std::vector<PendingValue> pending_;
    // Bytes of the current record (its capacity).
    DWORD capacity_ = 0;
    // MoveNext steps since the last Seek: more than the file can hold nodes means a cycle.
    DWORD movesSinceSeek_ = 0;
};

// Reads byteCount bytes of a field of the cursor's current record when the field's type is
// the expected one; otherwise raises DbException 0x30020 "类型不匹配。期望类型 %s" (module 0).
void ReadFixed(const DbSchemaField& field, DbFieldType expected, DbNodeCursor& cursor,
               void* destination, DWORD byteCount);

}  // namespace QOR40Lib::DB
