// What the program's tests share: files on the test drive T:, a message pump that waits for a
// condition, and a watcher that answers the message box a window opens.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>
#include <thread>

namespace QOR40Lib::App::Testing {

// Root of the test drive that the test script maps.
inline constexpr wchar_t kTestRoot[] = L"T:\\";
bool TestDriveMapped();

// A fresh folder on T: for one test, removed with its content at the end.
class TestDriveFolder {
public:
    explicit TestDriveFolder(const wchar_t* name);
    ~TestDriveFolder();
    const std::wstring& Path() const { return path_; }
    // Creates the file (and its folders) with a few bytes.
    void AddFile(const std::wstring& relative) const;

private:
    std::wstring path_;
};

// Serves this thread's messages (accelerators translated against the message's window, as the
// program's loop does) until done() holds or the time is up; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HACCEL accelerators = nullptr);

// Watches, on its own thread, for a message box (any dialog) of this process and closes it with
// the answer (its first button, OK, unless told), keeping its text. Ends with the object.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(int answer = IDOK);
    ~MessageBoxAnswerer();
    // The text of the last box closed (empty when none).
    std::wstring Text();
    int Count();

private:
    void Watch();
    int answer_;
    volatile LONG stop_ = 0;
    volatile LONG count_ = 0;
    CRITICAL_SECTION lock_;
    std::wstring text_;
    std::thread thread_;
};

// The text of a message box (its static control 0xFFFF).
std::wstring MessageBoxText(HWND box);

// A file of the build folder, such as L"tools\\zvfind.exe" or L"app\\zorvex.exe".
std::wstring BuildFile(const wchar_t* relative);

// What a console program printed and how it ended.
struct ProgramRun {
    DWORD exitCode = STILL_ACTIVE;  // STILL_ACTIVE: not ended in time (then terminated)
    std::string out;                // standard output, as written
    std::string err;                // standard error, as written
};

// Runs the program with standard output and error captured; waits at most timeoutMs.
ProgramRun RunCaptured(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs);

// The DLLs a console program loaded, seen as its debugger.
struct ModuleRun {
    bool ended = false;                // false: not ended in time (then terminated)
    std::vector<std::string> modules;  // the names in their export directories, lower case, in load order
};

// Runs the program as a debuggee with its output discarded; waits at most timeoutMs.
ModuleRun RunTracingModules(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs);

}  // namespace QOR40Lib::App::Testing
