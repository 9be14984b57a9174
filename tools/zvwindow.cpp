// zvwindow: waits for the running Zorvex window of this session, or closes it, from outside.
//
//   zvwindow ready [SECONDS]  waits until the main window exists and its interface is enabled
//                             (the mode toolbar is enabled once the cache is ready)
//   zvwindow close [SECONDS]  cancels the dialogs the main window owns, posts WM_CLOSE to the
//                             main window (its exit routine runs) and waits until the process
//                             has ended
//   zvwindow about [SECONDS]  opens the About box (帮助 > 关于 Zorvex) and waits until it shows
//   zvwindow type TEXT        puts TEXT into the search box and runs it as Enter would
//   zvwindow key KEY          sends the command of a mode key: F3 F6 F7 F8 F9 F10 ^F10 ^F3
//   zvwindow settle           waits (at most 10 s) until the results list's row count has kept
//                             still for half a second and no search is pending
//   zvwindow item-menu        opens the item menu of the results list's first row, as a right
//                             click there does, and waits until it is shown
//   zvwindow tray-menu        opens the tray menu at the bottom-right corner of the screen, as a
//                             right click on the tray icon does, and waits until it is shown
//   zvwindow command ID       posts the command ID to the main window (4 exit, 131 refresh the
//                             cache, ...) and waits until a message box or dialog of the
//                             program is shown (at most 10 s; it may show none)
//   zvwindow escape           presses Esc (closes the menu or message box that has the focus)
// SECONDS defaults to 30. Exit code 0 on success, 1 when no window was found, 2 on time-out,
// 3 for a wrong command line.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

namespace {

constexpr wchar_t kMainClass[] = L"QOR40WndClass";
constexpr int kTopRebarId = 207;
constexpr int kModeBarId = 205;
constexpr int kSearchBoxId = 210;
constexpr int kResultsId = 202;
constexpr UINT kRunSearchBox = WM_USER + 204;
constexpr UINT kTrayNotify = WM_USER + 201;
constexpr DWORD kShownPatienceMs = 10000;
constexpr UINT kAboutCommand = 104;
constexpr wchar_t kDialogClass[] = L"#32770";

struct ModeKey {
    const wchar_t* name;
    UINT command;
};
constexpr ModeKey kModeKeys[] = {
    {L"F3", 172}, {L"F6", 173}, {L"F7", 174}, {L"F8", 175}, {L"F9", 176}, {L"F10", 177}, {L"^F10", 178}, {L"^F3", 171},
};

bool InterfaceEnabled(HWND window) {
    HWND rebar = GetDlgItem(window, kTopRebarId);
    HWND modeBar = rebar ? GetDlgItem(rebar, kModeBarId) : nullptr;
    return modeBar && IsWindowEnabled(modeBar);
}

int WaitReady(DWORD seconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(kMainClass, nullptr);
        if (window && InterfaceEnabled(window)) return 0;
        if (GetTickCount() - start >= seconds * 1000) return window ? 2 : 1;
        Sleep(50);
    }
}

// The first visible dialog that window owns, or nullptr.
HWND OwnedDialog(HWND window) {
    struct Search {
        HWND owner;
        HWND found;
    } search{window, nullptr};
    EnumThreadWindows(
        GetWindowThreadProcessId(window, nullptr),
        [](HWND candidate, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            wchar_t name[16] = {};
            GetClassNameW(candidate, name, 16);
            if (wcscmp(name, kDialogClass) == 0 && IsWindowVisible(candidate) && GetWindow(candidate, GW_OWNER) == s->owner) {
                s->found = candidate;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int About(DWORD seconds) {
    HWND window = FindWindowW(kMainClass, nullptr);
    if (!window) return 1;
    PostMessageW(window, WM_COMMAND, kAboutCommand, 0);
    const DWORD start = GetTickCount();
    while (!OwnedDialog(window)) {
        if (GetTickCount() - start >= seconds * 1000) return 2;
        Sleep(50);
    }
    return 0;
}

int Close(DWORD seconds) {
    HWND window = FindWindowW(kMainClass, nullptr);
    if (!window) return 1;
    for (int i = 0; i < 100; ++i) {
        HWND dialog = OwnedDialog(window);
        if (!dialog) break;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        Sleep(50);
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (!process) return 0;
    const DWORD wait = WaitForSingleObject(process, seconds * 1000);
    CloseHandle(process);
    return wait == WAIT_OBJECT_0 ? 0 : 2;
}

int Type(const wchar_t* text) {
    HWND window = FindWindowW(kMainClass, nullptr);
    HWND rebar = window ? GetDlgItem(window, kTopRebarId) : nullptr;
    HWND box = rebar ? GetDlgItem(rebar, kSearchBoxId) : nullptr;
    if (!box) return 1;
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(window, kRunSearchBox, 0, 0);
    return 0;
}

int Key(const wchar_t* name) {
    HWND window = FindWindowW(kMainClass, nullptr);
    if (!window) return 1;
    for (const ModeKey& key : kModeKeys) {
        if (wcscmp(key.name, name) == 0) {
            SendMessageW(window, WM_COMMAND, key.command, 0);
            return 0;
        }
    }
    return 3;
}

int Settle() {
    HWND window = FindWindowW(kMainClass, nullptr);
    HWND results = window ? GetDlgItem(window, kResultsId) : nullptr;
    if (!results) return 1;
    const DWORD start = GetTickCount();
    LRESULT last = -1;
    DWORD stillSince = GetTickCount();
    while (GetTickCount() - start < 10000) {
        const LRESULT count = SendMessageW(results, LVM_GETITEMCOUNT, 0, 0);
        if (count != last) {
            last = count;
            stillSince = GetTickCount();
        } else if (GetTickCount() - stillSince >= 500) {
            return 0;
        }
        Sleep(50);
    }
    return 2;
}

// True once `shown` holds, polled for at most kShownPatienceMs.
template <class Condition>
bool WaitShown(Condition shown) {
    const DWORD start = GetTickCount();
    while (!shown()) {
        if (GetTickCount() - start >= kShownPatienceMs) return false;
        Sleep(50);
    }
    return true;
}

bool MenuShown() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu);
}

int ItemMenu() {
    HWND window = FindWindowW(kMainClass, nullptr);
    HWND results = window ? GetDlgItem(window, kResultsId) : nullptr;
    if (!results) return 1;
    // The first row lies below the column header (when the view has one).
    RECT list{}, header{};
    GetWindowRect(results, &list);
    LONG top = list.top;
    if (HWND head = FindWindowExW(results, nullptr, L"SysHeader32", nullptr); head && IsWindowVisible(head)) {
        GetWindowRect(head, &header);
        top = header.bottom;
    }
    const POINT at{list.left + 60, top + 8};
    SetCursorPos(at.x, at.y);
    PostMessageW(results, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(results), MAKELPARAM(at.x, at.y));
    return WaitShown(MenuShown) ? 0 : 2;
}

int TrayMenu() {
    HWND window = FindWindowW(kMainClass, nullptr);
    if (!window) return 1;
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 40, GetSystemMetrics(SM_CYSCREEN) - 20);
    // The program places the menu where the right button went down on the icon.
    PostMessageW(window, kTrayNotify, 1, WM_RBUTTONDOWN);
    PostMessageW(window, kTrayNotify, 1, WM_CONTEXTMENU);
    return WaitShown(MenuShown) ? 0 : 2;
}

int Command(const wchar_t* id) {
    HWND window = FindWindowW(kMainClass, nullptr);
    if (!window) return 1;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    PostMessageW(window, WM_COMMAND, wcstoul(id, nullptr, 10), 0);
    const auto dialogShown = [processId] {
        for (HWND dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); dialog;
             dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(dialog, &owner);
            if (owner == processId && IsWindowVisible(dialog)) return true;
        }
        return false;
    };
    return WaitShown(dialogShown) ? 0 : 2;
}

int Escape() {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, keys, sizeof(INPUT)) == 2 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 3;
    const DWORD seconds = argc > 2 ? static_cast<DWORD>(wcstoul(argv[2], nullptr, 10)) : 30;
    if (wcscmp(argv[1], L"ready") == 0) return WaitReady(seconds);
    if (wcscmp(argv[1], L"close") == 0) return Close(seconds);
    if (wcscmp(argv[1], L"type") == 0 && argc > 2) return Type(argv[2]);
    if (wcscmp(argv[1], L"key") == 0 && argc > 2) return Key(argv[2]);
    if (wcscmp(argv[1], L"settle") == 0) return Settle();
    if (wcscmp(argv[1], L"item-menu") == 0) return ItemMenu();
    if (wcscmp(argv[1], L"tray-menu") == 0) return TrayMenu();
    if (wcscmp(argv[1], L"command") == 0 && argc > 2) return Command(argv[2]);
    if (wcscmp(argv[1], L"escape") == 0) return Escape();
    if (wcscmp(argv[1], L"about") == 0) return About(seconds);
    return 3;
}
