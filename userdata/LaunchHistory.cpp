/*
 * Keeps the launch history as a list in order of addition plus a hash map from upper-cased text to
 * that text's list node, so lookups go by key and eviction takes the list front. Add and Parse
 * both go through Append, which upper-cases, moves a repeated text to the back and drops the
 * oldest entry beyond kMaxEntries. Load clears, parses the mapped file through ParseFile and
 * clears again on failure. FileImage builds the version 1 image that Save hands to
 * ReplaceFileContents, and Add saves after every kSaveEvery additions.
 */
#include "LaunchHistory.h"

#include "Checksum.h"
#include "Exception.h"
#include "UpperCase.h"

namespace QOR40Lib::UserData {

namespace {

// Header offsets; the checksum starts at 16, so it covers the version 1 count as well as every
// entry.
constexpr size_t kHeaderSize = 40;
constexpr size_t kOldCountOffset = 4;
constexpr size_t kVersionOffset = 8;
constexpr size_t kChecksumOffset = 12;
constexpr size_t kChecksumStart = 16;
constexpr size_t kCountOffset = 16;
// An entry holds at least its three u32 byte counts, so a count above the remaining bytes divided
// by 12 cannot be genuine.
constexpr size_t kMinEntryBytes = 12;

std::wstring Upper(std::wstring_view s) {
    std::wstring r(s.size(), L'\0');
    System::UpperCopy(s.data(), r.data(), static_cast<int>(s.size()));
    return r;
}

}  // namespace

void LaunchHistory::Append(std::wstring_view text, std::wstring_view folder, std::wstring_view name) {
    LaunchEntry entry{Upper(text), Upper(folder), Upper(name)};
    // A repeated text keeps its map key and only its node moves to the back, so it counts as
    // newest, the size does not grow and no eviction is needed.
    const auto found = index_.find(entry.text);
    if (found != index_.end()) {
        entries_.erase(found->second);
        entries_.push_back(std::move(entry));
        found->second = std::prev(entries_.end());
        return;
    }
    entries_.push_back(std::move(entry));
    index_.emplace(entries_.back().text, std::prev(entries_.end()));
    if (entries_.size() > kMaxEntries) {
        // The key is erased before the node, because erasing by text reads the node's string.
        index_.erase(entries_.front().text);
        entries_.pop_front();
    }
}

void LaunchHistory::Add(std::wstring_view text, std::wstring_view folder, std::wstring_view name) {
    Append(text, folder, name);
    // Every addition counts, repeated texts included; on the fifth the counter resets even when no
    // path is set and nothing is saved.
    if (++addsSinceSave_ < kSaveEvery) return;
    addsSinceSave_ = 0;
    if (!filePath_.empty()) SaveIndependently([this] { Save(); });
}

const LaunchEntry* LaunchHistory::Find(std::wstring_view text) const {
    const auto found = index_.find(Upper(text));
    return found == index_.end() ? nullptr : &*found->second;
}

std::vector<LaunchEntry> LaunchHistory::Entries() const { return {entries_.begin(), entries_.end()}; }

void LaunchHistory::Clear() {
    entries_.clear();
    index_.clear();
}

std::vector<BYTE> LaunchHistory::FileImage() const {
    ByteWriter out(kHeaderSize);
    for (const LaunchEntry& e : entries_) {
        out.String(e.text);
        out.String(e.folder);
        out.String(e.name);
    }
    out.PutU32At(kVersionOffset, kFileVersion);
    out.PutU32At(kCountOffset, static_cast<uint32_t>(entries_.size()));
    out.SealChecksum(kChecksumOffset, kChecksumStart);
    return std::move(out.Bytes());
}

bool LaunchHistory::Parse(const BYTE* data, size_t size) {
    ByteReader header(data, size, 0);
    header.U32();
    const uint32_t oldCount = header.U32();
    const uint32_t version = header.U32();
    const uint32_t checksum = header.U32();
    const uint32_t newCount = header.U32();
    // Checked after all five reads: a short file leaves the reader failed and the values zero, and
    // size below 40 rejects a file that holds the count fields but not the whole header.
    if (!header.Ok() || size < kHeaderSize) return false;
    uint32_t count = 0;
    if (version == 0) {
        // Version 0 files carry no checksum, so their count is used unchecked.
        count = oldCount;
    } else if (version == kFileVersion) {
        if (DB::Checksum(data + kChecksumStart, size - kChecksumStart) != checksum) return false;
        count = newCount;
    } else {
        return false;
    }
    ByteReader in(data, size, kHeaderSize);
    // Rejects an impossible count before the loop allocates any string.
    if (!in.CanHold(count, kMinEntryBytes)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const std::wstring text = in.String();
        const std::wstring folder = in.String();
        const std::wstring name = in.String();
        if (!in.Ok()) return false;
        // Append upper-cases, removes repeats and caps at 500 again, so a file with repeated texts
        // loads fewer entries than its count.
        Append(text, folder, name);
    }
    return true;
}

bool LaunchHistory::Load(const std::wstring& path) {
    filePath_ = path;
    Clear();
    addsSinceSave_ = 0;
    const bool ok = ParseFile(path, GENERIC_READ, [this](const BYTE* data, size_t size) { return Parse(data, size); });
    // A failed parse may already have appended entries; clearing leaves the history empty.
    if (!ok) Clear();
    return ok;
}

void LaunchHistory::Save(const TempStreamOpener& open) {
    if (filePath_.empty())
        QOR_RAISE(System::ModuleNone, new System::Exception(L"LaunchHistory.Save: no file was loaded.", 0));
    ReplaceFileContents(filePath_, FileImage(), open);
}

}  // namespace QOR40Lib::UserData
