// The per-user data folder: "Zorvex Data" in the user's application-data folder, or beside a
// portable program.
#pragma once

#include <string>

namespace QOR40Lib::App {

// The application-data folder followed by "\Zorvex Data", or for a portable program (see
// Portable.h) "Zorvex Data" beside the program; raises the special folder's error when the
// shell cannot name the application-data folder.
std::wstring DataFolderPath();

// Creates the folder (an existing one is fine) and proves it usable: it can be entered (the
// current folder is restored at once) and a probe file can be created in it and deleted. False
// when any of that fails.
bool PrepareDataFolder(const std::wstring& folder);

// The message of an unusable data folder, with the folder's path.
std::wstring UnusableDataFolderText(const std::wstring& folder);
inline constexpr wchar_t kInitialisationErrorCaption[] = L"Zorvex 初始化错误";

}  // namespace QOR40Lib::App
