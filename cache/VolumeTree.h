// The folder tree of one volume database: the one owner of every rule about folder records.
// The scanner, change application and the search walk all go through it.
//
// - Nodes: the root folder's node is the first node after the database's root node; every
//   other folder's node is standalone (schema kFolderSchemaId), reached through the node id in
//   its parent's SubfolderEntry. Its one field "d" holds the folder's DirectoryRecord
//   (DirectoryRecord.h: format and size rule).
// - Check: a record read from disk is data. One that is not well formed raises DbException
//   0x30025 "DirectoryRecord damaged at node 0x%x", carrying the database, so that its owner
//   discards the volume's index.
// - Listing (FolderListing): which entries of a folder a record holds, with their flags, KB and
//   times, in the record's order.
// - Order: names ascend by their upper-cased code units (CompareUpper).
// - Tree operations on a cursor connected to the volume database; the caller holds the
//   volume's lock.
#pragma once

#include "DirectoryRecord.h"
#include "PathChain.h"

#include "DbNodeCursor.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Cache::VolumeTree {

// Orders two names by their upper-cased code units (UpperCopy): <0, 0, >0.
int CompareUpper(std::wstring_view a, std::wstring_view b);

// ---- Records ---------------------------------------------------------------------------------

enum class RecordCheck {
    // The header's offsets and the table sizes; the names are checked by their reader as it
    // uses them (the search walk reads millions of records and stops at the first bad one).
    Header,
    // Header, plus exactly one name per table entry in each section.
    Full,
};

// Raises the DbException 0x30025 for the node's record, logged at (module, line).
[[noreturn]] void RaiseDamagedRecord(DB::DbNodeCursor& cursor, DWORD node, WORD module, int line);
// Copies the node's record; an empty node gives an empty text. Fully checked.
void ReadFolderRecord(DB::DbNodeCursor& cursor, DWORD node, std::wstring& text, WORD module);
// The node's record in the mapped view (mapped mode only), checked as asked.
DirectoryRecord MappedFolderRecord(DB::DbNodeCursor& cursor, DWORD node, RecordCheck check, WORD module);
// Replaces the node's record.
void WriteFolderRecord(DB::DbNodeCursor& cursor, DWORD node, std::wstring_view record);
inline void WriteFolderRecord(DB::DbNodeCursor& cursor, DWORD node, const std::vector<wchar_t>& record) {
    WriteFolderRecord(cursor, node, std::wstring_view(record.data(), record.size()));
}
// Appends the root folder's node, with its record, after the root node of a new database.
void InsertRootFolder(DB::DbNodeCursor& cursor, const std::vector<wchar_t>& record);
// A new empty folder node (no record yet); returns its id.
DWORD InsertEmptyFolderNode(DB::DbNodeCursor& cursor);

// ---- Listing ---------------------------------------------------------------------------------

// One folder as its record holds it, listed from the disk. Every rule about which entries a
// record holds and how they are described lives in List and its entry filter: "." and ".."
// are skipped, and so is an entry whose full path would reach 260 characters or whose name
// holds the record's separator (counted in NamesLeftOut, for the caller's one log entry). A
// folder whose name (or an ancestor's) ends in "." or a blank is listed under its name as it is. A
// reparse-point subfolder (a symbolic link or junction) whose identity (volume serial number and
// file index) equals that of a folder on its own path, the listed folder and the volume root
// included, is listed but marked SubfolderLoops: its owner records it and never enters it, so
// folder links that loop cannot make a walk endless. Only reparse-point subfolders pay for the
// identity check. Reusable from folder to folder (its buffers are kept).
class FolderListing {
public:
    // Lists the folder, sorted into the record's order; false when the listing could not
    // start (the folder is then empty).
    bool List(const std::wstring& folder);
    // Cuts the listing to what one record of at most maxBytes holds (FitRecordPrefix); returns
    // whether anything was left out.
    bool FitRecord(DWORD maxBytes);

    // The folder's path with its trailing backslash.
    const std::wstring& Prefix() const { return prefix_; }
    size_t SubfolderCount() const { return folders_.size(); }
    size_t FileCount() const { return files_.size(); }
    // Entries listed before FitRecord cut anything.
    size_t ListedCount() const { return listed_; }
    // Entries left out because the record cannot hold their names.
    size_t NamesLeftOut() const { return namesLeftOut_; }
    std::wstring_view SubfolderName(size_t i) const { return Name(folders_[i].name); }
    BYTE SubfolderHiddenOrSystem(size_t i) const { return folders_[i].hiddenOrSystem; }
    // The subfolder is a link to a folder on its own path: recorded, never entered.
    bool SubfolderLoops(size_t i) const { return folders_[i].loops; }
    std::wstring_view FileName(size_t i) const { return Name(files_[i].name); }
    const FileEntry& File(size_t i) const { return files_[i].entry; }

    // Writes the record of the listing; subfolders[i] is the entry of the i-th subfolder.
    void WriteRecord(const std::vector<SubfolderEntry>& subfolders, std::vector<wchar_t>& record);

private:
    struct PooledName {
        size_t offset;
        DWORD length;
    };
    struct ListedFolder {
        PooledName name;
        BYTE hiddenOrSystem;
        bool loops;
    };
    struct FolderIdentity {
        DWORD volume;
        ULONGLONG index;
        bool operator==(const FolderIdentity&) const = default;
    };
    struct ListedFile {
        PooledName name;
        FileEntry entry;
    };

    std::wstring_view Name(const PooledName& n) const { return std::wstring_view(pool_.data() + n.offset, n.length); }
    PooledName Pool(const wchar_t* name, size_t length);
    bool LeadsToOwnPath(const wchar_t* name, size_t length);
    template <class Item>
    void SortByUpperCase(std::vector<Item>& items) const;

    std::wstring prefix_;
    std::vector<wchar_t> pool_;
    std::vector<ListedFolder> folders_;
    std::vector<ListedFile> files_;
    size_t listed_ = 0;
    size_t namesLeftOut_ = 0;
    // The identities of the listed folder and every folder above it, read at the first
    // reparse-point subfolder of a listing (pathIdentitiesRead_).
    std::vector<FolderIdentity> pathIdentities_;
    bool pathIdentitiesRead_ = false;
    std::vector<RecordName> folderNames_;
    std::vector<RecordName> fileNames_;
    std::vector<FileEntry> fileEntries_;
};

// Whether path names a folder on the disk, read as the listing reads it (a name ending in "."
// or a blank included).
bool IsFolderOnDisk(const std::wstring& path);
// The last-write time of the folder at path, read by one attribute query (no listing); false
// when it is not a folder on the disk or cannot be read.
bool ReadFolderTime(const std::wstring& path, FILETIME& lastWrite);

// ---- Tree operations -------------------------------------------------------------------------

// Finds the nodes of a full path in upper case ("C:\WINDOWS\SYSTEM32"). False when a folder of
// the path is missing or its parent's node is empty.
bool ResolvePath(const std::wstring& upperPath, DB::DbNodeCursor& cursor, PathChain& chain);
// Writes every folder size below the root folder (onlyUnknown: only sizes that are -1 and the
// ones below them), in writable mapped mode. Raises DbException 0x30024 for a cursor without
// write access.
void ComputeFolderSizes(DB::DbNodeCursor& cursor, bool onlyUnknown);
// entry: a SubfolderEntry in a record mapped writable. Sets its size to the sum below it;
// returns whether it or any size below changed.
bool RecomputeFolderSize(DB::DbNodeCursor& cursor, BYTE* entry, bool onlyUnknown);
// Recomputes the sizes on the chain's path from its last folder upwards, stopping at the first
// level that did not change. wholeSubtree: sizes anywhere below the last folder may be stale
// (a listing of its whole subtree changed them), so all of them are recomputed first.
void PropagateFolderSizes(DB::DbNodeCursor& cursor, const PathChain& chain, bool wholeSubtree = false);
// Deletes the node and every folder node below it. The parent's record is not touched.
void DeleteFolderNodes(DB::DbNodeCursor& cursor, DWORD node);
// Calls visit with the full path of every folder that has a record ("C:\", "C:\a", ...), each
// folder before the folders below it. The database is only read.
void ForEachFolderPath(DB::DbNodeCursor& cursor, const std::wstring& root,
                       const std::function<void(const std::wstring&)>& visit);

}  // namespace QOR40Lib::Cache::VolumeTree
