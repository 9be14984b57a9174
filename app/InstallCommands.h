// The housekeeping commands an installer or uninstaller runs through the program itself, each
// in a process that does nothing else and then ends with exit code 0:
//   "/Install"   RunInstallFollowUp: old start-up shortcuts and stale autostart values go
//   "/RemoveDB"  RemoveIndexFiles: the volume databases go; the lists, settings and main
//                database stay
//   "/uninst"    RunUninstall: the running instance is closed, then, when the user agrees,
//                the settings key and the data folder go
// Single steps that fail are passed over (a missing shortcut, key or file is no error); only
// the failed deletion of the data folder is reported to the user, and a settings key that
// cannot be deleted is written to the error log.
//
// Main thread only.
#pragma once

#include "Settings.h"
#include "UserPrompt.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::App {

// The autostart value's key and name, in HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
constexpr const wchar_t* kAutostartKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kAutostartValue = L"Zorvex";
// At most this many bytes of the autostart value are read.
constexpr DWORD kAutostartValueBytes = 2048;

// The folder of a program's path: cut at its last "\" (a drive root keeps its backslash, as
// in C:\), then in its long form when GetLongPathNameW gives one within 260 characters.
std::wstring ProgramFolderOf(std::wstring programPath);
// The folder of the running program's module.
std::wstring ProgramFolder();

// Deletes the value valueName of hive\keyPath when it is a string (REG_SZ, at most
// kAutostartValueBytes) that names a program outside programFolder: arguments after a quoted
// path are dropped, the quotes removed, and its folder compared with programFolder (long
// forms, case ignored). Returns whether it deleted the value; a key that cannot be opened
// with write access, another type or a longer value leave everything as it is.
bool FixAutostartEntry(HKEY hive, const wchar_t* keyPath, const std::wstring& programFolder,
                       const wchar_t* valueName);

// "/Install": deletes "Zorvex.lnk" in the user's and in the common start-up folder, then fixes
// the autostart value in HKEY_CURRENT_USER and in HKEY_LOCAL_MACHINE.
void RunInstallFollowUp();

// "/RemoveDB": deletes every file "*.db" of the data folder except the kept names ("qor40.db",
// "options.db", "lh.db", "picks.db", "ml.db", "bfolders.db", and a portable program's
// "settings.db", case ignored), then removes the folder when nothing is left in it. Errors are
// not reported.
void RemoveIndexFiles(const std::wstring& dataFolder);

// Deletes parent\name with all its subkeys, deepest first. Stops at the first failure and
// returns its error code (ERROR_SUCCESS when the key is gone).
LONG DeleteKeyTree(HKEY parent, const wchar_t* name);

// Asks whether to remove all settings and data; on yes deletes the settings key
// HKEY_CURRENT_USER\registryPath with its subkeys (its parent key stays; an empty path names no
// key, as for a portable program) and the data folder with its contents, and warns when the
// folder could not be deleted.
void RemoveUserData(const std::wstring& dataFolder, UserPrompt& prompt,
                    const std::wstring& registryPath = UserData::Settings::kRegistryPath);

// "/uninst", run while the start-up mutex is held: when runningInstance (the main window found
// in this logon session, or nullptr) is given, sends it WM_CLOSE and waits until its process
// has ended; then RemoveUserData. Raises "Sync::WaitForSingleObject failed." when the wait
// fails.
void RunUninstall(HWND runningInstance, const std::wstring& dataFolder, UserPrompt& prompt,
                  const std::wstring& registryPath = UserData::Settings::kRegistryPath);

// "/FinishSetup" and the first-run test: true when the data folder holds no "qor40.db", or
// when finishSetup (the switch is on the command line) is set.
bool IsFirstRun(const std::wstring& dataFolder, bool finishSetup);

}  // namespace QOR40Lib::App
