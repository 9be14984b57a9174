// One interface over an item wherever it comes from: a row of a ResultSet, a favourites record,
// a search-monitor entry, or an item with its own copies of name and folder (built from
// file-system find data or from texts).
//
// An item's identity is its (name, folder) pair, compared without regard to case in the user's
// locale. The full path is the folder, a backslash unless the folder is empty or already ends
// in one, then the name; an item of kinds 2 to 4 with an empty name (a drive root) is its
// folder alone.
//
// A reference of kinds 1 to 3 borrows its source: the set, record or entry must outlive it and
// stay in place. OwnedCopy turns any kind into kind 4. Not thread-safe: the full path and the
// upper-cased name are computed on first use and cached.
#pragma once

#include "Rank.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QOR40Lib::Search {
class ResultSet;
struct ResultItem;
}  // namespace QOR40Lib::Search

namespace QOR40Lib::UserData {

struct FavouriteRecord;
struct MonitorEntry;

enum ItemRefKind : uint8_t {
    RefResultRow = 1,
    RefFavourite = 2,
    RefMonitorEntry = 3,
    RefOwned = 4,
};

// The friendly names of known shell folders, as the location texts show them. The results
// list owns the real table; tests pass their own.
class ShellFolderNames {
public:
    virtual ~ShellFolderNames() = default;
    // The display name of path when it is exactly one of the known folders.
    virtual bool FriendlyName(std::wstring_view path, std::wstring& name) const = 0;
};

// Kilobytes as the lists count them: bytes >> 10 from 1024 bytes on, 1 for 1 to 1023 bytes,
// 0 for an empty file.
uint32_t SizeInKB(ULONGLONG bytes);

class ItemRef {
public:
    // Kind 1: row `row` of set.
    ItemRef(const Search::ResultSet& set, size_t row);
    // Kind 2 and kind 3.
    explicit ItemRef(const FavouriteRecord& record);
    explicit ItemRef(const MonitorEntry& entry);
    // Kind 4 from find data of an item in folder: the size in KB, the last-write time as
    // modified and the creation time as created (seconds since 1970 UTC), a folder when the
    // directory attribute is set.
    ItemRef(const WIN32_FIND_DATAW& data, std::wstring_view folder);
    // Kind 4 from its fields.
    ItemRef(std::wstring_view name, std::wstring_view folder, uint32_t sizeKB, uint32_t modified, uint32_t created,
            Search::ItemKind kind);

    ItemRefKind RefKind() const { return refKind_; }

    std::wstring_view Name() const;
    std::wstring_view Folder() const;
    const std::wstring& FullPath() const;
    size_t NameLength() const;
    // The name mapped through the upper-case table (which must have been built).
    const std::wstring& UpperName() const;
    uint32_t SizeKB() const { return sizeKB_; }
    uint32_t Modified() const { return modified_; }
    uint32_t Created() const { return created_; }
    Search::ItemKind Kind() const { return kind_; }
    bool IsFolder() const { return kind_ == Search::ItemFolder; }

    // The friendly name of the full path when it is a known shell folder; else the name; else
    // (an empty name, such as a drive root) the folder.
    std::wstring DisplayName(const ShellFolderNames* known = nullptr) const;

    // A kind 4 reference with its own copies of name and folder.
    ItemRef OwnedCopy() const;

    // GetDriveTypeW of the root made from the first letter of the folder.
    bool IsRemovableOrCdRom() const;
    bool IsRemote() const;

private:
    UINT DriveType() const;

    ItemRefKind refKind_;
    const Search::ResultSet* set_ = nullptr;
    size_t row_ = 0;
    const wchar_t* name_ = nullptr;    // kinds 1 to 3: the source's text
    size_t nameLength_ = 0;
    const wchar_t* folder_ = nullptr;
    size_t folderLength_ = 0;
    std::wstring owned_;               // kind 4: name, a zero, then the folder
    uint32_t sizeKB_ = 0;
    uint32_t modified_ = 0;
    uint32_t created_ = 0;
    Search::ItemKind kind_ = Search::ItemFile;
    mutable std::wstring fullPath_;
    mutable std::wstring upperName_;
    mutable bool haveFullPath_ = false;
    mutable bool haveUpperName_ = false;
};

}  // namespace QOR40Lib::UserData
