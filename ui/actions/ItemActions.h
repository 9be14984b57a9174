// What the user can do to an item of a list: the window-free decisions (which way an activation
// goes, whether an item may be deleted or renamed, the texts handed to the shell and the
// clipboard) and the shell calls that carry them out.
//
// Files are changed only through the shell (SHFileOperationW, ShellExecuteExW); the change
// monitor reports the changes back to the lists. Main thread only: the shell's dialogs are
// modal to the owner window passed in.
#pragma once


#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Ui::Actions {

// Activation flags of OpenItem and BrowseFolder.
enum ActivationFlag : DWORD {
    ActBrowse = 1,       // show the item's folder (or the folder itself) instead of opening it
    ActByUser = 2,       // double click or Enter in a list: Shift, Ctrl and Alt are looked at
    ActMouse = 4,        // activation came from the mouse
    ActReveal = 8,       // with ActBrowse: reveal in an Explorer window instead of browsing
    ActKeyboard = 16,    // activation or menu came from the keyboard
    ActKeepFocus = 32,   // browse without moving the focus to the results list
};
inline constexpr DWORD kDoubleClickFlags = ActByUser | ActMouse;
inline constexpr DWORD kEnterFlags = ActByUser | ActKeyboard;

inline constexpr wchar_t kFileNotFoundText[] = L"请求的文件无法找到。";
inline constexpr wchar_t kFileMovedText[] = L"请求的文件没有找到，\n将替代从它的以前位置打开。";
inline constexpr wchar_t kFileOpenErrorCaption[] = L"文件打开错误";
inline constexpr wchar_t kFolderMissingText[] = L"请求的文件夹无法被删除。";
inline constexpr wchar_t kFolderNavigationCaption[] = L"文件夹导航错误";
inline constexpr wchar_t kShellOpenFailedFormat[] = L"Windows 打开指定项目失败。\r\n\r\n%s";
inline constexpr wchar_t kRootDeleteText[] = L"根文件夹无法被删除。";
inline constexpr wchar_t kRootRenameText[] = L"根文件夹无法被重命名。";

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
// The modifier keys as GetKeyState reports them now.
Modifiers CurrentModifiers();

// What an activation of one item does.
enum class OpenStep {
    OpenWithShell,   // ShellExecuteExW of the item (files, anything on removable media)
    BrowseItself,    // a folder: browse it in the results list
    BrowseParent,    // browse the item's folder with the item selected
    RevealParent,    // reveal the item in an Explorer window
    CopyPath,        // put the item's path on the clipboard
    Properties,      // the shell's properties of the item
};
struct OpenDecision {
    OpenStep step;
    DWORD flags;  // the flags after the modifier rules (for BrowseFolder)
};
// The modifier rules: a folder drops a given ActBrowse unless ActReveal is set; with ActByUser,
// Shift adds ActBrowse and Ctrl+Shift adds ActBrowse and ActReveal; an item on removable media drops
// ActBrowse and always opens through the shell; with ActByUser, Alt copies the path (mouse) or
// shows the properties (keyboard), Ctrl alone copies the path from the keyboard.
OpenDecision DecideOpen(DWORD flags, Modifiers keys, bool isFolder, bool removable);

// True for "X:\" (any case), the form a drive root's full path has.
bool IsDriveRoot(std::wstring_view path);
bool AnyDriveRoot(const std::vector<std::wstring>& paths);
// The folder a path lies in ("C:\a\b" -> "C:\a", "C:\a" -> "C:\"); empty for a root.
std::wstring ParentFolder(std::wstring_view path);
// The last component of a path ("" for a root).
std::wstring_view LeafName(std::wstring_view path);

// The message that refuses deleting paths (a drive root among them), or nullptr.
const wchar_t* DeleteRefusal(const std::vector<std::wstring>& paths);
// The message that refuses renaming the item at path (a drive root, or an item that is gone),
// or nullptr.
const wchar_t* RenameRefusal(const std::wstring& path);

// Each path followed by CR LF.
std::wstring JoinPathLines(const std::vector<std::wstring>& paths);
// Puts text on the clipboard as CF_UNICODETEXT (the system offers the ANSI form from it).
// Raises the failing call's error.
void CopyTextToClipboard(HWND owner, std::wstring_view text);

// The parameters of the command window for folder: "/k cd /d \"<folder>\"". The folder is only
// ever the quoted argument of cd /d, so & ^ ( ) ! in it are plain characters. A folder holding
// a '%' (which cmd.exe expands even inside quotes) or a '"' (which would end the quotes) is not
// put into the command line at all: the window then starts there through its working folder.
std::wstring CommandWindowParameters(std::wstring_view folder);
// Starts "cmd.exe" of the system folder with the verb "open" in folder. Raises when the shell
// refuses.
void OpenCommandWindow(HWND owner, const std::wstring& folder);

// The paths as one list of zero-terminated strings ended by one more zero (SHFileOperationW).
std::wstring DoubleZeroList(const std::vector<std::wstring>& paths);

enum class ShellResult {
    Done,
    Aborted,    // the user cancelled in the shell's dialog
    Failed,
    NameTaken,  // a rename onto the name of another item: refused before the shell is asked
};
// Deletes the paths through the shell (FOF_WANTNUKEWARNING; to the recycle bin unless
// permanent). The caller has refused drive roots.
ShellResult DeleteItems(HWND owner, const std::vector<std::wstring>& paths, bool permanent);
// The message of a rename onto the name of another item.
inline constexpr wchar_t kNameTakenText[] = L"你指定的文件或文件夹名称已存在。请指定一个不同名称。";
// Renames fullPath to newName in the same folder (FO_RENAME, FOF_ALLOWUNDO). A name that
// another item of the folder has is refused (NameTaken) without touching either item; a change
// of case only is a rename.
ShellResult RenameItem(HWND owner, const std::wstring& fullPath, std::wstring_view newName);
// Opens the item through the shell (SEE_MASK_INVOKEIDLIST | SEE_MASK_HMONITOR, the item's folder
// as working folder); false with the system's error text when the shell refuses.
bool OpenWithShell(HWND owner, const std::wstring& fullPath, std::wstring& error);
// Opens folder in an Explorer window, selecting name when one is given.
bool RevealInExplorer(HWND owner, const std::wstring& folder, std::wstring_view name);
// The shell's properties sheet of one item.
bool ShowProperties(HWND owner, const std::wstring& fullPath);
// The shell's properties sheet of several items, over a data object of their paths; false
// with the system's error text when the shell refuses. Raises when a path cannot be parsed.
bool ShowMultipleProperties(const std::vector<std::wstring>& paths, std::wstring& error);

bool PathExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

}  // namespace QOR40Lib::Ui::Actions
