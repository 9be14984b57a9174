// Reading paths and maintaining folder sizes in a volume database.
#include "DriveIndexHost.h"

#include "DbException.h"
#include "Exception.h"
#include "UpperCase.h"

#include <cstring>

namespace QOR40Lib::Cache {

using DB::DbException;
using DB::DbNodeCursor;
using System::ObjectPtr;

namespace {

// Index of the schema field holding a folder's "d" text; every read in this file uses it.
constexpr int kFolderField = 0;

// Raises DbIntegrityCheckFailed naming the node in hex; callers pass their own line so the report
// shows which check failed. Never returns.
[[noreturn]] void RaiseDamaged(DbNodeCursor& cursor, DWORD node, int line) {
    System::Raise(new DbException(DB::DbIntegrityCheckFailed,
                                  System::Format(L"DirectoryRecord damaged at node 0x%x", node), cursor.Database()),
                  System::ModuleCacheMain, line);
}

// The current node's "d", copied.
void ReadRecordText(DbNodeCursor& cursor, std::wstring& text) {
    DB::DbSchema* schema = cursor.Read();
    cursor.ReadString(*schema->GetField(kFolderField), text);
    // The record length is in bytes, two per wchar_t: 10 characters give 20. A malformed record
    // raises before any caller parses it.
    const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    if (!record.IsWellFormed()) RaiseDamaged(cursor, cursor.Position(), __LINE__);
}

// The node's "d" in the mapped view (mapped mode only).
DirectoryRecord MappedRecord(DbNodeCursor& cursor, DWORD node, BYTE*& base) {
    cursor.Seek(node);
    wchar_t* text = nullptr;
    DWORD length = 0;
    cursor.ReadStringInPlace(kFolderField, text, length);
    // base is the first byte of the record inside the mapped view; callers add FileNamesEnd and
    // entry offsets to it and, under WritableMapping, write sizes straight into the database.
    base = reinterpret_cast<BYTE*>(text);
    const DirectoryRecord record(text, length * 2);
    if (!record.IsWellFormed()) RaiseDamaged(cursor, node, __LINE__);
    return record;
}

// A subfolder entry holds its node id in bytes 0 to 3 and its signed size in KB in bytes 6 to 9;
// memcpy is used because entries need not be aligned.
LONG ReadSize(const BYTE* entry) {
    LONG v;
    std::memcpy(&v, entry + 6, 4);
    return v;
}

void WriteSize(BYTE* entry, LONG v) { std::memcpy(entry + 6, &v, 4); }

DWORD EntryNode(const BYTE* entry) {
    DWORD v;
    std::memcpy(&v, entry, 4);
    return v;
}

// Writable mapped mode for in-place edits, left again at the end of the scope.
class WritableMapping {
public:
    // A cursor without read-write access raises DbNoWriteAccess before the mapping is switched.
    explicit WritableMapping(DbNodeCursor& cursor) : database_(cursor.Database()) {
        if (cursor.Access() != DB::DbAccessReadWrite) {
            System::Raise(new DbException(DB::DbNoWriteAccess, L"拒绝访问。指针没有写入权限", database_),
                          System::ModuleNone, __LINE__);
        }
        database_->SetMapped(true, true);
    }
    WritableMapping(const WritableMapping&) = delete;
    WritableMapping& operator=(const WritableMapping&) = delete;
    // Mapping is switched off even when the scope ends by an exception; an error raised here is
    // swallowed so the destructor never throws.
    ~WritableMapping() {
        try {
            database_->SetMapped(false, false);
        } catch (const System::RootExceptionPtr&) {
        }
    }

private:
    DB::QORDb2* database_;
};

enum class SumMode { Update, SumOnly };

// The KB of every file in the folder and below it (stored folder sizes are not used). In
// Update mode the sizes of the subfolder entries are rewritten: all of them, or with
// onlyUnknown those that are -1 (and, below those, again by the same rule).
DWORD SumBelow(DbNodeCursor& cursor, DWORD node, SumMode mode, bool onlyUnknown, bool& changed, int depth) {
    if (depth > PathChain::kMaxDepth) RaiseDamaged(cursor, node, __LINE__);
    BYTE* base = nullptr;
    const DirectoryRecord record = MappedRecord(cursor, node, base);
    DWORD total = 0;
    for (int i = 0, n = record.FileCount(); i < n; ++i) total += record.File(i).sizeKb;
    for (int i = 0, n = record.SubfolderCount(); i < n; ++i) {
        BYTE* entry = base + record.FileNamesEnd() + kSubfolderEntrySize * i;
        const LONG stored = ReadSize(entry);
        // An entry is rewritten only in Update mode and, with onlyUnknown, only when it holds
        // kFolderSizeUnknown; below an entry left alone the walk only sums, so deeper sizes stay
        // untouched.
        const bool update = mode == SumMode::Update && (!onlyUnknown || stored == kFolderSizeUnknown);
        const DWORD sum = SumBelow(cursor, EntryNode(entry), update ? SumMode::Update : SumMode::SumOnly,
                                   onlyUnknown, changed, depth + 1);
        if (update && static_cast<LONG>(sum) != stored) {
            WriteSize(entry, static_cast<LONG>(sum));
            changed = true;
        }
        total += sum;
    }
    return total;
}

// Sums the folder of one entry, then stores the total in that entry whenever it differs, whatever
// onlyUnknown says; returns whether anything here or below was written. depth is the entry's
// level, so the depth limit counts the folders above.
bool Recompute(DbNodeCursor& cursor, BYTE* entry, bool onlyUnknown, int depth) {
    bool changed = false;
    const LONG total = static_cast<LONG>(SumBelow(cursor, EntryNode(entry), SumMode::Update, onlyUnknown, changed, depth));
    if (total != ReadSize(entry)) {
        WriteSize(entry, total);
        changed = true;
    }
    return changed;
}

// Deletes a folder node and every node below it, children first. The text is copied rather than
// mapped because nodes are deleted while it is in use.
void DeleteBelow(DbNodeCursor& cursor, DWORD node, int depth) {
    if (depth > PathChain::kMaxDepth) RaiseDamaged(cursor, node, __LINE__);
    cursor.Seek(node);
    std::wstring text;
    ReadRecordText(cursor, text);
    const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    for (int i = 0, n = record.SubfolderCount(); i < n; ++i) DeleteBelow(cursor, record.Subfolder(i).node, depth + 1);
    // The recursion moved the cursor, so it is moved back before the delete.
    cursor.Seek(node);
    cursor.DeleteNode();
}

}  // namespace

bool DriveIndexHost::ResolvePath(const std::wstring& upperPath, DbNodeCursor& cursor, PathChain& chain) {
    chain.depth = 0;
    chain.hasRecord = 0;
    chain.recordText.clear();
    // The first node after MoveFirst is the root folder, as in ComputeFolderSizes.
    cursor.MoveFirst();
    if (!cursor.MoveNext()) return false;
    chain.nodes[0] = cursor.Position();

    int depth = 1;
    std::wstring text;
    // The first three characters, a root such as C:\, belong to the root folder itself.
    size_t start = 3;
    while (start < upperPath.size()) {
        size_t end = upperPath.find(L'\\', start);
        if (end == std::wstring::npos) end = upperPath.size();
        const size_t length = end - start;
        // Empty components, from doubled or trailing backslashes, are skipped.
        if (length != 0) {
            if (depth >= PathChain::kMaxDepth) return false;
            ReadRecordText(cursor, text);
            const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
            if (record.IsEmpty()) return false;
            const wchar_t* component = upperPath.data() + start;
            DWORD found = 0;
            for (SubfolderNameIterator it(record); !it.AtEnd() && found == 0; it.Next()) {
                if (static_cast<size_t>(it.Length()) != length) continue;
                int i = 0;
                while (i < it.Length() && System::UpperCaseTable::Map(it.CodeUnit(i)) == component[i]) ++i;
                if (i == it.Length()) found = record.Subfolder(it.Index()).node;
            }
            if (found == 0) return false;
            // Example: C:\A\B finds A in the root record and stores it at nodes[1], then B at
            // nodes[2], ending with depth 3.
            chain.nodes[depth++] = found;
            cursor.Seek(found);
        }
        start = end + 1;
    }
    // The cursor now rests on the last folder, whose "d" stays in the chain for the caller.
    ReadRecordText(cursor, chain.recordText);
    chain.hasRecord = chain.recordText.empty() ? 0 : 1;
    chain.depth = static_cast<BYTE>(depth);
    return true;
}

// Recomputes each subfolder entry of the root; the root has no entry of its own.
void DriveIndexHost::ComputeFolderSizes(DbNodeCursor& cursor, bool onlyUnknown) {
    WritableMapping mapping(cursor);
    cursor.MoveFirst();
    if (!cursor.MoveNext()) return;
    BYTE* base = nullptr;
    const DirectoryRecord root = MappedRecord(cursor, cursor.Position(), base);
    for (int i = 0, n = root.SubfolderCount(); i < n; ++i) {
        Recompute(cursor, base + root.FileNamesEnd() + kSubfolderEntrySize * i, onlyUnknown, 1);
    }
}

bool DriveIndexHost::RecomputeFolderSize(DbNodeCursor& cursor, BYTE* entry, bool onlyUnknown) {
    return Recompute(cursor, entry, onlyUnknown, 1);
}

// Walks from the last folder up: at each level the child's entry is found in its parent's record
// and recomputed, filling unknown sizes below. Stops at the first level where nothing changed, as
// the sizes above still hold. Example: root, A, B (depth 3) fixes B's entry in A, then A's in the
// root. A chain of only the root recomputes the whole volume.
void DriveIndexHost::PropagateFolderSizes(DbNodeCursor& cursor, const PathChain& chain) {
    if (chain.depth <= 1) {
        ComputeFolderSizes(cursor, true);
        return;
    }
    WritableMapping mapping(cursor);
    for (int level = chain.depth; level >= 2; --level) {
        BYTE* base = nullptr;
        const DirectoryRecord parent = MappedRecord(cursor, chain.nodes[level - 2], base);
        BYTE* entry = nullptr;
        for (int i = 0, n = parent.SubfolderCount(); i < n && !entry; ++i) {
            if (parent.Subfolder(i).node == chain.nodes[level - 1]) {
                entry = base + parent.FileNamesEnd() + kSubfolderEntrySize * i;
            }
        }
        if (!entry || !Recompute(cursor, entry, true, level)) break;
    }
}

void DriveIndexHost::DeleteFolderNodes(IndexedVolume& volume, DWORD node) {
    // A read-write cursor of its own, connected to the volume's database and disconnected after
    // the deletion.
    ObjectPtr<DbNodeCursor> cursor = new DbNodeCursor(DB::DbAccessReadWrite);
    cursor->Connect(volume.database.Get());
    DeleteBelow(*cursor, node, 1);
    cursor->Disconnect();
}

}  // namespace QOR40Lib::Cache
