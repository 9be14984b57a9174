// The moment since which a volume's index is known to hold every change of its disk, kept
// beside the index in the data folder, one small file per volume: key + ".since.db".
//
//   Offset  Size  Content (little-endian)
//   0       4     the tag "ZVSI" (the bytes 'Z' 'V' 'S' 'I')
//   4       8     FILETIME (UTC): the "lv" of the index the moment belongs to (its last rebuild)
//   12      8     FILETIME (UTC): the moment
//   20      4     the database engine's checksum (db/Checksum.h) of bytes 0 to 19
//
// A file that is missing, of another length, with another tag or checksum, or written for
// another build of the index (its "lv" differs: a rebuild, a reset or a crash came between)
// gives no moment; the catch-up pass then relists every folder, which costs time and never
// correctness. The database formats are unchanged: the moment is no field of the main
// database, and an older program simply leaves the file alone.
//
// Writing goes to key + ".since.saving.db" first, which is then moved over the file in one
// step: a crash leaves the old moment or the new one. Both names end in ".db", so the removal of
// the index files also removes them.
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::Cache {

inline constexpr DWORD kIndexMomentBytes = 24;

// The file of the volume with that key in the data folder.
std::wstring IndexMomentPath(const std::wstring& dataFolder, const std::wstring& key);

// The moment stored for the index built at indexTime; false when the file gives none.
bool ReadIndexMoment(const std::wstring& path, const FILETIME& indexTime, FILETIME& moment);

// Stores the moment for the index built at indexTime. Raises Win32Exception when the file
// cannot be written or moved into place (the old file then stays).
void WriteIndexMoment(const std::wstring& path, const FILETIME& indexTime, const FILETIME& moment);

}  // namespace QOR40Lib::Cache
