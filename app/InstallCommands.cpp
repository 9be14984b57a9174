/*
 * Carries out the installer's housekeeping commands: it removes start-up shortcuts and autostart
 * values that name another copy, deletes volume database files, removes the settings key and data
 * folder on uninstall, and tells a first run. The functions keep no state; each one calls the
 * Windows file, registry and shell functions directly and passes over most failures.
 * FixAutostartEntry and ProgramFolder both go through ProgramFolderOf, so two folders are compared
 * in the same long form.
 */
#include "InstallCommands.h"

#include "ErrorLog.h"
#include "Exception.h"
#include "Handle.h"
#include "PathUtil.h"
#include "RegistryKey.h"
#include "SpecialFolders.h"
#include "Sync.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>

namespace QOR40Lib::App {

using System::SpecialFolders;
namespace PathUtil = System::PathUtil;

namespace {

// The leading backslash lets it be appended to a folder path as it stands.
constexpr const wchar_t* kShortcutName = L"\\Zorvex.lnk";
// Registry key names have at most 255 characters.
constexpr DWORD kKeyNameCharacters = 256;

constexpr const wchar_t* kKeptDataFiles[] = {
    L"qor40.db", L"options.db", L"lh.db", L"picks.db", L"ml.db", L"bfolders.db",
    // A portable program's settings (SettingsStore.h): its registry values, no index.
    L"settings.db",
};

// Compares a bare file name with each entry of kKeptDataFiles, ignoring case.
bool IsKeptDataFile(const wchar_t* name) {
    for (const wchar_t* kept : kKeptDataFiles) {
        if (PathUtil::EqualNoCase(name, kept)) return true;
    }
    return false;
}

void DeleteShortcut(SpecialFolders::Index folder) {
    const std::wstring& path = SpecialFolders::Path(folder);
    // An empty path means the folder is unknown, so nothing is deleted; a missing shortcut just
    // makes DeleteFileW fail quietly.
    if (!path.empty()) DeleteFileW((path + kShortcutName).c_str());
}

}  // namespace

std::wstring ProgramFolderOf(std::wstring programPath) {
    // Example: C:\Tools\App\app.exe gives length 12 and keeps C:\Tools\App, while C:\app.exe keeps
    // C:\. A length of zero or less leaves the whole path.
    const int length = PathUtil::FolderLength(programPath);
    if (length > 0) programPath.resize(static_cast<size_t>(length));
    PathUtil::ToLongPath(programPath);
    return programPath;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    // A result of MAX_PATH + 1 means the path was cut off, so it is raised like an error rather
    // than used.
    if (length == 0 || length > MAX_PATH) QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"GetModuleFileName failed.");
    return ProgramFolderOf(std::wstring(path, length));
}

bool FixAutostartEntry(HKEY hive, const wchar_t* keyPath, const std::wstring& programFolder,
                       const wchar_t* valueName) {
    UserData::RegistryKey key;
    if (key.Open(hive, keyPath, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) != ERROR_SUCCESS) return false;

    // One spare character: a stored string need not end in a zero, so the text ends where the
    // returned size says, whatever the value holds.
    wchar_t text[kAutostartValueBytes / sizeof(wchar_t) + 1] = {};
    DWORD type = REG_NONE;
    // size starts at the 2048 bytes the buffer can take; a longer value makes the query fail with
    // ERROR_MORE_DATA, and the value is left alone.
    DWORD size = kAutostartValueBytes;
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    // size is at most 2048, so the index is at most 1024, which is the spare character.
    text[size / sizeof(wchar_t)] = L'\0';

    // Arguments after a quoted path ("...\zorvex.exe" /minimized) are not part of the path.
    if (wchar_t* quote = wcsstr(text, L"\" ")) quote[1] = L'\0';
    PathUnquoteSpacesW(text);
    std::wstring program(text);
    PathUtil::ToLongPath(program);
    if (PathUtil::EqualNoCase(ProgramFolderOf(program), programFolder)) return false;
    // Deleting the value needs KEY_SET_VALUE, which is why the key was opened with write access.
    return RegDeleteValueW(key.Get(), valueName) == ERROR_SUCCESS;
}

void RunInstallFollowUp() {
    // Results are ignored, so each step runs whether or not the others found anything.
    DeleteShortcut(SpecialFolders::UserStartup);
    DeleteShortcut(SpecialFolders::CommonStartup);
    const std::wstring folder = ProgramFolder();
    FixAutostartEntry(HKEY_CURRENT_USER, kAutostartKey, folder, kAutostartValue);
    FixAutostartEntry(HKEY_LOCAL_MACHINE, kAutostartKey, folder, kAutostartValue);
}

void RemoveIndexFiles(const std::wstring& dataFolder) {
    WIN32_FIND_DATAW data;
    {
        // The block closes the search handle before the folder is removed below.
        System::FindHandle find(FindFirstFileW((dataFolder + L"\\*.db").c_str(), &data));
        if (find.IsValid()) {
            do {
                // A folder whose name ends in .db is passed over, as are the kept files.
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsKeptDataFile(data.cFileName)) continue;
                DeleteFileW((dataFolder + L"\\" + data.cFileName).c_str());
            } while (FindNextFileW(find.Get(), &data));
        }
    }
    // Succeeds only when nothing is left in the folder.
    RemoveDirectoryW(dataFolder.c_str());
}

LONG DeleteKeyTree(HKEY parent, const wchar_t* name) {
    {
        UserData::RegistryKey key;
        LONG r = key.Open(parent, name, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
        if (r != ERROR_SUCCESS) return r;
        // Always the first subkey, since each one found is deleted before the next look; a
        // subkey that stays would be found again forever, so the first failure ends the walk.
        for (;;) {
            wchar_t subkey[kKeyNameCharacters + 1];
            // Reset before each call, because RegEnumKeyExW writes the name's length back into it.
            DWORD length = kKeyNameCharacters + 1;
            r = RegEnumKeyExW(key.Get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            // Each recursion closes the child's own key before it deletes the child.
            if (r == ERROR_SUCCESS) r = DeleteKeyTree(key.Get(), subkey);
            if (r != ERROR_SUCCESS) return r;
        }
    }
    // key was closed at the end of the block above, before this deletion of the key itself.
    return RegDeleteKeyW(parent, name);
}

void RemoveUserData(const std::wstring& dataFolder, UserPrompt& prompt, const std::wstring& registryPath) {
    if (prompt.Show(L"移除 Zorvex 的所有设置和数据文件吗？", L"Zorvex 设置",
                    MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TASKMODAL) != IDYES) {
        return;
    }

    // Example: Software\Maker\App gives the parent Software\Maker and the name App. A path without
    // a backslash, including an empty one, skips the registry.
    const size_t slash = registryPath.rfind(L'\\');
    UserData::RegistryKey parent;
    UserData::RegistryKey settings;
    if (slash != std::wstring::npos &&
        parent.Open(HKEY_CURRENT_USER, registryPath.substr(0, slash), KEY_ENUMERATE_SUB_KEYS) == ERROR_SUCCESS &&
        settings.Open(parent.Get(), registryPath.substr(slash + 1), KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        // Opening the settings key only proves that it exists, and it is closed before the tree is
        // deleted.
        settings.Close();
        const LONG r = DeleteKeyTree(parent.Get(), registryPath.c_str() + slash + 1);
        if (r != ERROR_SUCCESS) {
            System::ErrorLog::Write(System::Win32Exception(static_cast<DWORD>(r), L"RegDeleteKey failed."),
                                    System::ModuleNone, __LINE__);
        }
    }

    // The source list ends with two zeros.
    std::wstring from = dataFolder;
    // c_str supplies the second zero after this one.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // Either a nonzero result or an aborted operation counts as a failure.
    if (SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted) {
        prompt.Show(L"移除 Zorvex 数据文件失败", nullptr, MB_OK | MB_ICONWARNING);
    }
}

void RunUninstall(HWND runningInstance, const std::wstring& dataFolder, UserPrompt& prompt,
                  const std::wstring& registryPath) {
    if (runningInstance) {
        DWORD processId = 0;
        GetWindowThreadProcessId(runningInstance, &processId);
        // The process is opened before WM_CLOSE is sent, while its id still names it; SYNCHRONIZE
        // is the right that the wait below needs.
        System::HandleHolder process(processId ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr);
        // SendMessageW returns once the window has handled WM_CLOSE, and the wait below covers the
        // rest of the process's shutdown.
        SendMessageW(runningInstance, WM_CLOSE, 0, 0);
        // A process that could not be opened is not waited for, so RemoveUserData runs at once.
        if (processId != 0 && process.IsValid()) System::Sync::WaitForSingleObject(process.Get(), INFINITE);
    }
    RemoveUserData(dataFolder, prompt, registryPath);
}

bool IsFirstRun(const std::wstring& dataFolder, bool finishSetup) {
    std::wstring path = dataFolder;
    // AppendBackslash makes a folder given with or without a trailing backslash name the same
    // file.
    PathUtil::AppendBackslash(path);
    return !PathUtil::Exists(path + L"qor40.db") || finishSetup;
}

}  // namespace QOR40Lib::App
