#include "SearchWalk.h"

#include "Categories.h"
#include "NameListCase.h"
#include "NameMatcher.h"
#include "NamePattern.h"
#include "PinyinInitials.h"
#include "SearchFilters.h"
#include "SearchStart.h"
#include "WalkWorker.h"

#include "DbException.h"
#include "DbNodeCursor.h"
#include "DirectoryRecord.h"
#include "Exception.h"
#include "PathChain.h"
#include "UpperCase.h"
#include "VolumeTree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace QOR40Lib::Search {

namespace {

using Cache::DirectoryRecord;
using DB::DbNodeCursor;
using System::ObjectPtr;
using System::EqualNoCase;

constexpr size_t kInitialBufferBytes = 98304;

[[noreturn]] void RaiseDamaged(DbNodeCursor& cursor, DWORD node, int line) {
    Cache::VolumeTree::RaiseDamagedRecord(cursor, node, System::ModuleSearchThread, line);
}

// One volume between NextVolume and the next call: read-only mapped mode for in-place reads,
// then the cursor disconnected and the lock released, also when the walk raised. The mapping is
// kept for the next search, which saves faulting the whole database in again; the first write
// to the database leaves it (under this same lock), and no pointer into it is kept after the
// lock is released: the result set holds copies of the names.
class VolumeSession {
public:
    VolumeSession(DbNodeCursor& cursor, Cache::VolumeLockHolder& holder) : cursor_(cursor), holder_(holder) {}

    void MapReadOnly() {
        DB::QORDb2* database = cursor_.Database();
        if (!database->IsMapped()) database->SetMapped(true, false);
    }
    VolumeSession(const VolumeSession&) = delete;
    VolumeSession& operator=(const VolumeSession&) = delete;
    ~VolumeSession() {
        cursor_.Disconnect();
        holder_.Release();
    }

private:
    DbNodeCursor& cursor_;
    Cache::VolumeLockHolder& holder_;
};

class Walker {
public:
    Walker(const RequestCopy& request, const WalkEnvironment& environment, ResultSet& set)
        : request_(request),
          env_(environment),
          set_(set),
          mode_(request.mode),
          region_(RegionOfMode(request.mode)),
          classifier_(*environment.folders, request.mode) {}

    bool Run();

private:
    struct ListScan {
        const BYTE* raw = nullptr;  // the stored names, possibly unaligned
        size_t count = 0;           // code units
        ItemKind kind = ItemFile;
        const DirectoryRecord* record = nullptr;
        DWORD node = 0;
        const wchar_t* folderCopy = nullptr;
        bool classKnown = false;
        FolderClass folderClass;
        uint32_t total = 0;
        bool stopped = false;  // the folder class leaves every item out
    };

    // A piece of a split walk: a root subfolder's own lists, one of its subfolders with
    // everything below, or the failure of its record.
    struct Piece {
        static constexpr int kLists = -1;
        static constexpr int kFailure = -2;
        size_t child;  // the root subfolder
        int sub;       // kLists, kFailure or the index of its subfolder
    };

    // A subfolder as its parent's record lists it.
    struct Subfolder {
        const BYTE* name;  // stored units, in the parent's record
        size_t length;
        DWORD node;
        bool hidden;  // hidden or system itself
    };

    bool ShouldAbort() const {
        return (env_.stopFlag && *env_.stopFlag != 0) || (env_.pendingCount && *env_.pendingCount != 0) ||
               (splitStop_ && *splitStop_ != 0);
    }
    bool Ranked() const { return mode_ == ModeCustom || IsCategory(mode_); }
    // Every name is a match: no test at all.
    bool MatchesEverything() const { return readsEveryName_ && !check_; }

    bool Prepare();
    bool PrepareTerms();
    // The filter terms rule out every item of the current folder.
    bool FiltersExcludeHere() { return check_ && check_->LimitsFolders() && check_->ExcludesFolder(Path()); }
    // The terms other than the name pattern that found the name: the stored size and times
    // first, then the name. An index beyond the record's tables passes, to be raised as damage
    // where the item is read.
    bool PassesTerms(const ListScan& scan, size_t index, size_t nameStart, size_t nameLength);
    DirectoryRecord ReadRecord(DWORD node);
    bool WalkSplit(DWORD rootNode, const std::wstring& root);
    void WalkFolder(DWORD node, bool hidden, int depth);
    void WalkChild(const Subfolder& child, bool parentHidden, int depth);
    // Calls visit with each subfolder of the record in stored order while it answers true.
    template <class Visit>
    void VisitSubfolders(const DirectoryRecord& record, DWORD node, Visit visit);
    void MatchFolderLists(const DirectoryRecord& record, DWORD node, bool hidden);
    bool MayHoldBrowsedFolder();
    void MatchList(const DirectoryRecord& record, DWORD node, DWORD start, DWORD end, ItemKind kind, bool hidden);
    bool BlockedHere();
    bool MatchBothLists(const DirectoryRecord& record, DWORD node);
    template <bool kInitials>
    void MatchNames(ListScan& scan, const void* names, const NameMatcher& matcher, size_t patternLength);
    void OnMatch(ListScan& scan, size_t index, size_t nameStart, size_t nameEnd, size_t patternLength);

    const RequestCopy& request_;
    const WalkEnvironment& env_;
    ResultSet& set_;
    const SearchMode mode_;
    const UserData::BlockRegion region_;
    FolderClassifier classifier_;

    NamePattern pattern_;
    std::vector<NameMatcher> matchers_;   // custom: one; categories: one per extension
    std::vector<size_t> patternLengths_;  // for each matcher
    // Custom searches with the pinyin option and a text it takes: the names that hold the text
    // as initials are matches too.
    std::optional<InitialsMatcher> initials_;
    // Every name of a list is read (show-all, folder browse, a pattern that only rules out dots,
    // terms without a pattern to find names by).
    bool readsEveryName_ = false;
    // With search filters: the terms, the tests of all but the name patterns, and the name
    // patterns other than the one the matchers find.
    SearchTerms terms_;
    std::optional<FilterCheck> check_;
    std::vector<NamePattern> otherPatterns_;
    std::vector<NameMatcher> otherMatchers_;
    std::wstring upperName_;
    // The current folder's path, built only when something reads it (a blocked-folder test, a
    // match, a folder browse): the names of the folders below the root stay in their parents'
    // records, which the walk keeps in place until it leaves them.
    const std::wstring& Path();
    void EnterPart(const BYTE* name, size_t length);
    void LeavePart();
    struct PathPart {
        const BYTE* name;     // stored units of the folder's name in its parent's record
        size_t length;        // code units
        size_t pathEnd = 0;   // path_'s length with this part, once built
    };

    ObjectPtr<DbNodeCursor> cursor_;
    std::wstring path_;           // the root and the first builtParts_ parts
    std::vector<PathPart> parts_;  // one per folder below the root on the way to the current one
    size_t builtParts_ = 0;
    size_t rootLength_ = 0;
    // Whether every list is matched in place (see NameMatcher); else in buffer_, the
    // upper-cased copy of the list being matched, not cleared, so only the part in use is ever
    // touched.
    bool storedScan_ = false;
    std::unique_ptr<wchar_t[]> buffer_;
    size_t bufferSize_ = 0;
    bool aborted_ = false;
    bool browseDone_ = false;
    // During a split walk, both walkers' flag that one of them has failed.
    volatile LONG* splitStop_ = nullptr;
};

bool Walker::Prepare() {
    if (request_.filters && (mode_ == ModeCustom || ((IsCategory(mode_) || mode_ == ModeShowAll) &&
                                                     !request_.displayText.empty()))) {
        if (!PrepareTerms()) return false;
    } else if (mode_ == ModeCustom || mode_ == ModeFolderBrowse) {
        if (!PrepareNamePattern(request_.matchText, mode_, pattern_)) return false;
        readsEveryName_ = mode_ == ModeFolderBrowse || pattern_.text.empty();
        if (!readsEveryName_) {
            matchers_.emplace_back(pattern_);
            patternLengths_.push_back(pattern_.text.size());
        }
        if (mode_ == ModeCustom && request_.pinyinInitials && TakesPinyinInitials(request_.displayText))
            initials_.emplace(request_.displayText);
    } else {
        // Categories; show-all has no extensions and matches every name.
        readsEveryName_ = mode_ == ModeShowAll;
        for (std::wstring_view extension : CategoryExtensions(mode_)) {
            NamePattern p;
            p.kind = NameEndsWith;
            p.text.assign(extension);
            matchers_.emplace_back(p);
            patternLengths_.push_back(extension.size());
        }
    }
    for (const NamePattern& other : otherPatterns_) otherMatchers_.emplace_back(other);
    storedScan_ = SeparatorsMapToThemselves() &&
                  std::all_of(matchers_.begin(), matchers_.end(), [](const NameMatcher& m) { return m.ScansStoredLists(); });
    if (!storedScan_) {
        bufferSize_ = kInitialBufferBytes / sizeof(wchar_t);
        buffer_ = std::make_unique_for_overwrite<wchar_t[]>(bufferSize_);
    }
    return true;
}

// The terms of a text with search filters. A custom search finds its names by its longest name
// pattern (the others are tested on each name found), else by the extensions of a lone ext:
// term, else by the plain run that a regular expression requires, else reads every name; a
// category finds its own extensions (show-all reads every name) and tests every name pattern.
// False when a term is refused.
bool Walker::PrepareTerms() {
    std::wstring refusal;
    if (!ParseSearchTerms(request_.displayText, env_.clock ? *env_.clock : Cache::Clock::System(), terms_, refusal))
        return false;
    std::vector<NamePattern> patterns;
    std::vector<std::wstring_view> typed;
    for (const std::wstring& name : terms_.names) {
        NamePattern p;
        if (!PrepareNamePattern(MatchText(name), ModeCustom, p)) return false;
        patterns.push_back(std::move(p));
        typed.push_back(name);
    }
    if (terms_.HasFilters()) check_.emplace(terms_);
    if (mode_ != ModeCustom) {
        otherPatterns_ = std::move(patterns);
        readsEveryName_ = mode_ == ModeShowAll;
        for (std::wstring_view extension : CategoryExtensions(mode_)) {
            NamePattern p;
            p.kind = NameEndsWith;
            p.text.assign(extension);
            matchers_.emplace_back(p);
            patternLengths_.push_back(extension.size());
        }
        return true;
    }
    if (!patterns.empty()) {
        // The longest pattern finds the fewest names.
        size_t longest = 0;
        for (size_t i = 1; i < patterns.size(); ++i) {
            if (patterns[i].text.size() > patterns[longest].text.size()) longest = i;
        }
        pattern_ = patterns[longest];
        readsEveryName_ = pattern_.text.empty();
        if (!readsEveryName_) {
            matchers_.emplace_back(pattern_);
            patternLengths_.push_back(pattern_.text.size());
        }
        if (request_.pinyinInitials && patterns.size() == 1 && TakesPinyinInitials(typed[longest]))
            initials_.emplace(typed[longest]);
        patterns.erase(patterns.begin() + static_cast<std::ptrdiff_t>(longest));
        otherPatterns_ = std::move(patterns);
    } else if (terms_.extensions.size() == 1) {
        for (const std::wstring& extension : terms_.extensions.front()) {
            NamePattern p;
            p.kind = NameEndsWith;
            p.text = L"." + extension;
            matchers_.emplace_back(p);
            patternLengths_.push_back(0);
        }
    } else if (const NameRegex* regex = terms_.regexes.empty() ? nullptr : terms_.regexes.front().get();
               regex && !regex->RequiredLiteral().empty()) {
        NamePattern p;
        p.text = regex->RequiredLiteral();
        matchers_.emplace_back(p);
        patternLengths_.push_back(0);
    } else {
        readsEveryName_ = true;
    }
    return true;
}

bool Walker::PassesTerms(const ListScan& scan, size_t index, size_t nameStart, size_t nameLength) {
    const BYTE* name = scan.raw + 2 * nameStart;
    if (check_) {
        if (scan.kind == ItemFile) {
            if (index >= static_cast<size_t>(scan.record->FileCount())) return true;
            const Cache::FileEntry e = scan.record->File(static_cast<int>(index));
            if (!check_->PassesEntry(ItemFile, e.sizeKb, e.lastWrite, e.created)) return false;
        } else {
            if (index >= static_cast<size_t>(scan.record->SubfolderCount())) return true;
            const auto size = static_cast<uint32_t>(scan.record->Subfolder(static_cast<int>(index)).sizeKb);
            if (!check_->PassesEntry(ItemFolder, size, 0, 0)) return false;
        }
        if (!check_->PassesName(name, nameLength)) return false;
    }
    if (otherMatchers_.empty()) return true;
    if (upperName_.size() < nameLength) upperName_.resize(nameLength);
    UpperCaseList(name, nameLength, upperName_.data());
    for (size_t i = 0; i < otherMatchers_.size(); ++i) {
        if (!otherMatchers_[i].Matches(upperName_.data(), nameLength)) return false;
        if (otherPatterns_[i].noDot &&
            std::wstring_view(upperName_.data(), nameLength).find(L'.') != std::wstring_view::npos)
            return false;
    }
    return true;
}

bool Walker::Run() {
    env_.reader->BeginEnumVolumes();
    if (!Prepare()) return true;
    cursor_ = new DbNodeCursor(DB::DbAccessRead);
    Cache::VolumeLockHolder holder;
    std::wstring root;
    while (!aborted_ && !browseDone_ && env_.reader->NextVolume(*cursor_, root, holder)) {
        VolumeSession session(*cursor_, holder);
        if (cursor_->Position() == 0) continue;
        session.MapReadOnly();
        path_ = root;
        rootLength_ = root.size();
        parts_.clear();
        builtParts_ = 0;
        if (!WalkSplit(cursor_->Position(), root)) WalkFolder(cursor_->Position(), false, 0);
    }
    return !aborted_;
}

// A large volume is walked by two threads when the machine has two processors. The walk below
// the root is cut into pieces in the order one walker meets them: each root subfolder's own
// lists, then each of its subfolders with everything below. The first walker takes the root's
// own names, then pieces from the front, one at a time; a second walker (its own cursor on the
// same read-only mapping, its own path and set) takes them from the back, until the two meet.
// Folders hold very different amounts (one root subfolder often holds most of a drive), so
// neither walker is left with a fixed share. The second walker's items, put back into piece
// order, then follow this walker's: the order one walker would have found them in. The second
// walker stops when this one does, and a failure of either ends both. When the process's second
// walking thread is busy, this walker takes every piece. False when the volume is left to the
// plain walk (small, not mapped, fewer than two pieces, one processor, a folder browse).
bool Walker::WalkSplit(DWORD rootNode, const std::wstring& root) {
    static const DWORD processors = [] {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        return system.dwNumberOfProcessors;
    }();
    DB::QORDb2* database = cursor_->Database();
    if (mode_ == ModeFolderBrowse || MatchesEverything() || processors < 2 || !database->IsMapped() ||
        database->End() < env_.splitWalkFromBytes)
        return false;
    const DirectoryRecord record = ReadRecord(rootNode);
    if (record.IsEmpty() || record.SubfolderCount() < 1) return false;
    std::vector<Subfolder> children;
    VisitSubfolders(record, rootNode, [&](const Subfolder& child) {
        children.push_back(child);
        return true;
    });
    // The root subfolders' records and subfolders. A subfolder whose record fails here is one
    // piece, which raises that same failure when its turn comes, after the pieces before it.
    struct Child {
        DirectoryRecord record;
        std::vector<Subfolder> subfolders;
        std::exception_ptr failure;
    };
    std::vector<Child> read(children.size());
    std::vector<Piece> pieces;
    bool anyFailure = false;
    for (size_t c = 0; c < children.size(); ++c) {
        try {
            read[c].record = ReadRecord(children[c].node);
            VisitSubfolders(read[c].record, children[c].node, [&](const Subfolder& sub) {
                read[c].subfolders.push_back(sub);
                return true;
            });
        } catch (const ObjectPtr<DB::DbException>&) {
            read[c].failure = std::current_exception();
            read[c].subfolders.clear();
            pieces.push_back({c, Piece::kFailure});
            anyFailure = true;
            continue;
        }
        if (read[c].record.IsEmpty()) continue;
        pieces.push_back({c, Piece::kLists});
        for (size_t k = 0; k < read[c].subfolders.size(); ++k) pieces.push_back({c, static_cast<int>(k)});
    }
    // A failure already raised (and logged) is raised in its turn, not met again by one walker.
    if (pieces.size() < 2 && !anyFailure) return false;
    // One piece, walked as one walker walks it there.
    auto walkPiece = [&](Walker& walker, const Piece& piece) {
        const Child& child = read[piece.child];
        if (piece.sub == Piece::kFailure) std::rethrow_exception(child.failure);
        const Subfolder& folder = children[piece.child];
        walker.EnterPart(folder.name, folder.length);
        if (piece.sub == Piece::kLists) {
            if (walker.ShouldAbort()) {
                walker.aborted_ = true;
            } else {
                walker.MatchFolderLists(child.record, folder.node, folder.hidden);
            }
        } else {
            walker.WalkChild(child.subfolders[static_cast<size_t>(piece.sub)], folder.hidden, 2);
        }
        walker.LeavePart();
    };
    // The pieces not yet taken: [front, back).
    std::atomic<uint64_t> untaken{static_cast<uint64_t>(pieces.size()) << 32};
    auto take = [&untaken](bool fromFront, size_t& index) {
        uint64_t now = untaken.load();
        for (;;) {
            const uint64_t front = now & 0xFFFFFFFFu;
            const uint64_t back = now >> 32;
            if (front == back) return false;
            const uint64_t next = fromFront ? now + 1 : now - (uint64_t{1} << 32);
            if (untaken.compare_exchange_weak(now, next)) {
                index = static_cast<size_t>(fromFront ? front : back - 1);
                return true;
            }
        }
    };
    // Where each piece that the second walker took ends in its set, in the order taken.
    std::vector<size_t> secondEnds;
    secondEnds.reserve(pieces.size());

    ResultSet secondSet;
    Walker second(request_, env_, secondSet);
    second.Prepare();
    volatile LONG failed = 0;
    second.splitStop_ = &failed;
    second.cursor_ = new DbNodeCursor(DB::DbAccessRead);
    second.cursor_->Connect(database);
    second.path_ = root;
    second.rootLength_ = root.size();
    WalkWorker* worker = WalkWorker::TryAcquire();
    if (!worker) {
        // No second thread to be had: this walker takes every piece, in order.
        second.cursor_->Disconnect();
        MatchFolderLists(record, rootNode, false);
        for (size_t index = 0; index < pieces.size() && !aborted_; ++index) walkPiece(*this, pieces[index]);
        return true;
    }
    splitStop_ = &failed;
    // Whatever way the walk ends, the worker is free again and the second cursor released.
    struct EndSplit {
        WalkWorker* worker;
        Walker& first;
        Walker& second;
        ~EndSplit() {
            worker->Release();
            second.cursor_->Disconnect();
            first.splitStop_ = nullptr;
        }
    } endSplit{worker, *this, second};
    worker->RunAlongside(
        [&] {
            try {
                for (size_t index = 0; !second.aborted_ && take(false, index);) {
                    walkPiece(second, pieces[index]);
                    secondEnds.push_back(secondSet.Count());
                }
            } catch (...) {
                InterlockedExchange(second.splitStop_, 1);
                throw;
            }
        },
        [&] {
            MatchFolderLists(record, rootNode, false);
            for (size_t index = 0; !aborted_ && take(true, index);) walkPiece(*this, pieces[index]);
        },
        [&] { InterlockedExchange(&failed, 1); });
    aborted_ = aborted_ || second.aborted_;
    secondSet.ReverseRunOrder(secondEnds);
    set_.Append(secondSet);
    return true;
}

// The node's record, read in place. Only the header is checked here: the tables must lie
// within the value; names are checked against the tables as they are used.
DirectoryRecord Walker::ReadRecord(DWORD node) {
    return Cache::VolumeTree::MappedFolderRecord(*cursor_, node, Cache::VolumeTree::RecordCheck::Header,
                                                 System::ModuleSearchThread);
}

// Whether the folder at path_ is the browsed folder or one of the folders above it.
bool Walker::MayHoldBrowsedFolder() {
    const std::wstring_view target = pattern_.text;
    const std::wstring& path = Path();
    const size_t n = path.size();
    if (n > target.size()) return false;
    if (n < target.size() && target[n] != L'\\' && path.back() != L'\\') return false;
    return EqualNoCase(path, target.substr(0, n));
}

const std::wstring& Walker::Path() {
    for (; builtParts_ < parts_.size(); ++builtParts_) {
        PathPart& part = parts_[builtParts_];
        if (path_.back() != L'\\') path_ += L'\\';
        const size_t at = path_.size();
        path_.resize(at + part.length);
        std::memcpy(path_.data() + at, part.name, part.length * sizeof(wchar_t));
        part.pathEnd = path_.size();
    }
    return path_;
}

void Walker::EnterPart(const BYTE* name, size_t length) { parts_.push_back({name, length}); }

void Walker::LeavePart() {
    parts_.pop_back();
    if (builtParts_ > parts_.size()) {
        builtParts_ = parts_.size();
        path_.resize(builtParts_ == 0 ? rootLength_ : parts_[builtParts_ - 1].pathEnd);
    }
}

void Walker::WalkFolder(DWORD node, bool hidden, int depth) {
    if (ShouldAbort()) {
        aborted_ = true;
        return;
    }
    // Stored paths are shorter than 260 characters; a deeper chain can only be a cycle.
    if (depth >= Cache::PathChain::kMaxDepth) RaiseDamaged(*cursor_, node, __LINE__);
    bool matchHere = true;
    if (mode_ == ModeFolderBrowse) {
        const std::wstring& path = Path();
        matchHere = path.size() == pattern_.text.size() && EqualNoCase(path, pattern_.text);
        if (matchHere) {
            set_.folderFound = true;
            set_.text = path;
        }
    }
    const DirectoryRecord record = ReadRecord(node);
    if (record.IsEmpty()) {
        browseDone_ = mode_ == ModeFolderBrowse && matchHere;
        return;
    }
    if (matchHere) {
        MatchFolderLists(record, node, hidden);
        if (mode_ == ModeFolderBrowse) {
            browseDone_ = true;
            return;
        }
    }
    VisitSubfolders(record, node, [&](const Subfolder& child) {
        WalkChild(child, hidden, depth + 1);
        return !aborted_ && !browseDone_;
    });
}

void Walker::MatchFolderLists(const DirectoryRecord& record, DWORD node, bool hidden) {
    if (MatchBothLists(record, node)) return;
    MatchList(record, node, Cache::kRecordHeaderSize, record.SubfolderNamesEnd(), ItemFolder, hidden);
    MatchList(record, node, record.SubfolderNamesEnd(), record.FileNamesEnd(), ItemFile, hidden);
}

template <class Visit>
void Walker::VisitSubfolders(const DirectoryRecord& record, DWORD node, Visit visit) {
    const BYTE* data = record.Data();
    const DWORD end = record.SubfolderNamesEnd();
    const int subfolders = record.SubfolderCount();
    int index = 0;
    for (DWORD start = Cache::kRecordHeaderSize; start < end; ++index) {
        const DWORD stop = start + 2 * static_cast<DWORD>(FindSeparator(data + start, (end - start) / 2, 0));
        if (stop >= end || index >= subfolders) RaiseDamaged(*cursor_, node, __LINE__);
        const Cache::SubfolderEntry entry = record.Subfolder(index);
        if (!visit(Subfolder{data + start, (stop - start) / 2, entry.node, entry.hiddenOrSystem != 0})) return;
        start = stop + 2;
    }
}

void Walker::WalkChild(const Subfolder& child, bool parentHidden, int depth) {
    EnterPart(child.name, child.length);
    if ((mode_ != ModeFolderBrowse || MayHoldBrowsedFolder()) &&
        !(check_ && check_->LimitsFolders() && !check_->MayHoldBelow(Path())))
        WalkFolder(child.node, parentHidden || child.hidden, depth);
    LeavePart();
}

void Walker::MatchList(const DirectoryRecord& record, DWORD node, DWORD start, DWORD end, ItemKind kind,
                       bool hidden) {
    if (start == end) return;
    if (IsCategory(mode_) && (kind == ItemFolder || hidden)) return;
    if (check_ && check_->ExcludesKind(kind)) return;
    if (BlockedHere() || FiltersExcludeHere()) return;

    ListScan scan;
    scan.raw = record.Data() + start;
    scan.count = (end - start) / 2;
    scan.kind = kind;
    scan.record = &record;
    scan.node = node;
    // The names are matched in place when the matchers allow it, else in an upper-cased copy;
    // the separators are the same positions in both.
    const void* names = scan.raw;
    if (!storedScan_) {
        if (scan.count > bufferSize_) {
            bufferSize_ = scan.count / 4 * 5 + 8;
            buffer_ = std::make_unique_for_overwrite<wchar_t[]>(bufferSize_);
        }
        UpperCaseList(scan.raw, scan.count, buffer_.get());
        names = buffer_.get();
    }

    if (readsEveryName_) {
        size_t index = 0;
        for (size_t s = 0; s < scan.count && !scan.stopped; ++index) {
            const size_t e = FindSeparator(names, scan.count, s);
            OnMatch(scan, index, s, e, pattern_.text.size());
            s = e + 1;
        }
    } else {
        for (size_t m = 0; m < matchers_.size() && !scan.stopped; ++m) {
            if (initials_) {
                MatchNames<true>(scan, names, matchers_[m], patternLengths_[m]);
            } else {
                MatchNames<false>(scan, names, matchers_[m], patternLengths_[m]);
            }
        }
    }
    if (mode_ != ModePrograms && mode_ != ModeDownloads) set_.totalSize += scan.total;
}

bool Walker::BlockedHere() {
    return region_ != UserData::BlockAllRegions && env_.blocked && !env_.blocked->BlocksNothing(region_) &&
           env_.blocked->IsBlocked(Path(), region_, true);
}

// A custom search with one matcher that reads stored names scans the folder's two name lists,
// which lie next to each other, in one pass: the same names as two MatchList calls, in the same
// order (the subfolders' list first), at the cost of one scan. Only when the subfolders' list
// ends with its "|", so that no match can span the two lists; false when the folder is left to
// MatchList.
bool Walker::MatchBothLists(const DirectoryRecord& record, DWORD node) {
    if (mode_ != ModeCustom || !storedScan_ || initials_ || matchers_.size() != 1) return false;
    const DWORD begin = Cache::kRecordHeaderSize;
    const DWORD middle = record.SubfolderNamesEnd();
    const DWORD end = record.FileNamesEnd();
    const BYTE* names = record.Data() + begin;
    const size_t split = (middle - begin) / 2;
    if (split != 0 && StoredUnit(names, split - 1) != L'|') return false;
    const size_t count = (end - begin) / 2;
    const NameMatcher& matcher = matchers_.front();
    size_t nameStart = 0;
    size_t nameEnd = 0;
    // Most folders hold no match: they cost the scan alone.
    if (!matcher.FindNextStored(names, count, 0, nameStart, nameEnd) || BlockedHere() || FiltersExcludeHere())
        return true;

    ListScan folders;
    folders.raw = names;
    folders.count = split;
    folders.kind = ItemFolder;
    folders.record = &record;
    folders.node = node;
    ListScan files = folders;
    files.raw = names + 2 * split;
    files.count = (end - middle) / 2;
    files.kind = ItemFile;

    const size_t patternLength = patternLengths_.front();
    size_t position = 0;
    size_t index = 0;  // of the name at position, counted from the first subfolder
    size_t folderNames = 0;
    bool folderNamesCounted = false;
    do {
        index += CountSeparators(names + 2 * position, nameStart - position);
        if (nameStart < split) {
            OnMatch(folders, index, nameStart, nameEnd, patternLength);
        } else {
            if (!folderNamesCounted) {
                folderNames = CountSeparators(names, split);
                folderNamesCounted = true;
            }
            OnMatch(files, index - folderNames, nameStart - split, nameEnd - split, patternLength);
        }
        position = nameEnd + 1;
        ++index;
    } while (!folders.stopped && !files.stopped && matcher.FindNextStored(names, count, position, nameStart, nameEnd));
    set_.totalSize += folders.total + files.total;
    return true;
}

// The names of the list that the matcher finds, in list order; with pinyin initials also the
// names that hold the text as initials, merged in list order: the initials scan runs only up to
// the next plain match, so a name that both find is reported once, as the plain match. Without
// them the loop is the plain one alone.
template <bool kInitials>
void Walker::MatchNames(ListScan& scan, const void* names, const NameMatcher& matcher, size_t patternLength) {
    size_t position = 0;
    size_t index = 0;
    size_t nameStart = 0;
    size_t nameEnd = 0;
    auto findPlain = [&](size_t& start, size_t& end) {
        return storedScan_ ? matcher.FindNextStored(names, scan.count, position, start, end)
                           : matcher.FindNext(buffer_.get(), scan.count, position, start, end);
    };
    auto report = [&] {
        index += CountSeparators(static_cast<const BYTE*>(names) + 2 * position, nameStart - position);
        OnMatch(scan, index, nameStart, nameEnd, patternLength);
        position = nameEnd + 1;
        ++index;
    };
    if constexpr (!kInitials) {
        while (!scan.stopped && findPlain(nameStart, nameEnd)) report();
    } else {
        size_t plainStart = 0;
        size_t plainEnd = 0;
        bool plainFound = findPlain(plainStart, plainEnd);
        while (!scan.stopped) {
            if (initials_->FindNext(scan.raw, scan.count, position, plainFound ? plainStart : scan.count, nameStart,
                                    nameEnd)) {
                report();
                continue;
            }
            if (!plainFound) return;
            nameStart = plainStart;
            nameEnd = plainEnd;
            report();
            plainFound = findPlain(plainStart, plainEnd);
        }
    }
}

void Walker::OnMatch(ListScan& scan, size_t index, size_t nameStart, size_t nameEnd, size_t patternLength) {
    const size_t nameLength = nameEnd - nameStart;
    if (pattern_.noDot && ContainsMappedUnit(scan.raw + 2 * nameStart, nameLength, L'.')) return;
    if ((check_ || !otherMatchers_.empty()) && !PassesTerms(scan, index, nameStart, nameLength)) return;
    if (Ranked() && !scan.classKnown) {
        scan.folderClass = classifier_.Classify(Path());
        scan.classKnown = true;
    }
    if (scan.folderClass.skipped) {
        scan.stopped = true;
        return;
    }
    if (nameLength > 0xFFFF) RaiseDamaged(*cursor_, scan.node, __LINE__);

    ResultItem item{};
    item.kind = scan.kind;
    item.nameLength = static_cast<uint16_t>(nameLength);
    if (scan.kind == ItemFile) {
        if (index >= static_cast<size_t>(scan.record->FileCount())) RaiseDamaged(*cursor_, scan.node, __LINE__);
        const Cache::FileEntry e = scan.record->File(static_cast<int>(index));
        item.size = e.sizeKb;
        item.modified = e.lastWrite;
        item.created = e.created;
        if (mode_ != ModePrograms && mode_ != ModeDownloads) scan.total += item.size;
    } else {
        if (index >= static_cast<size_t>(scan.record->SubfolderCount())) RaiseDamaged(*cursor_, scan.node, __LINE__);
        item.size = static_cast<uint32_t>(scan.record->Subfolder(static_cast<int>(index)).sizeKb);
        if (mode_ == ModeFolderBrowse) scan.total += item.size;
    }
    item.name = set_.CopyUnits(scan.raw + 2 * nameStart, nameLength);
    if (!scan.folderCopy) scan.folderCopy = set_.CopyText(Path());
    item.folder = scan.folderCopy;
    const std::wstring_view name(item.name, nameLength);

    const bool focus = mode_ == ModeFolderBrowse && !request_.focusName.empty() && EqualNoCase(name, request_.focusName);
    const bool remembered = !request_.rememberedName.empty() && !set_.rememberedItem &&
                            EqualNoCase(name, request_.rememberedName) && EqualNoCase(Path(), request_.rememberedFolder);
    if (Ranked()) {
        item.rank = ComputeRank(scan.folderClass.value, scan.kind, mode_, patternLength, pattern_.hasStar, item.name,
                                nameLength, item.size) +
                    scan.folderClass.bonus;
    }
    ResultItem* added = set_.Add(item);
    if (focus) set_.focusItem = added;
    if (remembered) set_.rememberedItem = added;
}

}  // namespace

bool RunSearchWalk(const RequestCopy& request, const WalkEnvironment& environment, ResultSet& set) {
    Walker walker(request, environment, set);
    return walker.Run();
}

}  // namespace QOR40Lib::Search
