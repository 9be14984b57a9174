#include "BlockedFolders.h"

#include "RegistryKey.h"

#include "Checksum.h"
#include "Exception.h"
#include "File.h"
#include "MMF.h"
#include "PathUtil.h"
#include "TimeConv.h"
#include "UpperCase.h"

#include <algorithm>
#include <cstring>

namespace QOR40Lib::UserData {

using System::ScopedLock;
using System::EqualNoCase;

namespace {

constexpr DWORD kVersion = 5;
constexpr size_t kHeaderSize = 36;
constexpr size_t kChecksumStart = 8;
constexpr size_t kMaxPathLength = 0xFFFF;
constexpr wchar_t kKazaaKey[] = L"Software\\Kazaa\\LocalContent";

DWORD Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<DWORD>(System::FileTimeToSeconds(ft));
}

// Little-endian reads over a byte range; any read past the end makes the reader fail for good.
class ByteReader {
public:
    ByteReader(const BYTE* data, size_t size, size_t position) : data_(data), size_(size), position_(position) {}

    bool Ok() const { return ok_; }

    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }

    std::wstring Chars(size_t count) {
        if (!ok_ || count > (size_ - position_) / 2) {
            ok_ = false;
            return {};
        }
        std::wstring s(count, L'\0');
        std::memcpy(s.data(), data_ + position_, count * 2);
        position_ += count * 2;
        return s;
    }

private:
    uint64_t Take(size_t n) {
        if (!ok_ || size_ - position_ < n) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
        position_ += n;
        return v;
    }

    const BYTE* data_;
    size_t size_;
    size_t position_;
    bool ok_ = true;
};

void PutU32(std::vector<BYTE>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutU16(std::vector<BYTE>& out, uint16_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

}  // namespace

size_t BlockedFolders::RegionIndex(BlockRegion region) {
    if (region < BlockMusic || region > BlockFavourites)
        QOR_RAISE(System::ModuleNone, new System::Exception(L"BlockedFolders: invalid region.", 0));
    return static_cast<size_t>(region) - 1;
}

void BlockedFolders::ClearRegions() {
    for (Region& r : regions_) r.clear();
}

void BlockedFolders::Block(std::wstring_view path, BlockRegion region, bool includeSubfolders) {
    if (path.size() > kMaxPathLength)
        QOR_RAISE(System::ModuleNone, new System::Exception(L"BlockedFolders: path too long.", 0));
    ScopedLock lock(lock_);
    Region& list = regions_[RegionIndex(region)];
    for (Entry& e : list) {
        if (EqualNoCase(e.path, path)) {
            e.thisFolderOnly = !includeSubfolders;
            return;
        }
    }
    list.push_back(Entry{std::wstring(path), !includeSubfolders, Now()});
}

void BlockedFolders::Unblock(std::wstring_view path, BlockRegion region) {
    ScopedLock lock(lock_);
    auto removeFrom = [&](Region& list) {
        std::erase_if(list, [&](const Entry& e) { return EqualNoCase(e.path, path); });
    };
    if (region == BlockAllRegions) {
        for (Region& r : regions_) removeFrom(r);
    } else {
        removeFrom(regions_[RegionIndex(region)]);
    }
}

void BlockedFolders::UnblockAll() {
    ScopedLock lock(lock_);
    ClearRegions();
}

std::vector<BlockedFolders::SnapshotEntry> BlockedFolders::Snapshot(BlockRegion region) {
    if (region != BlockAllRegions) RegionIndex(region);
    ScopedLock lock(lock_);
    std::vector<SnapshotEntry> result;
    for (int r = BlockMusic; r <= BlockFavourites; ++r) {
        if (region != BlockAllRegions && region != r) continue;
        for (const Entry& e : regions_[static_cast<size_t>(r) - 1])
            result.push_back(SnapshotEntry{e.path, static_cast<BlockRegion>(r), e.added, !e.thisFolderOnly});
    }
    return result;
}

bool BlockedFolders::IsBlocked(std::wstring_view path, BlockRegion region, bool pathIsFolder) const {
    const Region& list = regions_[RegionIndex(region)];
    if (list.empty()) return false;
    std::wstring_view s = path;
    if (!pathIsFolder && !System::PathUtil::IsDriveRoot(path))
        s = path.substr(0, static_cast<size_t>(System::PathUtil::FolderLength(path)));
    for (const Entry& e : list) {
        // A blocked drive root ("C:\") covers everything on the drive: the prefix rule of
        // IsSameOrBelow accepts a folder that itself ends with the backslash.
        if (!System::PathUtil::IsSameOrBelow(s, e.path)) continue;
        if (s.size() != e.path.size() && e.thisFolderOnly) continue;
        const auto download = std::find_if(downloadFolders_.begin(), downloadFolders_.end(),
                                           [&](const std::wstring& d) { return System::PathUtil::IsSameOrBelow(s, d); });
        if (download == downloadFolders_.end() || s.size() != download->size()) return true;
        // Files directly in the download folder stay visible unless that folder itself is listed.
        const bool downloadListed =
            std::any_of(list.begin(), list.end(), [&](const Entry& other) { return other.path == *download; });
        if (downloadListed) return true;
    }
    return false;
}

void BlockedFolders::LoadDownloadFolders() { LoadDownloadFolders(HKEY_CURRENT_USER); }

void BlockedFolders::LoadDownloadFolders(HKEY root) {
    std::wstring folder;
    RegistryKey key;
    DWORD type = 0;
    DWORD bytes = 0;
    if (key.OpenForReading(root, kKazaaKey) == ERROR_SUCCESS &&
        RegQueryValueExW(key.Get(), L"DownloadDir", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && bytes > 3) {
        std::wstring value(bytes / 2 + 1, L'\0');
        DWORD got = bytes;
        if (RegQueryValueExW(key.Get(), L"DownloadDir", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            // The stored string need not end with a zero; it ends at the first one or at its size.
            value.resize(std::min<size_t>(got / 2, value.size()));
            value.resize(wcsnlen(value.c_str(), value.size()));
            folder = value;
        }
    }
    if (!folder.empty()) System::PathUtil::ToLongPath(folder);
    ScopedLock lock(lock_);
    downloadFolders_.clear();
    if (!folder.empty()) downloadFolders_.push_back(folder);
}

std::vector<std::wstring> BlockedFolders::DownloadFolders() {
    ScopedLock lock(lock_);
    return downloadFolders_;
}

bool BlockedFolders::Parse(const BYTE* data, size_t size) {
    if (size < kHeaderSize) return false;
    ByteReader header(data, size, 0);
    const uint32_t version = header.U32();
    const uint32_t checksum = header.U32();
    if (version < 1 || version > kVersion) return false;
    if (version == kVersion && DB::Checksum(data + kChecksumStart, size - kChecksumStart) != checksum) return false;

    const DWORD now = Now();
    const int regionCount = version < 4 ? 8 : kBlockRegionCount;
    ByteReader in(data, size, kHeaderSize);
    for (int r = 0; r < regionCount; ++r) {
        const uint32_t count = in.U32();
        for (uint32_t i = 0; i < count && in.Ok(); ++i) {
            Entry e;
            size_t length = 0;
            if (version == 1) {
                length = in.U32();
                e.added = now;
            } else {
                length = in.U16();
                e.thisFolderOnly = in.U8() != 0;
                e.added = version == 2 ? now : in.U32();
            }
            e.path = in.Chars(length);
            if (in.Ok()) regions_[static_cast<size_t>(r)].push_back(std::move(e));
        }
        if (!in.Ok()) return false;
    }
    return true;
}

bool BlockedFolders::Load(const std::wstring& path) {
    ScopedLock lock(lock_);
    filePath_ = path;
    ClearRegions();
    bool ok = false;
    try {
        System::File file;
        file.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        const LONGLONG length = file.GetLength();
        if (length == 0) return true;
        if (length > 0x7FFFFFFF) return false;
        System::MMF view;
        view.Create(file.Handle(), false, false);
        view.MapView(false);
        // The view starts on a page boundary, so the checksum starts 4-byte aligned as it must.
        ok = Parse(view.View(), view.Size());
    } catch (const System::RootExceptionPtr&) {
        ok = false;
    }
    if (!ok) ClearRegions();
    return ok;
}

void BlockedFolders::Save() {
    ScopedLock lock(lock_);
    if (filePath_.empty())
        QOR_RAISE(System::ModuleNone, new System::Exception(L"BlockedFolders.Save: no file was loaded.", 0));
    std::vector<BYTE> image(kHeaderSize, 0);
    for (const Region& list : regions_) {
        PutU32(image, static_cast<uint32_t>(list.size()));
        for (const Entry& e : list) {
            PutU16(image, static_cast<uint16_t>(e.path.size()));
            image.push_back(e.thisFolderOnly ? 1 : 0);
            PutU32(image, e.added);
            const BYTE* chars = reinterpret_cast<const BYTE*>(e.path.data());
            image.insert(image.end(), chars, chars + e.path.size() * 2);
        }
    }
    // The vector's storage is suitably aligned for any scalar, so offset 8 is 4-byte aligned.
    const uint32_t checksum = DB::Checksum(image.data() + kChecksumStart, image.size() - kChecksumStart);
    for (int i = 0; i < 4; ++i) {
        image[static_cast<size_t>(i)] = static_cast<BYTE>(kVersion >> (8 * i));
        image[static_cast<size_t>(4 + i)] = static_cast<BYTE>(checksum >> (8 * i));
    }
    System::File file;
    file.Create(filePath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    file.Write(image.data(), static_cast<LONGLONG>(image.size()));
    file.Close();
}

}  // namespace QOR40Lib::UserData
