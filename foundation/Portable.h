// Portable mode: a file named "portable" beside the program makes the program and its console
// tool keep the data folder ("Zorvex Data") and the settings beside the program, instead of in
// the user's application-data folder and the registry. The portable zip ships the marker; an
// installed program has none.
#pragma once

#include <string>

namespace QOR40Lib::System {

inline constexpr wchar_t kPortableMarkerName[] = L"portable";
inline constexpr wchar_t kDataFolderName[] = L"Zorvex Data";

// The folder of programPath when a file (not a folder) named "portable" lies in it; empty
// otherwise.
std::wstring PortableFolderOf(const std::wstring& programPath);

// PortableFolderOf the running program's module, looked up once per process (the marker is
// not expected to come or go while the program runs). Uses the kernel only.
const std::wstring& PortableFolder();

// The portable data folder: PortableFolder() + "\Zorvex Data"; empty when not portable.
std::wstring PortableDataFolder();

}  // namespace QOR40Lib::System
