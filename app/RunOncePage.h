// The run-once web page of a first run: the maker's site is told the product version, the
// system, the file system of the Windows volume and the user's locale. The site is fixed when
// the program is built (ZORVEX_WEB_SITE, scheme and host such as "https://example.org"); a
// build that names none opens no page at all.
#pragma once

#include "ProcessState.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::App {

// The configured site, without a trailing slash; empty when the build names none.
std::wstring WebSite();

// 2 for "NTFS", 3 for "FAT32", 4 for "FAT", 1 for anything else (exact, case-sensitive names
// as GetVolumeInformation reports them).
int FileSystemCode(const std::wstring& fileSystemName);

// site + "/zorvex/runonce/?ver=%d.%d.%d&os=%d&fs=%d&lcid=%d"; empty when site is empty.
std::wstring RunOnceAddress(const std::wstring& site, const ProductVersion& version, int os, int fileSystem,
                            LCID lcid);

// The address for this system (os 2 on Windows XP and later, else 1; the Windows folder's
// volume; the user default locale), or empty when no site is configured.
std::wstring RunOnceAddressHere(const ProductVersion& version);

}  // namespace QOR40Lib::App
