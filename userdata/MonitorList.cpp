/*
 * Keeps the monitor list as a deque ordered oldest first and turns it into the ml.db byte image
 * and back. Add, MarkRemoved, RenameFolder and PurgeBlocked change entries in place. MarkRemoved
 * and PurgeBlocked only set kind to 0, and Compact then erases those entries in one pass. Load
 * remembers the path and fills the list through Parse, which drops blocked entries. Save writes
 * FileImage back to that path, so Load has to come before Save. Blocked checks go through the
 * shared BlockedFolders under its own lock.
 */
#include "MonitorList.h"

#include "Checksum.h"
#include "Exception.h"
#include "PathUtil.h"

namespace QOR40Lib::UserData {

namespace {

// A 12-byte header of version, checksum and count, padded with zeros up to where the entries
// start.
constexpr size_t kHeaderSize = 44;
constexpr size_t kChecksumOffset = 4;
// The checksum covers everything from the count field to the end, so it does not include itself or
// the version.
constexpr size_t kChecksumStart = 8;
constexpr size_t kCountOffset = 8;
// The fixed part of an entry: two 4-byte string lengths, three u32 fields and one u8. This is the
// least that an entry can take, even with empty strings.
constexpr size_t kMinEntryBytes = 21;
constexpr uint32_t kOldestVersion = 1;

}  // namespace

MonitorList::MonitorList(BlockedFolders& blocked) : blocked_(blocked) {}

// Joins folder and name into the full path so that the blocked test sees the item itself. An entry
// with an empty name is tested on its folder alone.
bool MonitorList::IsBlocked(const MonitorEntry& entry) const {
    std::wstring path = entry.folder;
    if (!entry.name.empty()) {
        System::PathUtil::AppendBackslash(path);
        path.append(entry.name);
    }
    System::ScopedLock lock(blocked_.Lock());
    return blocked_.IsBlocked(path, BlockMonitorList, false);
}

MonitorEntry& MonitorList::Add(const ItemRef& item) {
    const int existing = Find(item.Name(), item.Folder());
    // A case-insensitive match is removed first, so re-adding an item moves it to the newest end
    // instead of duplicating it.
    if (existing >= 0) entries_.erase(entries_.begin() + existing);
    MonitorEntry e;
    e.name.assign(item.Name());
    e.folder.assign(item.Folder());
    e.size = item.SizeKB();
    e.modified = item.Modified();
    e.created = item.Created();
    e.kind = static_cast<uint8_t>(item.Kind());
    entries_.push_back(std::move(e));
    // Only one entry is pushed per call, so popping at most one keeps the size at kMaxEntries.
    if (entries_.size() > kMaxEntries) entries_.pop_front();
    return entries_.back();
}

void MonitorList::MarkRemoved(std::wstring_view name, std::wstring_view folder, bool isFolder,
                              std::wstring_view folderPath) {
    for (MonitorEntry& e : entries_) {
        // A name match marks the item itself. For a folder, IsSameOrBelow also marks the entries
        // inside it, and the tests show that a sibling such as C:\Workshop is not matched.
        if (System::PathUtil::EqualNoCase(e.name, name) && System::PathUtil::EqualNoCase(e.folder, folder))
            e.kind = 0;
        else if (isFolder && System::PathUtil::IsSameOrBelow(e.folder, folderPath))
            e.kind = 0;
    }
}

void MonitorList::Compact() {
    std::erase_if(entries_, [](const MonitorEntry& e) { return e.kind == 0; });
}

void MonitorList::RenameFolder(std::wstring_view oldFolder, std::wstring_view newFolder) {
    for (MonitorEntry& e : entries_) System::PathUtil::ReplaceFolderPrefix(e.folder, oldFolder, newFolder);
}

void MonitorList::PurgeBlocked() {
    for (MonitorEntry& e : entries_)
        if (IsBlocked(e)) e.kind = 0;
}

int MonitorList::Find(std::wstring_view name, std::wstring_view folder) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (System::PathUtil::EqualNoCase(entries_[i].name, name) &&
            System::PathUtil::EqualNoCase(entries_[i].folder, folder))
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<BYTE> MonitorList::FileImage() const {
    ByteWriter out(kHeaderSize);
    for (const MonitorEntry& e : entries_) {
        out.String(e.folder);
        out.String(e.name);
        out.U32(e.size);
        out.U32(e.modified);
        out.U8(e.kind);
        out.U32(e.created);
    }
    // The header fields are written only after the entries, because ByteWriter started with
    // kHeaderSize reserved bytes. The checksum is sealed last so that it covers the final count.
    out.PutU32At(0, kFileVersion);
    out.PutU32At(kCountOffset, static_cast<uint32_t>(entries_.size()));
    out.SealChecksum(kChecksumOffset, kChecksumStart);
    return std::move(out.Bytes());
}

bool MonitorList::Parse(const BYTE* data, size_t size) {
    ByteReader header(data, size, 0);
    const uint32_t version = header.U32();
    const uint32_t checksum = header.U32();
    uint32_t count = header.U32();
    // The header is checked for a short read and for the full 44-byte size before any field is
    // trusted.
    if (!header.Ok() || size < kHeaderSize) return false;
    if (version < kOldestVersion || version > kFileVersion) return false;
    // Only version 2 carries a checksum. Version 1 files skip the test whatever their bytes 4 to 7
    // hold.
    if (version == kFileVersion && DB::Checksum(data + kChecksumStart, size - kChecksumStart) != checksum) return false;
    if (count > kMaxEntries) count = kMaxEntries;

    ByteReader in(data, size, kHeaderSize);
    // Before any entry is read, the count is checked against the remaining bytes at the 21-byte
    // minimum per entry. This stops a large count from starting a long loop over too little data.
    if (!in.CanHold(count, kMinEntryBytes)) return false;
    std::deque<MonitorEntry> loaded;
    for (uint32_t i = 0; i < count; ++i) {
        MonitorEntry e;
        e.folder = in.String();
        e.name = in.String();
        e.size = in.U32();
        e.modified = in.U32();
        e.kind = in.U8();
        e.created = in.U32();
        if (!in.Ok()) return false;
        if (!IsBlocked(e)) loaded.push_back(std::move(e));
    }
    // Entries go into a local deque and replace the list only once every entry has been read. A
    // failure part way through leaves entries_ unchanged.
    entries_.swap(loaded);
    return true;
}

bool MonitorList::Load(const std::wstring& path) {
    filePath_ = path;
    entries_.clear();
    const bool ok = ParseFile(path, GENERIC_READ, [this](const BYTE* data, size_t size) { return Parse(data, size); });
    // Clears again after a failure, so a false return always leaves the list empty whatever
    // ParseFile did.
    if (!ok) entries_.clear();
    return ok;
}

void MonitorList::Save(const TempStreamOpener& open) {
    if (filePath_.empty())
        QOR_RAISE(System::ModuleNone, new System::Exception(L"MonitorList.Save: no file was loaded.", 0));
    ReplaceFileContents(filePath_, FileImage(), open);
}

}  // namespace QOR40Lib::UserData
