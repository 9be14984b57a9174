/*
 * Keeps a volume's folder tree in a node database, one node per folder, each holding that folder's
 * DirectoryRecord in its single string field. The record holds subfolder names with entries (the
 * child's node at byte 0, a signed KB size at byte 6) and file names with their entries.
 * FolderListing reads one folder from disk, drops what a record cannot hold, marks links onto
 * their own path, sorts by upper case, cuts to a size and writes the record. ResolvePath walks by
 * upper-case name from the root node, which MoveNext reaches after MoveFirst. The size functions
 * rewrite entries in place inside a writable mapping, and every recursion raises a damaged-record
 * error past PathChain::kMaxDepth.
 */
#include "VolumeTree.h"
#include "VolumeSchema.h"

#include "DbException.h"
#include "Exception.h"
#include "Handle.h"
#include "UpperCase.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace QOR40Lib::Cache::VolumeTree {

using DB::DbException;
using DB::DbNodeCursor;

namespace {

// Index of "d", the schema's only field.
constexpr int kFolderField = 0;
// A full path of this many characters or more is never listed.
constexpr size_t kMaxPath = 260;

// memcpy is used because an entry need not be 4-byte aligned within the record; kFolderSizeUnknown
// marks a size that has not been computed.
LONG ReadSize(const BYTE* entry) {
    LONG v;
    std::memcpy(&v, entry + 6, 4);
    return v;
}

void WriteSize(BYTE* entry, LONG v) { std::memcpy(entry + 6, &v, 4); }

// The child's node sits in the entry's first 4 bytes.
DWORD EntryNode(const BYTE* entry) {
    DWORD v;
    std::memcpy(&v, entry, 4);
    return v;
}

// The current node's record, copied and fully checked.
void ReadCurrentRecord(DbNodeCursor& cursor, std::wstring& text, WORD module) {
    // Read gives the schema of the node at the cursor; text gets a copy, which stays valid after
    // the cursor moves.
    DB::DbSchema* schema = cursor.Read();
    cursor.ReadString(*schema->GetField(kFolderField), text);
    // The record length is given in bytes, two per code unit.
    const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    if (!record.IsWellFormed()) RaiseDamagedRecord(cursor, cursor.Position(), module, __LINE__);
}

// Writable mapped mode for in-place edits, left again at the end of the scope.
class WritableMapping {
public:
    // Access is checked before mapping, so a read-only cursor raises and nothing is left mapped.
    explicit WritableMapping(DbNodeCursor& cursor) : database_(cursor.Database()) {
        if (cursor.Access() != DB::DbAccessReadWrite) {
            System::Raise(new DbException(DB::DbNoWriteAccess, L"拒绝访问。指针没有写入权限", database_),
                          System::ModuleNone, __LINE__);
        }
        database_->SetMapped(true, true);
    }
    // Copying is deleted so that only one object turns the mapping off.
    WritableMapping(const WritableMapping&) = delete;
    WritableMapping& operator=(const WritableMapping&) = delete;
    // Errors from leaving mapped mode are swallowed, because a throw here during unwinding from
    // another exception would end the program.
    ~WritableMapping() {
        try {
            database_->SetMapped(false, false);
        } catch (const System::RootExceptionPtr&) {
        }
    }

private:
    // The database must outlive the mapping.
    DB::QORDb2* database_;
};

// The record is fully checked, then its data pointer is made writable, so edits through base
// change the stored record directly. Callers in this file hold a WritableMapping, except
// RecomputeFolderSize, which leaves that to its caller.
DirectoryRecord WritableRecord(DbNodeCursor& cursor, DWORD node, BYTE*& base) {
    const DirectoryRecord record = MappedFolderRecord(cursor, node, RecordCheck::Full, System::ModuleCacheMain);
    base = const_cast<BYTE*>(record.Data());
    return record;
}

// Update rewrites sizes below, while SumOnly only adds them up.
enum class SumMode { Update, SumOnly };

// The KB of every file in the folder and below it (stored folder sizes are not used). In
// Update mode the sizes of the subfolder entries are rewritten: all of them, or with
// onlyUnknown those that are -1 (and, below those, again by the same rule).
DWORD SumBelow(DbNodeCursor& cursor, DWORD node, SumMode mode, bool onlyUnknown, bool& changed, int depth) {
    // Depth beyond kMaxDepth is treated as a damaged tree and raises instead of recursing further.
    if (depth > PathChain::kMaxDepth) RaiseDamagedRecord(cursor, node, System::ModuleCacheMain, __LINE__);
    BYTE* base = nullptr;
    const DirectoryRecord record = WritableRecord(cursor, node, base);
    DWORD total = 0;
    // The folder's own files count first. Stored subfolder sizes are never trusted; each child is
    // summed afresh.
    for (int i = 0, n = record.FileCount(); i < n; ++i) total += record.File(i).sizeKb;
    for (int i = 0, n = record.SubfolderCount(); i < n; ++i) {
        // Entries start at FileNamesEnd, kSubfolderEntrySize bytes apart.
        BYTE* entry = base + record.FileNamesEnd() + kSubfolderEntrySize * i;
        const LONG stored = ReadSize(entry);
        // With onlyUnknown, a child whose stored size is 7 is summed in SumOnly mode and nothing
        // below it is rewritten. A child holding kFolderSizeUnknown is updated, and the same rule
        // applies again below it.
        const bool update = mode == SumMode::Update && (!onlyUnknown || stored == kFolderSizeUnknown);
        const DWORD sum = SumBelow(cursor, EntryNode(entry), update ? SumMode::Update : SumMode::SumOnly,
                                   onlyUnknown, changed, depth + 1);
        // The size is written only when it differs, so changed reports real edits and
        // PropagateFolderSizes can stop climbing.
        if (update && static_cast<LONG>(sum) != stored) {
            WriteSize(entry, static_cast<LONG>(sum));
            changed = true;
        }
        total += sum;
    }
    return total;
}

// Updates everything below the entry's node by the onlyUnknown rule, then always sets the entry
// itself to the new total. Returns true when the entry or anything below it was rewritten.
bool Recompute(DbNodeCursor& cursor, BYTE* entry, bool onlyUnknown, int depth) {
    bool changed = false;
    const LONG total = static_cast<LONG>(SumBelow(cursor, EntryNode(entry), SumMode::Update, onlyUnknown, changed, depth));
    if (total != ReadSize(entry)) {
        WriteSize(entry, total);
        changed = true;
    }
    return changed;
}

// Deletes a node and every node below it, children before the parent.
void DeleteBelow(DbNodeCursor& cursor, DWORD node, int depth) {
    if (depth > PathChain::kMaxDepth) RaiseDamagedRecord(cursor, node, System::ModuleCacheMain, __LINE__);
    std::wstring text;
    // The record is copied, not mapped, because deleting nodes changes the database under it.
    ReadFolderRecord(cursor, node, text, System::ModuleCacheMain);
    const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    for (int i = 0, n = record.SubfolderCount(); i < n; ++i) DeleteBelow(cursor, record.Subfolder(i).node, depth + 1);
    // The recursion has moved the cursor, so it seeks back before deleting this node.
    cursor.Seek(node);
    cursor.DeleteNode();
}

void VisitBelow(DbNodeCursor& cursor, DWORD node, std::wstring& path, int depth,
                const std::function<void(const std::wstring&)>& visit) {
    if (depth > PathChain::kMaxDepth) RaiseDamagedRecord(cursor, node, System::ModuleCacheMain, __LINE__);
    std::wstring text;
    ReadFolderRecord(cursor, node, text, System::ModuleCacheMain);
    // Empty nodes, from folders never listed or links not entered, are neither visited nor walked
    // into.
    if (text.empty()) return;
    visit(path);
    const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    // path is shared down the recursion and cut back to this length after each child, so each call
    // sees its own folder's path.
    const size_t length = path.size();
    for (SubfolderNameIterator it(record); !it.AtEnd(); it.Next()) {
        // No backslash is added after a root path such as "T:\", which already ends in one.
        if (path.back() != L'\\') path += L'\\';
        path += it.NameString();
        VisitBelow(cursor, record.Subfolder(it.Index()).node, path, depth + 1, visit);
        path.resize(length);
    }
}

// A path as Win32 takes it: parsing drops the dots and blanks that end a component, so a path
// with a component ending in "." or a blank is given in the "\\?\" form, which is taken as it
// is. Lengths are counted on the plain path; only the call sees the prefix.
std::wstring AsNamed(const std::wstring& path) {
    // Only drive-letter paths are checked, starting after "X:\". "T:\apache.\a.txt" has a "."
    // before a backslash and becomes "\\?\T:\apache.\a.txt", while "T:\a.b\c" stays as it is.
    const bool driveLetterPath = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    for (size_t i = 3; driveLetterPath && i < path.size(); ++i) {
        const bool componentEnd = i + 1 == path.size() || path[i + 1] == L'\\';
        if (componentEnd && (path[i] == L'.' || path[i] == L' ')) return L"\\\\?\\" + path;
    }
    return path;
}

// The identity of the folder at path (a link is followed to its target); false when the
// folder cannot be opened or read.
template <class Identity>
bool ReadFolderIdentity(const std::wstring& path, Identity& identity) {
    // Asks only for attributes and shares everything, so folders held open elsewhere can still be
    // read. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT the open follows a link to its target.
    System::HandleHolder folder(CreateFileW(AsNamed(path).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.IsValid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder.Get(), &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    // The 64-bit file index, joined from its two halves; together with the volume serial it names
    // one folder, whatever path reached it.
    identity.index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

// Compares the two names code unit by code unit after upper-casing both; the smaller upper-case
// unit wins, and when one name is a prefix of the other, the shorter comes first. For "aB" against
// "a_b", "B" (0x42) is below "_" (0x5F), so the result is -1.
int CompareUpper(std::wstring_view a, std::wstring_view b) {
    const wchar_t* upper = System::UpperCaseTable::Table();
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t ua = upper[static_cast<unsigned short>(a[i])];
        const wchar_t ub = upper[static_cast<unsigned short>(b[i])];
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- Records ---------------------------------------------------------------------------------

void RaiseDamagedRecord(DbNodeCursor& cursor, DWORD node, WORD module, int line) {
    // Raises an integrity-check DbException naming the node in hex; module and line come from the
    // caller, so the report points at the check that failed.
    System::Raise(new DbException(DB::DbIntegrityCheckFailed,
                                  System::Format(L"DirectoryRecord damaged at node 0x%x", node), cursor.Database()),
                  module, line);
}

// Leaves the cursor on node, with text holding a checked copy of its record.
void ReadFolderRecord(DbNodeCursor& cursor, DWORD node, std::wstring& text, WORD module) {
    cursor.Seek(node);
    ReadCurrentRecord(cursor, text, module);
}

// No copy is made: the record points into the stored string, with its length in code units doubled
// to bytes. Full checks the whole record; otherwise only the header is checked.
DirectoryRecord MappedFolderRecord(DbNodeCursor& cursor, DWORD node, RecordCheck check, WORD module) {
    wchar_t* text = nullptr;
    DWORD length = 0;
    cursor.SeekStringInPlace(node, kFolderField, text, length);
    const DirectoryRecord record(text, length * 2);
    if (!(check == RecordCheck::Full ? record.IsWellFormed() : record.HasWellFormedHeader()))
        RaiseDamagedRecord(cursor, node, module, __LINE__);
    return record;
}

// Replaces the node's record in one update, committed before the function returns.
void WriteFolderRecord(DbNodeCursor& cursor, DWORD node, std::wstring_view record) {
    cursor.Seek(node);
    cursor.BeginUpdate();
    cursor.SetString(L"d", record.data(), static_cast<int>(record.size()));
    cursor.Commit();
}

// MoveFirst comes before the insert because the walks in this file find the root with MoveNext
// after MoveFirst.
void InsertRootFolder(DbNodeCursor& cursor, const std::vector<wchar_t>& record) {
    cursor.MoveFirst();
    cursor.BeginInsert(kFolderSchemaId, true);
    cursor.SetString(L"d", record.data(), static_cast<int>(record.size()));
    cursor.Commit();
}

// Inserts a node with no field set, so its record text reads as empty, the state of a folder that
// was not or could not be listed. Returns the new node.
DWORD InsertEmptyFolderNode(DbNodeCursor& cursor) {
    return cursor.InsertStandalone(kFolderSchemaId, [](DbNodeCursor&) {});
}

// ---- Listing ---------------------------------------------------------------------------------

FolderListing::PooledName FolderListing::Pool(const wchar_t* name, size_t length) {
    // Names go back to back into one buffer and are kept as offset and length, not as pointers,
    // because the buffer may move as it grows; no terminator is stored.
    const PooledName pooled{pool_.size(), static_cast<DWORD>(length)};
    pool_.insert(pool_.end(), name, name + length);
    return pooled;
}

// Leaves a listing that is already in upper-case order as it is (NTFS lists so); sorts any
// other stably.
template <class Item>
void FolderListing::SortByUpperCase(std::vector<Item>& items) const {
    // The sort is stable, so names equal in upper case keep the order the listing gave them; the
    // is_sorted check skips sorting a listing that is already in order.
    auto less = [this](const Item& x, const Item& y) { return CompareUpper(Name(x.name), Name(y.name)) < 0; };
    if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// A link whose identity or whose path's identities cannot be read is entered as any folder:
// listing an unreachable target fails on its own and leaves its node empty.
bool FolderListing::LeadsToOwnPath(const wchar_t* name, size_t length) {
    FolderIdentity link;
    // The link's identity is that of its target, because the open follows links.
    if (!ReadFolderIdentity(prefix_ + std::wstring(name, length), link)) return false;
    // The identities of the folder and each ancestor are read once per listed folder and reused
    // for all its links; List resets them.
    if (!pathIdentitiesRead_) {
        pathIdentitiesRead_ = true;
        // prefix_ ends in a backslash; each step up cuts the last component ("T:\a\b\" →
        // "T:\a\b", "T:\a", "T:\").
        std::wstring path = prefix_;
        for (;;) {
            // Searching from size() - 2 skips the trailing backslash; for "T:\" nothing is found,
            // and that path is the root.
            const size_t cut = path.find_last_of(L'\\', path.size() - 2);
            const bool root = cut == std::wstring::npos;
            // Ancestors are opened without the trailing backslash, and only the root with it.
            if (!root) path.resize(path.size() - 1);  // without the trailing backslash
            FolderIdentity identity;
            // An ancestor whose identity cannot be read is left out rather than failing the check.
            if (ReadFolderIdentity(path, identity)) pathIdentities_.push_back(identity);
            if (root) break;
            path.resize(cut + 1);
        }
    }
    // True when the target is this folder or any ancestor, as with a link in T:\a\b that leads to
    // T:\a.
    return std::find(pathIdentities_.begin(), pathIdentities_.end(), link) != pathIdentities_.end();
}

// Lists one folder into the object and returns false when the listing cannot be opened. Every
// per-folder member is reset first, so one object can serve one folder after another.
bool FolderListing::List(const std::wstring& folder) {
    pool_.clear();
    pathIdentities_.clear();
    pathIdentitiesRead_ = false;
    folders_.clear();
    files_.clear();
    listed_ = 0;
    namesLeftOut_ = 0;
    prefix_ = folder;
    // prefix_ always ends in a backslash, so "T:\a" becomes "T:\a\".
    if (prefix_.empty() || prefix_.back() != L'\\') prefix_ += L'\\';
    // For "T:\a\", m is 4, and a child named "x" has a full path of 4 + 1 + 1 = 6 characters.
    const size_t m = prefix_.size() - 1;  // the path's length without its trailing backslash

    WIN32_FIND_DATAW data;
    // The pattern is the folder followed by "*"; FindExInfoBasic skips short names, and
    // FIND_FIRST_EX_LARGE_FETCH asks for larger batches.
    System::FindHandle find(FindFirstFileExW((AsNamed(prefix_) + L'*').c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    // A failed open returns before anything is collected.
    if (!find.IsValid()) return false;
    do {
        // The entry filter: what a record never holds.
        const wchar_t* name = data.cFileName;
        // Skips only "." and ".."; a name such as "..x" is kept.
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        const size_t length = wcslen(name);
        // Too-long names are dropped silently, counted neither in namesLeftOut_ nor in listed_.
        if (m + 1 + length >= kMaxPath) continue;
        // Names the record cannot hold, such as names holding "|", are counted here.
        if (!RecordCanHoldName(std::wstring_view(name, length))) {
            ++namesLeftOut_;
            continue;
        }

        const PooledName pooled = Pool(name, length);
        // Links to folders also carry the directory attribute, so they are listed as folders.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A hidden or system folder is marked 1 in its entry byte.
            const bool hidden = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
            // Only reparse points are checked; LeadsToOwnPath is never called for plain folders.
            const bool loops =
                (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && LeadsToOwnPath(name, length);
            folders_.push_back({pooled, static_cast<BYTE>(hidden ? 1 : 0), loops});
        } else {
            // The size is joined from its two 32-bit halves before SizeInKb, so files of 4 GB and
            // more keep their full size.
            const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            files_.push_back({pooled, FileEntry{SizeInKb(size), FileTimeToRecordTime(data.ftLastWriteTime),
                                                FileTimeToRecordTime(data.ftCreationTime)}});
        }
    } while (FindNextFileW(find.Get(), &data));
    // Closed without raising, because the listing is already complete.
    find.CloseNoThrow();
    // The count before any cut, which FitRecord compares against.
    listed_ = folders_.size() + files_.size();
    // Sorting happens before FitRecord, so the kept prefix is the front in upper-case order.
    SortByUpperCase(folders_);
    SortByUpperCase(files_);
    return true;
}

// Keeps the longest prefix of subfolders, then of files, whose record fits within maxBytes, and
// returns true when anything listed was cut. With 4096 bytes, 10 subfolders and 60 files of the
// tests' sizes keep 10 and 41.
bool FolderListing::FitRecord(DWORD maxBytes) {
    const RecordPrefix kept = FitRecordPrefix(
        folders_.size(), [this](size_t i) { return folders_[i].name.length; }, files_.size(),
        [this](size_t i) { return files_[i].name.length; }, maxBytes);
    folders_.resize(kept.subfolders);
    files_.resize(kept.files);
    return folders_.size() + files_.size() != listed_;
}

// Name views point into the pool, which no longer grows until the next List; they go with the
// entries to WriteDirectoryRecord.
void FolderListing::WriteRecord(const std::vector<SubfolderEntry>& subfolders, std::vector<wchar_t>& record) {
    folderNames_.clear();
    fileNames_.clear();
    fileEntries_.clear();
    for (const ListedFolder& f : folders_) folderNames_.push_back({pool_.data() + f.name.offset, f.name.length});
    for (const ListedFile& f : files_) {
        fileNames_.push_back({pool_.data() + f.name.offset, f.name.length});
        fileEntries_.push_back(f.entry);
    }
    WriteDirectoryRecord(record, folderNames_, subfolders, fileNames_, fileEntries_);
}

// False when the path is missing, cannot be read, or is a file.
bool IsFolderOnDisk(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(AsNamed(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// lastWrite is set only when the path is a folder; otherwise it is left unchanged and false is
// returned.
bool ReadFolderTime(const std::wstring& path, FILETIME& lastWrite) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(AsNamed(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    lastWrite = data.ftLastWriteTime;
    return true;
}

// ---- Tree operations -------------------------------------------------------------------------

bool ResolvePath(const std::wstring& upperPath, DbNodeCursor& cursor, PathChain& chain) {
    // Walks upperPath, which must already be upper case, from the root, reading one record per
    // component. chain is reset first, so on false depth and hasRecord are 0. On true,
    // nodes[0..depth-1] run from the root to the folder, and recordText holds the folder's record.
    chain.depth = 0;
    chain.hasRecord = 0;
    chain.recordText.clear();
    cursor.MoveFirst();
    // With no root node, an empty database resolves nothing.
    if (!cursor.MoveNext()) return false;
    chain.nodes[0] = cursor.Position();

    int depth = 1;
    std::wstring text;
    // Components start after the drive's "X:\".
    size_t start = 3;
    while (start < upperPath.size()) {
        size_t end = upperPath.find(L'\\', start);
        if (end == std::wstring::npos) end = upperPath.size();
        const size_t length = end - start;
        // Empty components, from a doubled or trailing backslash, are skipped.
        if (length != 0) {
            if (depth >= PathChain::kMaxDepth) return false;
            ReadCurrentRecord(cursor, text, System::ModuleCacheMain);
            const DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
            // A folder that was never listed has no names to match, so nothing below it resolves;
            // "T:\LOCKED\INSIDE" fails at LOCKED.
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
            chain.nodes[depth++] = found;
            cursor.Seek(found);
        }
        start = end + 1;
    }
    // "T:\LOCKED" resolves with depth 2 and hasRecord 0, because its record text is empty.
    ReadCurrentRecord(cursor, chain.recordText, System::ModuleCacheMain);
    chain.hasRecord = chain.recordText.empty() ? 0 : 1;
    chain.depth = static_cast<BYTE>(depth);
    return true;
}

void ComputeFolderSizes(DbNodeCursor& cursor, bool onlyUnknown) {
    // Recomputes every subfolder entry of the root, and the entries below them by the onlyUnknown
    // rule, within one writable mapping. The root's own total is stored nowhere, so its files are
    // not summed.
    WritableMapping mapping(cursor);
    cursor.MoveFirst();
    if (!cursor.MoveNext()) return;
    BYTE* base = nullptr;
    const DirectoryRecord root = WritableRecord(cursor, cursor.Position(), base);
    for (int i = 0, n = root.SubfolderCount(); i < n; ++i) {
        Recompute(cursor, base + root.FileNamesEnd() + kSubfolderEntrySize * i, onlyUnknown, 1);
    }
}

// Expects a caller that holds a writable mapping and an entry inside a writable record; depth
// starts at 1, as for the root's children.
bool RecomputeFolderSize(DbNodeCursor& cursor, BYTE* entry, bool onlyUnknown) {
    return Recompute(cursor, entry, onlyUnknown, 1);
}

void PropagateFolderSizes(DbNodeCursor& cursor, const PathChain& chain, bool wholeSubtree) {
    // A chain holding only the root means any folder may have changed, so the whole volume is
    // recomputed.
    if (chain.depth <= 1) {
        ComputeFolderSizes(cursor, !wholeSubtree);
        return;
    }
    WritableMapping mapping(cursor);
    // Climbs from the deepest folder: at each level the folder's entry in its parent, nodes[level
    // - 2], is found by node and recomputed. For root, a, b (depth 3), b's entry in a comes first,
    // then a's entry in the root.
    for (int level = chain.depth; level >= 2; --level) {
        BYTE* base = nullptr;
        const DirectoryRecord parent = WritableRecord(cursor, chain.nodes[level - 2], base);
        BYTE* entry = nullptr;
        for (int i = 0, n = parent.SubfolderCount(); i < n && !entry; ++i) {
            if (parent.Subfolder(i).node == chain.nodes[level - 1]) {
                entry = base + parent.FileNamesEnd() + kSubfolderEntrySize * i;
            }
        }
        // Only the deepest entry is fully recomputed with wholeSubtree; each ancestor updates its
        // own entry and unknown sizes below it.
        const bool onlyUnknown = !wholeSubtree || level != chain.depth;
        // Stops when the entry is missing or nothing changed, because an unchanged size leaves
        // every ancestor's sum as it is.
        if (!entry || !Recompute(cursor, entry, onlyUnknown, level)) break;
    }
}

// Deletes node and every node below it.
void DeleteFolderNodes(DbNodeCursor& cursor, DWORD node) { DeleteBelow(cursor, node, 1); }

void ForEachFolderPath(DbNodeCursor& cursor, const std::wstring& root,
                       const std::function<void(const std::wstring&)>& visit) {
    // visit gets root for the root node, then each listed folder's path, parents before children;
    // the walk stops where a record is empty.
    cursor.MoveFirst();
    if (!cursor.MoveNext()) return;
    std::wstring path = root;
    VisitBelow(cursor, cursor.Position(), path, 1, visit);
}

}  // namespace QOR40Lib::Cache::VolumeTree
