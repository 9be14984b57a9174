/*
 * Keeps the favourites list: Use adds or updates records, Sort orders them by group and position
 * key, Prune forgets records per category by a recency and frequency score, and Load and Save move
 * the list to and from a checksummed binary file. useCounter_ works as a logical clock. Use, Pin
 * and MoveBefore advance it, and it supplies firstUse, lastUse and new position keys. Index
 * operations act on the vector's current order, so an index is only valid until the next Sort,
 * Arrange or Compact. Remove and Prune mark records with flags 0, and Compact erases them. Every
 * blocked check takes the blocked-folder store's lock on its own.
 */
#include "Favourites.h"

#include "Checksum.h"
#include "Exception.h"
#include "PathUtil.h"
#include "TimeConv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace QOR40Lib::UserData {

namespace {

// Entries start right after this fixed header. The header's fields sit at the offsets below.
constexpr size_t kHeaderSize = 48;
constexpr size_t kChecksumOffset = 4;
// The checksum covers the count and the use counter as well as every entry.
constexpr size_t kChecksumStart = 8;
constexpr size_t kCountOffset = 8;
constexpr size_t kCounterOffset = 12;
// Two 4-byte string lengths plus 30 bytes of fixed fields give 38. Parse uses this to reject a
// count that the remaining bytes cannot possibly hold.
constexpr size_t kMinEntryBytes = 38;
constexpr uint32_t kOldestVersion = 4;

// The mask leaves out FavPinned and FavPlacedByHand, so a prune rule matches on the category bit
// alone. No rule exists for FavDriveRoot, so drive roots are never pruned.
constexpr uint8_t kCategoryFlags = FavMedia | FavProgram | FavFolder | FavDriveRoot | FavOtherFile;

// Forgetting rules per category: records older than the threshold (seconds) count against the
// quota; the rest of them are forgotten.
struct PruneRule {
    uint8_t category;
    int64_t threshold;
    unsigned quota;
};
// For example, a program added more than 172800 seconds (two days) ago is kept only while it is
// among the 25 best-scored old programs. The 26th is marked.
constexpr std::array<PruneRule, 4> kPruneRules = {{
    {FavFolder, 600, 10},
    {FavMedia, 600, 15},
    {FavProgram, 172800, 25},
    {FavOtherFile, 600, 10},
}};

bool ExtensionIn(std::wstring_view upperExtension, std::initializer_list<std::wstring_view> list) {
    return std::find(list.begin(), list.end(), upperExtension) != list.end();
}

// Only ASCII letters are upper-cased, so an extension matches the lists case-insensitively only in
// ASCII.
std::wstring UpperAscii(std::wstring_view s) {
    std::wstring r(s);
    for (wchar_t& c : r)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return r;
}

}  // namespace

uint8_t FavouriteCategory(const ItemRef& item) {
    if (item.IsFolder()) return System::PathUtil::IsDriveRoot(item.FullPath()) ? FavDriveRoot : FavFolder;
    const std::wstring name(item.Name());
    // extension points either at the dot or at the terminator. That is why an empty result means
    // no extension and extension + 1 skips the dot.
    const wchar_t* extension = System::PathUtil::FindExtension(name.c_str());
    if (*extension == L'\0') return FavOtherFile;
    const std::wstring upper = UpperAscii(extension + 1);
    if (ExtensionIn(upper, {L"EXE", L"LNK", L"MSC", L"CMD", L"BAT", L"JS", L"VBS"})) return FavProgram;
    if (ExtensionIn(upper, {L"MP3", L"WMA", L"WAV", L"APE", L"SHN", L"OGG", L"MPG", L"MPEG", L"M2V", L"M2P", L"AVI",
                            L"ASF", L"WMV", L"DIVX", L"MOV", L"RM", L"RV"}))
        return FavMedia;
    return FavOtherFile;
}

// The tests run in this order, so a pinned record counts as pinned whatever its category. A marked
// record (flags 0) is group 0.
int FavouriteGroup(const FavouriteRecord& record) {
    if (record.flags & FavPinned) return 1;
    if (record.flags & FavDriveRoot) return 2;
    if (record.flags & FavProgram) return 3;
    if (record.flags & FavOtherFile) return 4;
    if (record.flags & FavMedia) return 5;
    if (record.flags & FavFolder) return 6;
    return 0;
}

Favourites::Favourites(BlockedFolders& blocked, const Cache::Clock& clock) : blocked_(blocked), clock_(clock) {}

uint32_t Favourites::Now() const { return static_cast<uint32_t>(System::FileTimeToSeconds(clock_.NowUtc())); }

bool Favourites::IsBlocked(std::wstring_view folder, std::wstring_view name) const {
    std::wstring path(folder);
    if (!name.empty()) {
        System::PathUtil::AppendBackslash(path);
        path.append(name);
    }
    System::ScopedLock lock(blocked_.Lock());
    return blocked_.IsBlocked(path, BlockFavourites, false);
}

// Drive roots are keyed by their letter: 'C' gives 91 - 67 = 24 and 'A' gives 26. An empty folder
// counts as 'Z', which gives 1. Groups 3, 4 and 6 keep their first-use order, and the rest follow
// the latest use.
uint32_t Favourites::DefaultPosition(const FavouriteRecord& record) const {
    switch (FavouriteGroup(record)) {
        case 2: {
            const wchar_t letter = record.folder.empty() ? L'Z' : record.folder[0];
            const wchar_t upper = (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
            return static_cast<uint32_t>(91 - static_cast<int>(upper));
        }
        case 3:
        case 4:
        case 6:
            return record.firstUse;
        default:
            return record.lastUse;
    }
}

int Favourites::Use(const ItemRef& item, bool resort) {
    if (IsBlocked(item.Folder(), item.Name())) return -1;
    // The counter advances only for an item that is not blocked. The same value n becomes firstUse
    // for a new record and lastUse either way.
    const uint32_t n = useCounter_++;
    int index = Find(item.Name(), item.Folder());
    if (index < 0) {
        FavouriteRecord r;
        r.name.assign(item.Name());
        r.folder.assign(item.Folder());
        r.size = item.SizeKB();
        r.modified = item.Modified();
        r.created = item.Created();
        r.kind = static_cast<uint8_t>(item.Kind());
        r.flags = FavouriteCategory(item);
        r.added = Now();
        r.firstUse = n;
        records_.push_back(std::move(r));
        index = static_cast<int>(records_.size() - 1);
    }
    FavouriteRecord& r = records_[static_cast<size_t>(index)];
    r.lastUse = n;
    ++r.uses;
    // Pinned and hand-placed records keep their key. Otherwise a new record gets its default key.
    // Media records are re-keyed on every use, so they follow their latest use.
    if (!(r.flags & (FavPinned | FavPlacedByHand)) && (r.position == 0 || (r.flags & FavMedia)))
        r.position = DefaultPosition(r);
    if (!resort) return index;
    const std::vector<size_t> order = DisplayOrder();
    // The record's slot in the order is its index after Arrange. It has to be found before Arrange
    // moves the records.
    const auto place = std::find(order.begin(), order.end(), static_cast<size_t>(index));
    Arrange(order);
    return static_cast<int>(place - order.begin());
}

void Favourites::Pin(int index) {
    if (!ValidIndex(index)) return;
    FavouriteRecord& r = records_[static_cast<size_t>(index)];
    // A fresh counter key puts the newest pin after the older pins in ascending key order.
    r.flags = static_cast<uint8_t>((r.flags & ~FavPlacedByHand) | FavPinned);
    r.position = useCounter_++;
}

void Favourites::Unpin(int index) {
    if (!ValidIndex(index)) return;
    FavouriteRecord& r = records_[static_cast<size_t>(index)];
    r.flags = static_cast<uint8_t>(r.flags & ~(FavPinned | FavPlacedByHand));
    r.position = DefaultPosition(r);
}

// The group's run [first, last] is found by walking the neighbours, so this relies on display
// order keeping each group contiguous.
void Favourites::MoveBefore(int index, int target) {
    if (!ValidIndex(index)) return;
    const size_t a = static_cast<size_t>(index);
    const int group = FavouriteGroup(records_[a]);
    size_t first = a;
    while (first > 0 && FavouriteGroup(records_[first - 1]) == group) --first;
    size_t last = a;
    while (last + 1 < records_.size() && FavouriteGroup(records_[last + 1]) == group) ++last;

    // A target at or before the group's first record counts as no target.
    bool hasTarget = ValidIndex(target) && static_cast<size_t>(target) > first;
    const size_t t = hasTarget ? static_cast<size_t>(target) : 0;
    FavouriteRecord& moved = records_[a];

    // Hands out consecutive keys from key on to the group's records from index `from` on,
    // skipping the moved record, which gets key itself.
    auto renumber = [&](size_t from, uint32_t key) {
        moved.position = key;
        uint32_t next = key;
        for (size_t i = from; i <= last; ++i) {
            if (i == a) continue;
            records_[i].position = ++next;
        }
        // The counter is kept above every key handed out, so later Pin and Use keys still sort
        // after these.
        if (useCounter_ < next + 1) useCounter_ = next + 1;
    };

    if (!hasTarget) {
        if (a == first) return;
        // Taking the first record's key puts the moved record at the group's start in ascending
        // key order.
        renumber(first, records_[first].position);
    } else if (t >= last) {
        if (a == last) return;
        // A fresh counter key is larger than any key in the group, which puts the record at the
        // group's end.
        moved.position = useCounter_++;
    } else {
        if (a == t) return;
        const size_t s = a < t ? 1 : 0;
        renumber(t + s, records_[t].position + static_cast<uint32_t>(s));
    }
    moved.flags |= FavPlacedByHand;
}

void Favourites::Remove(int index) {
    if (ValidIndex(index)) records_[static_cast<size_t>(index)].flags = 0;
}

void Favourites::Compact() {
    std::erase_if(records_, [](const FavouriteRecord& r) { return r.flags == 0; });
}

void Favourites::Clear() { records_.clear(); }

bool Favourites::Prune(bool compact) {
    const int64_t now = Now();
    const size_t count = records_.size();
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The most recently used record has the smallest value, and so gets rank 1.
    const auto recency = [&](size_t i) { return static_cast<uint32_t>(useCounter_ - records_[i].lastUse + 1); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return recency(a) < recency(b); });
    for (size_t k = 0; k < count; ++k) records_[order[k]].recencyRank = static_cast<uint32_t>(k + 1);

    std::vector<double> score(count);
    for (size_t i = 0; i < count; ++i) {
        const double rank = records_[i].recencyRank;
        // Recency weighs far more than use count. Rank 1 with 4 uses scores 0.95 × 4 = 3.8, while
        // rank 2 with 10 uses scores 0.9025 × 10 / 4 ≈ 2.26.
        score[i] = std::pow(0.95, rank) * records_[i].uses / (rank * rank);
    }
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return score[a] > score[b]; });

    std::array<unsigned, kPruneRules.size()> counted{};
    bool marked = false;
    for (size_t i : order) {
        FavouriteRecord& r = records_[i];
        if (r.flags & FavPinned) continue;
        const auto rule = std::find_if(kPruneRules.begin(), kPruneRules.end(),
                                       [&](const PruneRule& p) { return (r.flags & kCategoryFlags) == p.category; });
        if (rule == kPruneRules.end()) continue;
        const int64_t age = now - static_cast<int64_t>(r.added);
        // Records added within the threshold are kept and don't use up the quota. A negative age
        // (added time after now) counts as old.
        if (age >= 0 && age <= rule->threshold) continue;
        unsigned& seen = counted[static_cast<size_t>(rule - kPruneRules.begin())];
        if (seen < rule->quota) {
            ++seen;
        } else {
            r.flags = 0;
            marked = true;
        }
    }
    if (marked && compact) Compact();
    // Records marked here are group 0. When they are not compacted they sort to the end.
    Sort();
    return marked;
}

void Favourites::PurgeBlocked() {
    // The store's lock is taken once for each record.
    for (FavouriteRecord& r : records_)
        if (IsBlocked(r.folder, r.name)) r.flags = 0;
}

void Favourites::RenameFolder(std::wstring_view oldFolder, std::wstring_view newFolder) {
    for (FavouriteRecord& r : records_) System::PathUtil::ReplaceFolderPrefix(r.folder, oldFolder, newFolder);
}

std::vector<size_t> Favourites::DisplayOrder() const {
    std::vector<size_t> order(records_.size());
    std::iota(order.begin(), order.end(), 0);
    // Display order puts folders (6) first, then media, other files, programs, drive roots,
    // pinned, and marked records last.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int ga = FavouriteGroup(records_[a]);
        const int gb = FavouriteGroup(records_[b]);
        if (ga != gb) return ga > gb;
        return records_[a].position < records_[b].position;
    });
    return order;
}

void Favourites::Arrange(const std::vector<size_t>& order) {
    std::vector<FavouriteRecord> arranged;
    arranged.reserve(records_.size());
    // The records are moved out, so order must name each index exactly once.
    for (size_t i : order) arranged.push_back(std::move(records_[i]));
    records_.swap(arranged);
}

void Favourites::Sort() { Arrange(DisplayOrder()); }

// Both name and folder must match case-insensitively. The first match wins, and the search is
// linear.
int Favourites::Find(std::wstring_view name, std::wstring_view folder) const {
    for (size_t i = 0; i < records_.size(); ++i) {
        if (System::PathUtil::EqualNoCase(records_[i].name, name) &&
            System::PathUtil::EqualNoCase(records_[i].folder, folder))
            return static_cast<int>(i);
    }
    return -1;
}

// The header fields are written after the entries. The checksum is sealed last, so it covers the
// count and the counter. created, recencyRank and icon are not written.
std::vector<BYTE> Favourites::FileImage() const {
    ByteWriter out(kHeaderSize);
    for (const FavouriteRecord& r : records_) {
        out.String(r.folder);
        out.String(r.name);
        out.U32(r.size);
        out.U32(r.modified);
        out.U8(r.kind);
        out.U8(r.flags);
        out.U32(r.added);
        out.U32(r.firstUse);
        out.U32(r.lastUse);
        out.U32(r.uses);
        out.U32(r.position);
    }
    out.PutU32At(0, kFileVersion);
    out.PutU32At(kCountOffset, static_cast<uint32_t>(records_.size()));
    out.PutU32At(kCounterOffset, useCounter_);
    out.SealChecksum(kChecksumOffset, kChecksumStart);
    return std::move(out.Bytes());
}

bool Favourites::Parse(const BYTE* data, size_t size) {
    ByteReader header(data, size, 0);
    const uint32_t version = header.U32();
    const uint32_t checksum = header.U32();
    const uint32_t count = header.U32();
    const uint32_t counter = header.U32();
    // The header is read before the size check. The reader's Ok state catches a buffer shorter
    // than 16 bytes, and the size check catches one shorter than 48.
    if (!header.Ok() || size < kHeaderSize) return false;
    if (version < kOldestVersion || version > kFileVersion) return false;
    // Only version 6 files are checksum-checked. Versions 4 and 5 are accepted unchecked.
    if (version == kFileVersion && DB::Checksum(data + kChecksumStart, size - kChecksumStart) != checksum) return false;

    ByteReader in(data, size, kHeaderSize);
    if (!in.CanHold(count, kMinEntryBytes)) return false;
    std::vector<FavouriteRecord> loaded;
    loaded.reserve(count);
    // Every entry is parsed into a separate vector, so a truncated entry returns false before
    // anything is appended to records_.
    for (uint32_t i = 0; i < count; ++i) {
        FavouriteRecord r;
        r.folder = in.String();
        r.name = in.String();
        r.size = in.U32();
        r.modified = in.U32();
        r.kind = in.U8();
        r.flags = in.U8();
        r.added = in.U32();
        r.firstUse = in.U32();
        r.lastUse = in.U32();
        r.uses = in.U32();
        r.position = in.U32();
        if (!in.Ok()) return false;
        r.created = r.modified;
        loaded.push_back(std::move(r));
    }
    // The stored counter is restored as it was. Records dropped below as blocked do not change it.
    useCounter_ = counter;
    for (FavouriteRecord& r : loaded) {
        if (IsBlocked(r.folder, r.name)) continue;
        if (version == kOldestVersion && !(r.flags & FavPinned)) r.position = DefaultPosition(r);
        records_.push_back(std::move(r));
    }
    Sort();
    return true;
}

bool Favourites::Load(const std::wstring& path) {
    // The path is remembered even when loading fails, so Save can still write a fresh file there.
    filePath_ = path;
    // records_ is cleared and the counter reset before parsing, because Parse appends to the list
    // and leaves the counter alone on failure.
    records_.clear();
    useCounter_ = 1;
    const bool ok = ParseFile(path, GENERIC_READ | GENERIC_WRITE, [this](const BYTE* data, size_t size) {
        return Parse(data, size);
    });
    if (!ok) {
        records_.clear();
        useCounter_ = 1;
    }
    return ok;
}

void Favourites::Save(const TempStreamOpener& open) {
    if (filePath_.empty())
        QOR_RAISE(System::ModuleNone, new System::Exception(L"Favourites.Save: no file was loaded.", 0));
    ReplaceFileContents(filePath_, FileImage(), open);
}

}  // namespace QOR40Lib::UserData
