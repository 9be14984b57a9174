/*
 * Provides helpers for the program's tests: a scratch folder on the test drive, a message pump
 * that waits for a condition, paths into the build folder, runs of child programs, and a dialog
 * answerer. RunCaptured starts one PipeReader per output stream before the child is created. It
 * closes its own copies of the writing ends so that each reader's Take returns once the child and
 * anything holding its handles are gone. RunTracingModules acts as the child's debugger and lists
 * each loaded DLL by its export name. MessageBoxAnswerer shares the last box text with the test
 * thread under a critical section, and its count and stop flag through interlocked calls.
 */
#include "AppTestSupport.h"

#include "Handle.h"
#include "TestTempDir.h"

namespace QOR40Lib::App::Testing {

// Any other drive type, including the one reported for an unmapped letter, counts as not mapped.
bool TestDriveMapped() { return GetDriveTypeW(kTestRoot) == DRIVE_FIXED; }

TestDriveFolder::TestDriveFolder(const wchar_t* name) : path_(std::wstring(kTestRoot) + name) {
    // Leftovers of an earlier run are removed first, so each test starts from an empty folder;
    // none of these calls is checked.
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
    // The search starts past path_ and its separator, so only folders below path_ are made; for
    // path_ "T:\x" and relative "a\b\c.txt" it creates "T:\x\a", then "T:\x\a\b", and an existing
    // folder just makes CreateDirectoryW fail.
    for (size_t slash = full.find(L'\\', path_.size() + 1); slash != std::wstring::npos;
         slash = full.find(L'\\', slash + 1)) {
        CreateDirectoryW(full.substr(0, slash).c_str(), nullptr);
    }
    // CREATE_ALWAYS overwrites an existing file; if the file cannot be created, nothing is
    // written.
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
        // Unsigned subtraction keeps elapsed right across a GetTickCount wrap.
        const DWORD elapsed = GetTickCount() - start;
        // done() is asked once more, so a condition met just at the deadline still counts.
        if (elapsed >= timeoutMs) return done();
        // Waits for input, but at most 20 ms or the time left, whichever is less, so done() is
        // polled even when no message arrives; with timeoutMs 1000 and elapsed 990 it waits 10 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A WM_QUIT is dropped instead of ending the pump.
            if (msg.message == WM_QUIT) continue;
            // Thread messages have no window and skip accelerator translation.
            if (accelerators && msg.hwnd && TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

std::wstring BuildFile(const wchar_t* relative) {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, n);
    // Wine names a program started from a folder outside its drives "unix\...", which only
    // the "\\?\" form of the path reaches; that form takes no "..", so folders are cut by hand.
    if (path.size() < 2 || path[1] != L':') path = L"\\\\?\\" + path;
    // For "C:\b\app\zorvex.exe" folder is "C:\b\app", and the result is "C:\b\" plus relative;
    // with no backslash at all, npos + 1 is 0 and relative alone is returned.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + relative;
}

namespace {

// Reads a pipe to its end on a thread of its own, so that neither stream can fill up and
// block the child.
class PipeReader {
public:
    // thread_ is declared last, so pipe_ and bytes_ exist before Read starts.
    explicit PipeReader(HANDLE pipe) : pipe_(pipe), thread_([this] { Read(); }) {}
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
    }
    // Joins first, so bytes_ is complete; this may be called only once, because a second join
    // would throw.
    std::string Take() {
        thread_.join();
        return std::move(bytes_);
    }

private:
    // Stops when ReadFile fails, which happens once every writing end of the pipe is closed, or
    // when it returns zero bytes.
    void Read() {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe_.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes_.append(buffer, got);
    }
    System::HandleHolder pipe_;
    std::string bytes_;
    std::thread thread_;
};

}  // namespace

ProgramRun RunCaptured(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return run;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return run;
    }
    // Only the writing ends are inherited by the child.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    System::HandleHolder childOut(outWrite);
    System::HandleHolder childErr(errWrite);
    // The readers run from here on and block until the child writes or the pipes close.
    PipeReader out(outRead);
    PipeReader err(errRead);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The child shares this process's standard input.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = childOut.Get();
    startup.hStdError = childErr.Get();
    PROCESS_INFORMATION info{};
    // The program is quoted as the first token, so a path with spaces stays one argument.
    std::wstring line = L"\"" + program + L"\" " + arguments;
    // If the start fails, the writing ends are still closed below; both readers then end empty and
    // exitCode keeps its STILL_ACTIVE default.
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    // Only the child holds the writing ends now: the readers end with it.
    childOut.CloseNoThrow();
    childErr.CloseNoThrow();
    if (started) {
        System::HandleHolder process(info.hProcess);
        System::HandleHolder thread(info.hThread);
        // On timeout the child is killed and waited for, and STILL_ACTIVE marks the run as not
        // ended in time.
        if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.Get(), STILL_ACTIVE);
            WaitForSingleObject(process.Get(), INFINITE);
            GetExitCodeProcess(process.Get(), &run.exitCode);
            run.exitCode = STILL_ACTIVE;
        } else {
            GetExitCodeProcess(process.Get(), &run.exitCode);
        }
    }
    run.out = out.Take();
    run.err = err.Take();
    return run;
}

namespace {

// The name in the export directory of the image at base in the process; empty without one.
std::string ExportedName(HANDLE process, const void* base) {
    const auto read = [&](uintptr_t offset, void* into, size_t size) {
        SIZE_T done = 0;
        return ReadProcessMemory(process, static_cast<const char*>(base) + offset, into, size, &done) && done == size;
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!read(0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read(static_cast<uintptr_t>(dos.e_lfanew), &nt, sizeof(nt)) || nt.Signature != IMAGE_NT_SIGNATURE) {
        return std::string();
    }
    const IMAGE_DATA_DIRECTORY& exports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY directory{};
    // An image without an export directory, or one that cannot be read, gives an empty name.
    if (exports.VirtualAddress == 0 || !read(exports.VirtualAddress, &directory, sizeof(directory))) return std::string();
    std::string name;
    char c = 0;
    // Reads one byte at a time, up to 260 characters, and lowercases ASCII only: "KERNEL32.dll"
    // becomes "kernel32.dll".
    while (name.size() < 260 && read(directory.Name + name.size(), &c, 1) && c != 0) {
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

}  // namespace

ModuleRun RunTracingModules(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    ModuleRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    // NUL, inherited as all three standard handles, discards output, so the child never blocks on
    // a full pipe.
    const System::HandleHolder discard(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   &inherit, OPEN_EXISTING, 0, nullptr));
    if (!discard.IsValid()) return run;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = discard.Get();
    startup.hStdOutput = discard.Get();
    startup.hStdError = discard.Get();
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    // DEBUG_ONLY_THIS_PROCESS makes this thread the debugger of the child alone; its descendants
    // are not traced.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &info)) {
        return run;
    }
    const System::HandleHolder process(info.hProcess);
    const System::HandleHolder thread(info.hThread);
    // 64-bit ticks do not wrap during a test.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        DEBUG_EVENT event{};
        const ULONGLONG now = GetTickCount64();
        // With no event before the deadline, the child is killed and detached, and ended stays
        // false.
        if (now >= deadline || !WaitForDebugEvent(&event, static_cast<DWORD>(deadline - now))) {
            TerminateProcess(process.Get(), STILL_ACTIVE);
            DebugActiveProcessStop(info.dwProcessId);
            return run;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The image file handles of these events belong to the debugger and are closed
                // here.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                // One entry per loaded DLL, empty when its name cannot be read, so the list keeps
                // load order and count; the main image is not listed.
                run.modules.push_back(ExportedName(process.Get(), event.u.LoadDll.lpBaseOfDll));
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint is the debugger's; every other exception is the program's.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                    // The program's own handlers see the exception first.
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            default:
                break;
        }
        // Every event is continued, including the last, before the loop may return.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            run.ended = true;
            return run;
        }
    }
}

std::wstring MessageBoxText(HWND box) {
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

// The lock is ready before Watch can use it.
MessageBoxAnswerer::MessageBoxAnswerer(int answer) : answer_(answer) {
    InitializeCriticalSection(&lock_);
    thread_ = std::thread([this] { Watch(); });
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    // Watch sees the flag within about 20 ms, or 220 ms after answering a box; the lock is deleted
    // only after the join.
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

// A compare-exchange of 0 with 0 reads count_ atomically without changing it.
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
    // "#32770" is the dialog class; the first visible dialog of this process stops the
    // enumeration.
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
            // Gives the box time to close; a box still open at the next search is answered and
            // counted again.
            Sleep(200);
        }
        Sleep(20);
    }
}

}  // namespace QOR40Lib::App::Testing
