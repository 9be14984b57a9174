// Path utilities. Paths are wide strings with backslashes, compared without regard to case.
#pragma once

#include "UpperCase.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace QOR40Lib::System::PathUtil {

// Names and paths are told apart by the one case-insensitive comparison (UpperCase.h).
using System::EqualNoCase;

// Exactly a letter A-Z (either case), ":" and "\".
bool IsDriveRoot(std::wstring_view path);
// More than 2 characters that start like a drive root.
bool StartsWithDriveRoot(std::wstring_view path);
// Appends "\" unless the path is empty or already ends in one; returns whether it appended.
bool AppendBackslash(std::wstring& path);
// Length of the folder part: the characters before the last "\" (the first character is not
// looked at). A "\" after ":" stays with the folder (isRoot is set) unless it is the last
// character, which gives 0. 0 when there is no "\".
int FolderLength(std::wstring_view path, bool* isRoot = nullptr);
// folder = the first FolderLength characters, name = what follows the last "\". Without a
// "\" (or for a drive root itself) the folder is the whole path and the name empty.
void SplitPath(std::wstring_view path, std::wstring& folder, std::wstring& name);
bool Exists(const std::wstring& path);
// For a drive root: a zeroed record with the directory attribute, or with withAttributes the
// attributes, times and size of GetFileAttributesEx. Otherwise FindFirstFile's record.
bool GetFindData(const std::wstring& path, WIN32_FIND_DATAW& data, bool withAttributes = false);
// Rebuilds path component by component with the names as the file system stores them (drive
// letter upper-cased); returns whether the last component was found. Components after a
// missing one are kept as given.
bool TrueCasePath(const std::wstring& path, std::wstring& result);
// ORs the hidden and system attributes of every component below the drive root; false when a
// component is missing.
bool HiddenOrSystemOnPath(const std::wstring& path, DWORD& attributes);
// The last "." when a character follows it, else the terminating zero.
const wchar_t* FindExtension(const wchar_t* name);
// Replaces path by GetLongPathNameW's result when that fits in 260 characters and differs
// ignoring case.
void ToLongPath(std::wstring& path);
// Whether path equals folder or lies below it (case ignored).
bool IsSameOrBelow(std::wstring_view path, std::wstring_view folder);
// When path equals oldFolder or lies below it, replaces that leading part by newFolder (one
// backslash between newFolder and the rest) and returns true; otherwise leaves path alone.
bool ReplaceFolderPrefix(std::wstring& path, std::wstring_view oldFolder, std::wstring_view newFolder);

}  // namespace QOR40Lib::System::PathUtil
