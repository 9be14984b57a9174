// Compares a volume's index with the disk: every folder and file, its kind, its size in KB and
// every stored folder size. Used by "zvfind verify" when the index is in doubt, and by the
// tests of change application.
//
// The disk is read with the scanner's own listing rule (VolumeTree::FolderListing, cut to what
// one record holds), so a freshly built index has no difference. Each difference is reported
// once: a folder found only on one side is one difference (nothing below it is compared), and
// a folder size is reported only when nothing below the folder differs, so that one missing
// file does not also show as a wrong size of every folder above it.
//
// Runs on the caller's thread with the volume's lock held (the database is only read).
#pragma once

#include "DbNodeCursor.h"

#include <windows.h>

#include <functional>
#include <string>

namespace QOR40Lib::Cache {

enum class DifferenceKind {
    Missing,          // on the disk, not in the index
    Extra,            // in the index, not on the disk
    WrongKind,        // a folder on one side, a file on the other
    WrongSize,        // a file whose size in KB differs
    WrongFolderSize,  // a folder whose stored size differs from the KB of the files below it
};

struct VolumeDifference {
    DifferenceKind kind;
    std::wstring path;
    // Missing, Extra: the item is a folder. WrongKind: it is a folder on the disk.
    bool folder = false;
    // WrongSize, WrongFolderSize: the KB on the disk and in the index.
    LONGLONG diskKb = 0;
    LONGLONG indexKb = 0;

    // One line: "missing file T:\a\b.txt", "extra folder T:\old", "kind T:\x: a folder on
    // the disk, a file in the index", "size T:\f: 12 KB on the disk, 11 KB in the index",
    // "folder size T:\d: 120 KB on the disk, 100 KB in the index".
    std::wstring Text() const;
};

struct VerifySummary {
    ULONGLONG folders = 0;  // folders compared (on both sides)
    ULONGLONG files = 0;    // files compared (on both sides)
    ULONGLONG differences = 0;
};

// cursor: connected to the volume database. root: the volume root ("T:\"). maxRecordBytes:
// the longest record the index holds (DriveIndexHost::MaxRecordBytes). report is called once
// per difference, in walk order (depth first, names in the record's order). Damaged records
// raise DbException as their reader does.
VerifySummary VerifyVolume(DB::DbNodeCursor& cursor, const std::wstring& root, DWORD maxRecordBytes,
                           const std::function<void(const VolumeDifference&)>& report);

}  // namespace QOR40Lib::Cache
