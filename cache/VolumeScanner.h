// Builds a volume's index from scratch into a temporary database in the data folder.
//
// The walk is breadth first: the root folder, then the folders of depth 1 in the order of
// their names, then depth 2, and so on; each folder is listed exactly once and written with
// one insert (the root) or one update (every other folder, whose empty node its parent
// allocated so that the parent's record can carry its id). Only the folder being listed is
// buffered; the queue holds folder paths.
//
// Names are stored in ascending upper-case order (UpperCopy, code unit by code unit). A
// listing that already comes in that order (NTFS lists so) is kept as it is; any other is
// sorted, stably.
//
// A folder too large for one record (5,242,880 code units) keeps the sorted prefix of its
// subfolders and then of its files that fits; the rest is left out, with one error-log entry
// for the folder, and the walk goes on.
//
// The object owns the temporary file: unless Release handed the file over, the destructor
// disconnects the cursors, closes the database and deletes the file, also after an exception.
// Runs on the refresh scheduler's thread without any cache lock.
#pragma once

#include "DbNodeCursor.h"
#include "QORDb2.h"

#include "Object.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::Cache {

class IndexedVolume;
struct ScanStatistics;

class VolumeScanner {
public:
    // stopFlag: the host's; volume: read only for its enabled flag during the walk.
    // maxRecordBytes: the largest record written (the field's maximum, 10,485,760 bytes).
    VolumeScanner(const std::wstring& dataFolder, const volatile LONG& stopFlag, const IndexedVolume& volume,
                  ScanStatistics& statistics, DWORD maxRecordBytes);
    ~VolumeScanner();
    VolumeScanner(const VolumeScanner&) = delete;
    VolumeScanner& operator=(const VolumeScanner&) = delete;

    // Creates the temporary database and walks the volume from root ("C:\"). Returns false
    // when the walk was stopped (stop flag or volume disabled).
    bool Walk(const std::wstring& root);
    // The walk could list the root folder. A root that cannot be listed (a volume unplugged
    // or gone to sleep) yields an empty index that must not replace a good one.
    bool RootListed() const { return rootListed_; }
    // Connected to the new database; used for the folder sizes after the walk.
    DB::DbNodeCursor& RecordCursor() { return *recordCursor_; }
    // Disconnects the cursors and closes the database, keeping the file.
    void CloseDatabase();
    const std::wstring& TemporaryPath() const { return temporaryPath_; }
    // The file has been moved into place: the destructor leaves it alone.
    void MarkRenamed() { renamed_ = true; }

private:
    bool Stopping() const;

    const std::wstring& dataFolder_;
    const volatile LONG& stopFlag_;
    const IndexedVolume& volume_;
    ScanStatistics& statistics_;
    const DWORD maxRecordBytes_;
    std::wstring temporaryPath_;
    bool renamed_ = false;
    bool rootListed_ = false;
    System::ObjectPtr<DB::QORDb2> database_;
    System::ObjectPtr<DB::DbNodeCursor> recordCursor_;
    System::ObjectPtr<DB::DbNodeCursor> allocationCursor_;
};

}  // namespace QOR40Lib::Cache
