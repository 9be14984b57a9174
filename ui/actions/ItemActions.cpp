/*
 * Carries out what the user does with result items. DecideOpen only chooses how an open request is
 * handled, from the action flags, the modifier keys and whether the item is a folder or removable;
 * the functions after it perform the chosen step. Path helpers handle drive roots, parent folders
 * and leaf names, and refusal checks stop deleting or renaming a drive root. The shell operations
 * cover clipboard copy, the command window, delete, rename, open, reveal and properties. Failed
 * Win32 setup calls raise through QOR_RAISE_LAST_ERROR, while shell operations report their
 * outcome as a ShellResult, a bool or an error text.
 */
#include "ItemActions.h"

#include "ItemDataObject.h"

#include "Exception.h"
#include "PathUtil.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace QOR40Lib::Ui::Actions {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// FormatMessage allocates the buffer, which is freed with LocalFree; trailing CR and LF characters
// are trimmed, and a code with no text falls back to its decimal number.
std::wstring SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return text;
}

HMONITOR OwnerMonitor(HWND owner) { return MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST); }

}  // namespace

Modifiers CurrentModifiers() {
    // A negative GetKeyState value (high bit set) means the key is down as of the message being
    // processed.
    return Modifiers{GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
}

// Worked cases: a file opened by the user with Shift gets ActBrowse and yields BrowseParent, and
// with Ctrl as well it yields RevealParent. A folder without ActReveal loses ActBrowse, so with no
// keys held it yields BrowseItself.
OpenDecision DecideOpen(DWORD flags, Modifiers keys, bool isFolder, bool removable) {
    const bool byUser = flags & ActByUser;
    // A folder asked to be browsed browses itself; Shift held on it still shows its parent
    // with the folder selected, as Shift does for a file.
    if (isFolder && !(flags & ActReveal)) flags &= ~DWORD{ActBrowse};
    if (byUser && keys.shift) {
        flags |= ActBrowse;
        if (keys.ctrl) flags |= ActReveal;
    }
    // Removable items never browse a parent, and further down a removable folder is opened with
    // the shell instead of being browsed itself.
    if (removable) flags &= ~DWORD{ActBrowse};
    if (flags & ActBrowse) {
        // The returned flags carry the changes made above.
        return {(flags & ActReveal) ? OpenStep::RevealParent : OpenStep::BrowseParent, flags};
    }
    const bool fromMouse = flags & ActMouse;
    // With Alt held, a mouse action copies the path and a keyboard action shows the properties.
    if (byUser && keys.alt) return {fromMouse ? OpenStep::CopyPath : OpenStep::Properties, flags};
    // Ctrl with Shift is excluded here, so on a removable item that chord falls through to the
    // default step.
    if (byUser && keys.ctrl && !keys.shift && !fromMouse) return {OpenStep::CopyPath, flags};
    if (isFolder && !removable) return {OpenStep::BrowseItself, flags};
    return {OpenStep::OpenWithShell, flags};
}

bool IsDriveRoot(std::wstring_view path) {
    // Only the three-character form "X:\" or "X:/" with an ASCII letter counts; "C:" and "C:\a"
    // are not roots.
    if (path.size() != 3 || path[1] != L':' || !IsSeparator(path[2])) return false;
    const wchar_t letter = path[0];
    return (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
}

bool AnyDriveRoot(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
        if (IsDriveRoot(path)) return true;
    }
    return false;
}

std::wstring ParentFolder(std::wstring_view path) {
    if (IsDriveRoot(path)) return {};
    while (path.size() > 3 && IsSeparator(path.back())) path.remove_suffix(1);
    const size_t cut = path.find_last_of(L"\\/");
    // A bare name with no separator has no parent and yields empty text, as a drive root does.
    if (cut == std::wstring_view::npos) return {};
    // "C:\a" lies in the root "C:\", which keeps its backslash.
    return std::wstring(path.substr(0, cut == 2 && path[1] == L':' ? 3 : cut));
}

std::wstring_view LeafName(std::wstring_view path) {
    if (IsDriveRoot(path)) return {};
    while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

const wchar_t* DeleteRefusal(const std::vector<std::wstring>& paths) {
    return AnyDriveRoot(paths) ? kRootDeleteText : nullptr;
}

const wchar_t* RenameRefusal(const std::wstring& path) {
    if (IsDriveRoot(path)) return kRootRenameText;
    // A root is refused before the existence check; a missing item gets the not-found text.
    return PathExists(path) ? nullptr : kFileNotFoundText;
}

// Every path ends with CR LF, the last one included.
std::wstring JoinPathLines(const std::vector<std::wstring>& paths) {
    std::wstring text;
    for (const std::wstring& path : paths) {
        text += path;
        text += L"\r\n";
    }
    return text;
}

namespace {

// A movable, zero-filled global block holding bytes; the caller owns it until the clipboard
// takes it.
HGLOBAL GlobalCopy(const void* bytes, size_t size) {
    // The clipboard takes only GMEM_MOVEABLE memory in SetClipboardData.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!memory) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"GlobalAlloc failed.");
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"GlobalLock failed.");
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// Hands memory to the open clipboard as format; on failure frees it, closes the clipboard and
// raises.
void PutOnClipboard(UINT format, HGLOBAL memory) {
    // On success, ownership passes to the clipboard, so the memory must not be freed here.
    if (SetClipboardData(format, memory)) return;  // the clipboard owns the memory now
    const DWORD error = GetLastError();
    CloseClipboard();
    GlobalFree(memory);
    // The error code is restored because CloseClipboard and GlobalFree may overwrite it before the
    // raise reads it.
    SetLastError(error);
    QOR_RAISE_LAST_ERROR(System::ModuleUi, L"SetClipboardData failed.");
}

}  // namespace

void CopyTextToClipboard(HWND owner, std::wstring_view text) {
    const std::wstring unicode(text);
    // The size includes the terminating null.
    HGLOBAL wide = GlobalCopy(unicode.c_str(), (unicode.size() + 1) * sizeof(wchar_t));
    // The same text in the thread's ANSI code page, for programs that read only CF_TEXT.
    std::string ansi;
    // Passing -1 makes the count include the terminator, so the ANSI copy is null-terminated too;
    // a failed conversion leaves ansi empty, and then only CF_UNICODETEXT is placed.
    const int length = WideCharToMultiByte(CP_THREAD_ACP, 0, unicode.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length > 0) {
        ansi.resize(static_cast<size_t>(length));
        if (!WideCharToMultiByte(CP_THREAD_ACP, 0, unicode.c_str(), -1, ansi.data(), length, nullptr, nullptr)) {
            ansi.clear();
        }
    }
    // The Unicode block is freed here because nothing owns it yet.
    if (!OpenClipboard(owner)) {
        GlobalFree(wide);
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"OpenClipboard failed.");
    }
    // EmptyClipboard makes owner the clipboard owner and removes every other format before the
    // text formats are added.
    EmptyClipboard();
    PutOnClipboard(CF_UNICODETEXT, wide);
    if (!ansi.empty()) {
        HGLOBAL narrow = nullptr;
        // A failed allocation must close the clipboard, which is still open, before the exception
        // leaves; the Unicode text already placed stays on it.
        try {
            narrow = GlobalCopy(ansi.data(), ansi.size());
        } catch (...) {
            CloseClipboard();
            throw;
        }
        PutOnClipboard(CF_TEXT, narrow);
    }
    CloseClipboard();
}

std::wstring CommandWindowParameters(std::wstring_view folder) {
    // A % or a quote in the folder would be read by cmd inside the cd command, so the window then
    // opens with /k alone, and lpDirectory below still starts it in the folder. For C:\Work the
    // parameters are /k cd /d "C:\Work".
    if (folder.find_first_of(L"%\"") != std::wstring_view::npos) return L"/k";
    std::wstring parameters = L"/k cd /d \"";
    parameters += folder;
    parameters += L'"';
    return parameters;
}

void OpenCommandWindow(HWND owner, const std::wstring& folder) {
    wchar_t system[MAX_PATH];
    // A result of MAX_PATH or more means the buffer was too small.
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"GetSystemDirectory failed.");
    const std::wstring program = std::wstring(system, length) + L"\\cmd.exe";
    const std::wstring parameters = CommandWindowParameters(folder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = owner;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"ShellExecuteEx failed.");
}

// Each path ends with a null and one more null ends the list, the form SHFileOperation reads; an
// empty vector gives a single null.
std::wstring DoubleZeroList(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& path : paths) {
        list += path;
        list += L'\0';
    }
    list += L'\0';
    return list;
}

namespace {

ShellResult RunFileOperation(SHFILEOPSTRUCTW& operation) {
    const int status = SHFileOperationW(&operation);
    // An operation the user cancelled counts as Aborted, whatever the status code says.
    if (operation.fAnyOperationsAborted) return ShellResult::Aborted;
    return status == 0 ? ShellResult::Done : ShellResult::Failed;
}

}  // namespace

ShellResult DeleteItems(HWND owner, const std::vector<std::wstring>& paths, bool permanent) {
    // An empty list counts as done without calling the shell.
    if (paths.empty()) return ShellResult::Done;
    const std::wstring list = DoubleZeroList(paths);
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = owner;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    // Unless permanent is set, items go to the Recycle Bin; FOF_WANTNUKEWARNING asks first before
    // deleting items the bin cannot take.
    operation.fFlags = FOF_WANTNUKEWARNING | (permanent ? 0 : FOF_ALLOWUNDO);
    // With no owner window, the operation runs without confirmation, progress or error dialogs.
    if (!owner) operation.fFlags |= FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    return RunFileOperation(operation);
}

ShellResult RenameItem(HWND owner, const std::wstring& fullPath, std::wstring_view newName) {
    std::wstring target = ParentFolder(fullPath);
    // A drive root or a bare name has no parent folder, so it cannot be renamed this way.
    if (target.empty()) return ShellResult::Failed;
    if (!IsSeparator(target.back())) target += L'\\';
    target += newName;
    // A different existing item with the target name gives NameTaken; a change of case only, such
    // as a.txt to A.TXT, passes because the two paths are equal ignoring case.
    if (PathExists(target) && !System::PathUtil::EqualNoCase(target, fullPath)) return ShellResult::NameTaken;
    const std::wstring from = DoubleZeroList({fullPath});
    const std::wstring to = DoubleZeroList({target});
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = owner;
    operation.wFunc = FO_RENAME;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = FOF_ALLOWUNDO;
    if (!owner) operation.fFlags |= FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    return RunFileOperation(operation);
}

bool OpenWithShell(HWND owner, const std::wstring& fullPath, std::wstring& error) {
    const std::wstring folder = ParentFolder(fullPath);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_FLAG_NO_UI keeps the shell from showing error dialogs; on failure the error text
    // goes back to the caller instead.
    info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_HMONITOR | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpFile = fullPath.c_str();
    // The parent folder becomes the working folder of what is started; a path without a parent
    // passes nullptr.
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    info.hMonitor = OwnerMonitor(owner);
    if (ShellExecuteExW(&info)) return true;
    error = SystemErrorText(GetLastError());
    return false;
}

bool RevealInExplorer(HWND owner, const std::wstring& folder, std::wstring_view name) {
    // With a name, the folder opens with that item selected; any failure there falls back to
    // opening the folder alone.
    if (!name.empty()) {
        std::wstring path = folder;
        if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
        path += name;
        PIDLIST_ABSOLUTE item = nullptr;
        if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr)) && item) {
            const HRESULT result = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            CoTaskMemFree(item);
            if (SUCCEEDED(result)) return true;
        }
    }
    // ShellExecuteW returns a value above 32 on success.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

bool ShowProperties(HWND owner, const std::wstring& fullPath) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_HMONITOR;
    info.hwnd = owner;
    info.lpVerb = L"properties";
    info.lpFile = fullPath.c_str();
    info.nShow = SW_SHOWNORMAL;
    info.hMonitor = OwnerMonitor(owner);
    return ShellExecuteExW(&info) != FALSE;
}

bool ShowMultipleProperties(const std::vector<std::wstring>& paths, std::wstring& error) {
    UniqueCom<IDataObject> data = CreateItemDataObject(paths);
    const HRESULT result = SHMultiFileProperties(data.Get(), 0);
    if (SUCCEEDED(result)) return true;
    // The HRESULT is passed to FormatMessage as a code to get its text.
    error = SystemErrorText(static_cast<DWORD>(result));
    return false;
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Unlike PathExists, this also requires the directory attribute.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace QOR40Lib::Ui::Actions
