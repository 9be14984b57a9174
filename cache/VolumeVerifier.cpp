/*
 * Compares the volume's index with the disk by walking both depth first from the root folder. For
 * each folder, Walk lists the disk through the scanner's FolderListing, cut to one record, and
 * reads the stored record. It then merges the two upper-case-ordered sides, subfolders first and
 * then files: matched subfolders are walked recursively, matched files are compared by KB, and
 * leftovers are reported as missing, extra or of the wrong kind. Each call returns the disk KB
 * below its folder and whether that subtree matched, and summary accumulates across the whole
 * recursion.
 */
#include "VolumeVerifier.h"

#include "DirectoryRecord.h"
#include "PathChain.h"
#include "VolumeTree.h"

#include "Exception.h"

#include <algorithm>
#include <vector>

namespace QOR40Lib::Cache {

namespace {

// A path of 260 characters or more is listed as empty, as the scanner stores it, so its index side
// should be empty too.
constexpr size_t kMaxPath = 260;

// One entry of a folder, from either side, in the record's order.
struct Item {
    std::wstring name;
    bool folder;
    DWORD sizeKb;       // files: the KB; folders: the stored folder size (index side)
    DWORD node = 0;     // index side: the folder's node
    bool loops = false; // disk side: a link onto its own path, never entered
};

// Joins without doubling the root's backslash: "T:\" and "a" give "T:\a", and "T:\a" and "b" give
// "T:\a\b". folder must not be empty.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// One Walk serves a whole verification: its listing and text buffers are reused from folder to
// folder, and summary is shared by every level of the recursion.
class Walk {
public:
    Walk(DB::DbNodeCursor& cursor, DWORD maxRecordBytes, const std::function<void(const VolumeDifference&)>& report)
        : cursor_(cursor), maxRecordBytes_(maxRecordBytes), report_(report) {}

    struct Result {
        DWORD diskKb = 0;
        bool clean = true;
    };

    Result Folder(const std::wstring& path, DWORD node, int depth) {
        // The recursion follows node ids read from the index, so it is bounded at the depth a
        // PathChain can hold; going deeper raises the damaged-record exception for this node.
        if (depth > PathChain::kMaxDepth) VolumeTree::RaiseDamagedRecord(cursor_, node, System::ModuleCacheMain, __LINE__);
        ++summary.folders;
        Side disk, index;
        ListDisk(path, disk);
        ReadIndex(node, index);
        Result result;
        std::vector<const Item*> diskOnly, indexOnly;
        // Both sides are in upper-case order within each kind.
        Merge(disk.folders, index.folders, diskOnly, indexOnly, [&](const Item& d, const Item& i) {
            const std::wstring itemPath = JoinPath(path, d.name);
            Result below;
            // A looping link is counted but never entered, so below stays at zero KB and clean,
            // and its stored size is compared with 0.
            if (d.loops) {
                ++summary.folders;
            } else {
                below = Folder(itemPath, i.node, depth + 1);
            }
            result.diskKb += below.diskKb;
            if (!below.clean) {
                result.clean = false;
            } else if (static_cast<LONG>(below.diskKb) != static_cast<LONG>(i.sizeKb)) {
                Report({DifferenceKind::WrongFolderSize, itemPath, true, static_cast<LONG>(below.diskKb),
                        static_cast<LONG>(i.sizeKb)});
                result.clean = false;
            }
        });
        // Each matched file adds its disk KB to the folder's total whether or not it differs from
        // the stored KB.
        Merge(disk.files, index.files, diskOnly, indexOnly, [&](const Item& d, const Item& i) {
            ++summary.files;
            result.diskKb += d.sizeKb;
            if (d.sizeKb != i.sizeKb) {
                Report({DifferenceKind::WrongSize, JoinPath(path, d.name), false, d.sizeKb, i.sizeKb});
                result.clean = false;
            }
        });
        // A name left on both sides is a folder on one and a file on the other.
        for (const Item* d : diskOnly) {
            // Both Merge calls append to the same leftover lists, so one name can be disk-only as
            // a folder and index-only as a file. Disk-only files still add their KB, while a
            // disk-only folder is not walked and adds nothing.
            if (!d->folder) result.diskKb += d->sizeKb;
            const std::wstring itemPath = JoinPath(path, d->name);
            auto other = std::find_if(indexOnly.begin(), indexOnly.end(), [&](const Item* i) {
                return i && VolumeTree::CompareUpper(i->name, d->name) == 0;
            });
            if (other != indexOnly.end()) {
                *other = nullptr;
                Report({DifferenceKind::WrongKind, itemPath, d->folder});
            } else {
                Report({DifferenceKind::Missing, itemPath, d->folder});
            }
            result.clean = false;
        }
        for (const Item* i : indexOnly) {
            if (!i) continue;
            Report({DifferenceKind::Extra, JoinPath(path, i->name), i->folder});
            result.clean = false;
        }
        return result;
    }

    VerifySummary summary;

private:
    void Report(const VolumeDifference& difference) {
        ++summary.differences;
        report_(difference);
    }

    struct Side {
        std::vector<Item> folders;
        std::vector<Item> files;
    };

    // Walks two name-ordered sequences: both(disk, index) for a name on both sides, the others
    // are collected.
    template <class Both>
    static void Merge(const std::vector<Item>& disk, const std::vector<Item>& index, std::vector<const Item*>& diskOnly,
                      std::vector<const Item*>& indexOnly, Both both) {
        // A two-pointer merge of lists sorted by CompareUpper: once one side runs out, order is
        // forced so that the rest of the other side becomes leftovers. The collected pointers
        // point into disk and index, which are Folder's Side locals and outlive them.
        size_t i = 0, j = 0;
        while (i < disk.size() || j < index.size()) {
            const int order = i == disk.size()    ? 1
                              : j == index.size() ? -1
                                                  : VolumeTree::CompareUpper(disk[i].name, index[j].name);
            if (order == 0) {
                both(disk[i++], index[j++]);
            } else if (order < 0) {
                diskOnly.push_back(&disk[i++]);
            } else {
                indexOnly.push_back(&index[j++]);
            }
        }
    }

    // What the scanner would store for the folder now; a folder it cannot list (or whose
    // path is too long) is stored empty.
    void ListDisk(const std::wstring& path, Side& side) {
        if (path.size() >= kMaxPath || !listing_.List(path)) return;
        // Cutting to one record's size drops the same entries the scanner could not store, so they
        // are not reported as missing.
        listing_.FitRecord(maxRecordBytes_);
        for (size_t i = 0; i < listing_.SubfolderCount(); ++i)
            side.folders.push_back({std::wstring(listing_.SubfolderName(i)), true, 0, 0, listing_.SubfolderLoops(i)});
        for (size_t i = 0; i < listing_.FileCount(); ++i)
            side.files.push_back({std::wstring(listing_.FileName(i)), false, listing_.File(i).sizeKb});
    }

    void ReadIndex(DWORD node, Side& side) {
        VolumeTree::ReadFolderRecord(cursor_, node, text_, System::ModuleCacheMain);
        // text_ holds wchar_t code units, and DirectoryRecord takes a byte length, so the size is
        // doubled.
        const DirectoryRecord record(text_.data(), static_cast<DWORD>(text_.size() * 2));
        for (SubfolderNameIterator it(record); !it.AtEnd(); it.Next()) {
            const SubfolderEntry entry = record.Subfolder(it.Index());
            // The stored size becomes a DWORD here; Folder casts it back to LONG before comparing.
            side.folders.push_back({it.NameString(), true, static_cast<DWORD>(entry.sizeKb), entry.node});
        }
        for (FileNameIterator it(record); !it.AtEnd(); it.Next())
            side.files.push_back({it.NameString(), false, record.File(it.Index()).sizeKb});
    }

    DB::DbNodeCursor& cursor_;
    const DWORD maxRecordBytes_;
    const std::function<void(const VolumeDifference&)>& report_;
    VolumeTree::FolderListing listing_;
    std::wstring text_;
};

}  // namespace

std::wstring VolumeDifference::Text() const {
    const wchar_t* item = folder ? L"folder" : L"file";
    switch (kind) {
        case DifferenceKind::Missing:
            return System::Format(L"missing %ls %ls", item, path.c_str());
        case DifferenceKind::Extra:
            return System::Format(L"extra %ls %ls", item, path.c_str());
        case DifferenceKind::WrongKind:
            // folder describes the disk side, so the index side is named as the other kind.
            return System::Format(L"kind %ls: a %ls on the disk, a %ls in the index", path.c_str(), item,
                                  folder ? L"file" : L"folder");
        case DifferenceKind::WrongSize:
            return System::Format(L"size %ls: %lld KB on the disk, %lld KB in the index", path.c_str(), diskKb, indexKb);
        case DifferenceKind::WrongFolderSize:
            return System::Format(L"folder size %ls: %lld KB on the disk, %lld KB in the index", path.c_str(), diskKb,
                                  indexKb);
    }
    return std::wstring();
}

VerifySummary VerifyVolume(DB::DbNodeCursor& cursor, const std::wstring& root, DWORD maxRecordBytes,
                           const std::function<void(const VolumeDifference&)>& report) {
    Walk walk(cursor, maxRecordBytes, report);
    // The root folder's node is the one after the database's root node. Without it, the whole
    // volume is one Missing difference and no folder is counted.
    cursor.MoveFirst();
    if (!cursor.MoveNext()) {
        walk.summary.differences = 1;
        report({DifferenceKind::Missing, root, true});
        return walk.summary;
    }
    walk.Folder(root, cursor.Position(), 1);
    return walk.summary;
}

}  // namespace QOR40Lib::Cache
