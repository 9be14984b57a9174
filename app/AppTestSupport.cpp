#include "AppTestSupport.h"

#include "TestTempDir.h"

namespace QOR40Lib::App::Testing {

bool TestDriveMapped() { return GetDriveTypeW(kTestRoot) == DRIVE_FIXED; }

TestDriveFolder::TestDriveFolder(const wchar_t* name) : path_(std::wstring(kTestRoot) + name) {
    QOR40Lib::Testing::TempDir::RemoveTree(path_);
    RemoveDirectoryW(path_.c_str());
    CreateDirectoryW(path_.c_str(), nullptr);
}

TestDriveFolder::~TestDriveFolder() {
    QOR40Lib::Testing::TempDir::RemoveTree(path_);
    RemoveDirectoryW(path_.c_str());
}

void TestDriveFolder::AddFile(const std::wstring& relative) const {
    const std::wstring full = path_ + L"\\" + relative;
    for (size_t slash = full.find(L'\\', path_.size() + 1); slash != std::wstring::npos;
         slash = full.find(L'\\', slash + 1)) {
        CreateDirectoryW(full.substr(0, slash).c_str(), nullptr);
    }
    HANDLE file = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "zorvex", 6, &written, nullptr);
        CloseHandle(file);
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HACCEL accelerators) {
    const DWORD start = GetTickCount();
    while (!done()) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            if (accelerators && msg.hwnd && TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

std::wstring MessageBoxText(HWND box) {
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

MessageBoxAnswerer::MessageBoxAnswerer(int answer) : answer_(answer) {
    InitializeCriticalSection(&lock_);
    thread_ = std::thread([this] { Watch(); });
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    InterlockedExchange(&stop_, 1);
    thread_.join();
    DeleteCriticalSection(&lock_);
}

std::wstring MessageBoxAnswerer::Text() {
    EnterCriticalSection(&lock_);
    std::wstring text = text_;
    LeaveCriticalSection(&lock_);
    return text;
}

int MessageBoxAnswerer::Count() { return static_cast<int>(InterlockedCompareExchange(&count_, 0, 0)); }

namespace {
struct BoxSearch {
    DWORD process;
    HWND found;
};
BOOL CALLBACK FindBox(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t className[16] = {};
    GetClassNameW(hwnd, className, 16);
    if (process == search->process && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

void MessageBoxAnswerer::Watch() {
    while (!InterlockedCompareExchange(&stop_, 0, 0)) {
        BoxSearch search{GetCurrentProcessId(), nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            const std::wstring text = MessageBoxText(search.found);
            EnterCriticalSection(&lock_);
            text_ = text;
            LeaveCriticalSection(&lock_);
            InterlockedIncrement(&count_);
            // By default the first button: OK of an OK box, or OK of OK/Cancel.
            PostMessageW(search.found, WM_COMMAND, static_cast<WPARAM>(answer_), 0);
            Sleep(200);
        }
        Sleep(20);
    }
}

}  // namespace QOR40Lib::App::Testing
