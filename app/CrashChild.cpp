// Test helper: a process with the crash filter installed that faults on purpose, and a writer
// of archives of given files.
//
//   crash_child worker RECORD ANSWER [nolog]   an access violation in a worker thread while the
//                                              main thread waits; without "nolog" an error-log
//                                              entry is written first
//   crash_child two RECORD ANSWER              two worker threads fault at the same moment
//   crash_child breakpoint RECORD ANSWER       as worker, with the "UnhandledBP" setting on
//   crash_child throw RECORD ANSWER            a worker thread raises an exception nobody catches
//   crash_child zip ARCHIVE FILE ENTRY...      writes ARCHIVE with each FILE as ENTRY; exit 0
//                                              when all were added and the archive closed
//
// The questions are answered by a prompt that appends what it is shown to RECORD (UTF-16LE,
// records ending in U+001E): "SHOW\t<type in hex>\t<caption or empty>\t<text>",
// "OPEN\t<address>", before the fault "THREAD\t<id of the faulting thread>", and after the
// report's question "MAIN\tfrozen" or "MAIN\trunning": whether the main thread, which counts
// in a loop while the workers fault, stood still while the question was shown. ANSWER is
// "yes" or "no" for the report's question; the breakpoint message is answered Cancel once,
// then OK.
#include "CrashReport.h"
#include "Exception.h"
#include "ZipArchive.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

using namespace QOR40Lib;

namespace {

const wchar_t* g_recordPath = nullptr;
// Counted by the main thread until the process ends.
volatile LONG g_mainTicks = 0;

void Record(const std::wstring& text) {
    HANDLE file = CreateFileW(g_recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::wstring record = text + L"\x1e";
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

class RecordingPrompt : public App::UserPrompt {
public:
    explicit RecordingPrompt(bool yes) : yes_(yes) {}

    int Show(const wchar_t* text, const wchar_t* caption, UINT type) override {
        wchar_t typeText[16];
        swprintf(typeText, 16, L"%x", type);
        Record(std::wstring(L"SHOW\t") + typeText + L"\t" + (caption ? caption : L"") + L"\t" + text);
        if ((type & MB_TYPEMASK) == MB_OKCANCEL) return cancelled_++ == 0 ? IDCANCEL : IDOK;
        if ((type & MB_TYPEMASK) == MB_YESNO) {
            const LONG ticks = g_mainTicks;
            Sleep(200);
            Record(g_mainTicks == ticks ? L"MAIN\tfrozen" : L"MAIN\trunning");
            return yes_ ? IDYES : IDNO;
        }
        return IDOK;
    }
    void OpenAddress(const wchar_t* address) override { Record(std::wstring(L"OPEN\t") + address); }

private:
    bool yes_;
    int cancelled_ = 0;
};

HANDLE g_go = nullptr;

// An address whose use is sure to fault: reserved, never committed. (A null pointer is no
// such address under Wine when the process runs as root: the first page may be mapped.)
int* Nowhere() {
    static int* const reserved = static_cast<int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    return reserved;
}

void AccessViolation() {
    int* volatile nowhere = Nowhere();
    *nowhere = 1;
}

unsigned Fault() {
    Record(L"THREAD\t" + std::to_wstring(GetCurrentThreadId()));
    AccessViolation();
    return 0;
}

DWORD WINAPI FaultingThread(void*) { return Fault(); }

DWORD WINAPI ThrowingThread(void*) {
    Record(L"THREAD\t" + std::to_wstring(GetCurrentThreadId()));
    QOR_RAISE(System::ModuleNone, new System::Exception(L"crash_child: nobody catches this.", 0));
}

DWORD WINAPI FaultOnSignal(void*) {
    WaitForSingleObject(g_go, INFINITE);
    AccessViolation();
    return 0;
}

HANDLE StartThread(LPTHREAD_START_ROUTINE body, App::CrashThread slot) {
    HANDLE thread = CreateThread(nullptr, 0, body, nullptr, CREATE_SUSPENDED, nullptr);
    if (!thread) ExitProcess(2);
    App::WatchThreadForCrash(slot, thread);
    ResumeThread(thread);
    return thread;
}

int Zip(int argc, wchar_t** argv) {
    App::ZipArchive archive;
    if (!archive.Create(argv[2])) return 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        char name[App::ZipArchive::kMaxNameBytes + 1] = {};
        WideCharToMultiByte(CP_ACP, 0, argv[i + 1], -1, name, sizeof(name) - 1, nullptr, nullptr);
        if (!archive.AddFile(argv[i], name)) return 1;
    }
    return archive.Close() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && wcscmp(argv[1], L"zip") == 0) return Zip(argc, argv);
    if (argc < 4) return 2;
    const std::wstring mode = argv[1];
    g_recordPath = argv[2];
    static RecordingPrompt prompt(wcscmp(argv[3], L"yes") == 0);

    App::InstallCrashFilter(&prompt);
    App::SetCrashReportVersion(1, 2, L"3.261213-1200");
    App::SetCrashBreakOnUnhandled(mode == L"breakpoint");

    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    App::WatchThreadForCrash(App::CrashThread::Main, self);

    if (!(argc >= 5 && wcscmp(argv[4], L"nolog") == 0)) {
        try {
            QOR_RAISE(System::ModuleNone, new System::Exception(L"crash_child: logged before the fault.", 0));
        } catch (const System::RootExceptionPtr&) {
        }
    }

    Nowhere();
    if (mode == L"two") {
        g_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE threads[] = {StartThread(FaultOnSignal, App::CrashThread::SearchThread),
                            StartThread(FaultOnSignal, App::CrashThread::IconWorker)};
        SetEvent(g_go);
        while (WaitForMultipleObjects(2, threads, TRUE, 0) == WAIT_TIMEOUT) InterlockedIncrement(&g_mainTicks);
    } else {
        HANDLE thread = StartThread(mode == L"throw" ? ThrowingThread : FaultingThread, App::CrashThread::SearchThread);
        while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) InterlockedIncrement(&g_mainTicks);
    }
    // Reached only if the filter let a faulting thread end.
    return 4;
}
