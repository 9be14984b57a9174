/*
 * Implements the filter's checks in a fixed order. Renames and events without a path pass at once.
 * Everything else is checked for a system location, then (files only) for an unreported type.
 * Added or modified items are then checked for hidden or system attributes. The blocked-folder
 * test comes last, since only it takes a lock.
 */
#include "ChangeEventFilter.h"

#include "BlockedFolders.h"
#include "PathUtil.h"
#include "SpecialFolders.h"
#include "UpperCase.h"

#include <algorithm>
#include <array>

namespace QOR40Lib::Monitor {

using System::EqualNoCase;

namespace {

constexpr std::array<std::wstring_view, 44> kUnreportedExtensions = {
    L"DLL", L"CAT", L"VXD", L"SYS", L"OCX", L"AX",  L"CNT", L"DB",  L"DAT", L"INI", L"TMP",
    L"CHM", L"HLP", L"LDB", L"DBB", L"OBJ", L"ILK", L"SCC", L"NCB", L"APS", L"IDB", L"PCH",
    L"PDB", L"SBR", L"DBX", L"IBX", L"MBX", L"PST", L"IDX", L"HDR", L"ISS", L"CAB", L"EX_",
    L"INX", L"DL_", L"SY_", L"LID", L"AS",  L"IND", L"ARL", L"AUT", L"STG", L"PH",  L"ORG",
};

constexpr std::array<std::wstring_view, 7> kUnreportedFileNames = {
    L"IKERNEL.EXE", L"_ISDEL.EXE", L"SETUP.INS", L"SETUP.DBG",
    L"SETUP.BMP",   L"DATA.TAG",   L"LAYOUT.BIN",
};

// The result has the input's length and is filled by UpperCopy, so names compare directly against
// the upper-case tables above.
std::wstring Upper(const std::wstring& text) {
    std::wstring upper(text.size(), L'\0');
    System::UpperCopy(text.c_str(), upper.data(), static_cast<int>(text.size()));
    return upper;
}

}  // namespace

ChangeEventFilter::Folders ChangeEventFilter::UserFolders() {
    using System::SpecialFolders;
    Folders folders{SpecialFolders::Path(SpecialFolders::Windows),
                    SpecialFolders::Path(SpecialFolders::Recent), std::wstring()};
    const std::wstring& profile = SpecialFolders::Path(SpecialFolders::Profile);
    // Without a profile path, hive stays empty and IsSystemLocation skips it.
    if (!profile.empty()) folders.hive = profile + L"\\NTUSER.DAT";
    return folders;
}

ChangeEventFilter::ChangeEventFilter(Folders folders, UserData::BlockedFolders* blocked)
    : folders_(std::move(folders)), blocked_(blocked) {}

bool ChangeEventFilter::IsUnreportedExtension(std::wstring_view upperExtension) {
    return std::find(kUnreportedExtensions.begin(), kUnreportedExtensions.end(), upperExtension) !=
           kUnreportedExtensions.end();
}

bool ChangeEventFilter::IsUnreportedFileName(std::wstring_view upperName) {
    return std::find(kUnreportedFileNames.begin(), kUnreportedFileNames.end(), upperName) !=
           kUnreportedFileNames.end();
}

bool ChangeEventFilter::Accepts(const ChangeEvent& event) const {
    // Returning before the wstring is built keeps a null path from being read.
    if (event.kind == ChangeRenamed || !event.path) return true;
    const std::wstring path(event.path);
    if (IsSystemLocation(path)) return false;
    // Folder events skip the type checks, so a folder named X.DLL is still reported.
    if ((event.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsUnreportedFile(path)) return false;
    if (event.kind == ChangeAdded || event.kind == ChangeModified) {
        DWORD attributes = 0;
        // A failed attribute read drops the event; otherwise a hidden or system bit in attributes
        // drops it on the next line.
        if (!System::PathUtil::HiddenOrSystemOnPath(path, attributes)) return false;
        if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
    }
    return !IsBlocked(path);
}

bool ChangeEventFilter::IsSystemLocation(std::wstring_view path) const {
    using System::PathUtil::IsSameOrBelow;
    // The Windows and Recent folders match themselves and anything below them; the hive matches
    // only its exact path, ignoring case.
    return IsSameOrBelow(path, folders_.windows) || IsSameOrBelow(path, folders_.recent) ||
           (!folders_.hive.empty() && EqualNoCase(path, folders_.hive));
}

bool ChangeEventFilter::IsUnreportedFile(const std::wstring& path) {
    std::wstring folder, name;
    System::PathUtil::SplitPath(path, folder, name);
    const std::wstring upperName = Upper(name);
    const wchar_t* extension = System::PathUtil::FindExtension(upperName.c_str());
    // For LIB.DLL, extension points at ".DLL", and "DLL" is in the table; a pointer not at a dot
    // means there is no extension.
    if (*extension == L'.' && IsUnreportedExtension(extension + 1)) return true;
    return IsUnreportedFileName(upperName);
}

bool ChangeEventFilter::IsBlocked(const std::wstring& path) const {
    if (!blocked_) return false;
    // The blocked list is read under its own lock.
    System::ScopedLock lock(blocked_->Lock());
    return blocked_->IsBlocked(path, UserData::BlockMonitorList, false);
}

}  // namespace QOR40Lib::Monitor
