// Test support: reads a ZIP archive back with zlib's inflate and checks it against the format
// the writer promises (end record, central directory, matching local headers, CRC-32 and sizes).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace QOR40Lib::Testing {

struct ZipEntryRead {
    std::string name;
    std::string bytes;
};

// The entries in directory order; on any inconsistency returns false with a reason in error.
bool ReadZipArchive(const std::wstring& path, std::vector<ZipEntryRead>& entries, std::string& error);

std::string ReadWholeFile(const std::wstring& path);
void WriteWholeFile(const std::wstring& path, const std::string& bytes);

}  // namespace QOR40Lib::Testing
