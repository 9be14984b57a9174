/*
 * Builds an ItemRef from a result row, a favourite record, a monitor entry, find data or plain
 * fields. Kinds 1 to 3 keep pointers into their source's text. Kind 4 packs the name, a zero and
 * the folder into one owned string. Name and Folder read from whichever store the kind uses, and
 * FullPath and UpperName build their strings from these on first call.
 */
#include "ItemRef.h"

#include "Favourites.h"
#include "MonitorList.h"
#include "ResultSet.h"
#include "TimeConv.h"
#include "UpperCase.h"

#include <cwchar>

namespace QOR40Lib::UserData {

// Worked values: 2047 bytes gives 1, 2048 gives 2, 1023 gives 1 and 0 gives 0.
uint32_t SizeInKB(ULONGLONG bytes) {
    if (bytes >= 1024) return static_cast<uint32_t>(bytes >> 10);
    return bytes > 0 ? 1 : 0;
}

// row must be a valid row of set. Only the name length is stored in the row, so the folder is
// measured with wcslen. The row's size is taken as already in KB.
ItemRef::ItemRef(const Search::ResultSet& set, size_t row) : refKind_(RefResultRow), set_(&set), row_(row) {
    const Search::ResultItem& item = *set.At(row);
    name_ = item.name;
    nameLength_ = item.nameLength;
    folder_ = item.folder;
    folderLength_ = folder_ ? wcslen(folder_) : 0;
    sizeKB_ = item.size;
    modified_ = item.modified;
    created_ = item.created;
    kind_ = item.kind;
}

// Any kind other than folder becomes file.
ItemRef::ItemRef(const FavouriteRecord& record)
    : refKind_(RefFavourite),
      name_(record.name.c_str()),
      nameLength_(record.name.size()),
      folder_(record.folder.c_str()),
      folderLength_(record.folder.size()),
      sizeKB_(record.size),
      modified_(record.modified),
      created_(record.created),
      kind_(record.kind == Search::ItemFolder ? Search::ItemFolder : Search::ItemFile) {}

ItemRef::ItemRef(const MonitorEntry& entry)
    : refKind_(RefMonitorEntry),
      name_(entry.name.c_str()),
      nameLength_(entry.name.size()),
      folder_(entry.folder.c_str()),
      folderLength_(entry.folder.size()),
      sizeKB_(entry.size),
      modified_(entry.modified),
      created_(entry.created),
      kind_(entry.kind == Search::ItemFolder ? Search::ItemFolder : Search::ItemFile) {}

// Joins the two 32-bit size halves and reads the name within at most MAX_PATH characters. It
// delegates to the field constructor, so the name is copied out of data.
ItemRef::ItemRef(const WIN32_FIND_DATAW& data, std::wstring_view folder)
    : ItemRef(std::wstring_view(data.cFileName, wcsnlen(data.cFileName, MAX_PATH)), folder,
              SizeInKB((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow),
              static_cast<uint32_t>(System::FileTimeToSeconds(data.ftLastWriteTime)),
              static_cast<uint32_t>(System::FileTimeToSeconds(data.ftCreationTime)),
              (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Search::ItemFolder : Search::ItemFile) {}

// Sizes owned_ exactly for the name, its zero and the folder. A copied ItemRef copies owned_ and
// the lengths together, so copies keep working.
ItemRef::ItemRef(std::wstring_view name, std::wstring_view folder, uint32_t sizeKB, uint32_t modified,
                 uint32_t created, Search::ItemKind kind)
    : refKind_(RefOwned),
      nameLength_(name.size()),
      folderLength_(folder.size()),
      sizeKB_(sizeKB),
      modified_(modified),
      created_(created),
      kind_(kind) {
    owned_.reserve(name.size() + 1 + folder.size());
    owned_.append(name);
    owned_.push_back(L'\0');
    owned_.append(folder);
}

std::wstring_view ItemRef::Name() const {
    if (refKind_ == RefOwned) return std::wstring_view(owned_.data(), nameLength_);
    // A null pointer reads as empty text.
    return std::wstring_view(name_ ? name_ : L"", nameLength_);
}

std::wstring_view ItemRef::Folder() const {
    // The folder starts just past the name and its separating zero.
    if (refKind_ == RefOwned) return std::wstring_view(owned_.data() + nameLength_ + 1, folderLength_);
    return std::wstring_view(folder_ ? folder_ : L"", folderLength_);
}

const std::wstring& ItemRef::FullPath() const {
    if (!haveFullPath_) {
        const std::wstring_view name = Name();
        fullPath_.assign(Folder());
        // An empty name adds nothing except for a result row, where a backslash is still added
        // unless the folder already ends in one.
        if (!name.empty() || refKind_ == RefResultRow) {
            if (!fullPath_.empty() && fullPath_.back() != L'\\') fullPath_.push_back(L'\\');
            fullPath_.append(name);
        }
        haveFullPath_ = true;
    }
    return fullPath_;
}

size_t ItemRef::NameLength() const { return nameLength_; }

const std::wstring& ItemRef::UpperName() const {
    if (!haveUpperName_) {
        const std::wstring_view name = Name();
        upperName_.assign(name.size(), L'\0');
        // Fills a buffer of the same length with the upper-case mapping of the name.
        System::UpperCopy(name.data(), upperName_.data(), static_cast<int>(name.size()));
        haveUpperName_ = true;
    }
    return upperName_;
}

std::wstring ItemRef::DisplayName(const ShellFolderNames* known) const {
    std::wstring friendly;
    if (known && known->FriendlyName(FullPath(), friendly)) return friendly;
    if (nameLength_ != 0) return std::wstring(Name());
    return std::wstring(Folder());
}

ItemRef ItemRef::OwnedCopy() const { return ItemRef(Name(), Folder(), sizeKB_, modified_, created_, kind_); }

UINT ItemRef::DriveType() const {
    const std::wstring_view folder = Folder();
    // An empty folder gives DRIVE_UNKNOWN without calling GetDriveTypeW.
    if (folder.empty()) return DRIVE_UNKNOWN;
    const wchar_t root[] = {folder[0], L':', L'\\', L'\0'};
    return GetDriveTypeW(root);
}

bool ItemRef::IsRemovableOrCdRom() const {
    const UINT type = DriveType();
    return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

bool ItemRef::IsRemote() const { return DriveType() == DRIVE_REMOTE; }

}  // namespace QOR40Lib::UserData
