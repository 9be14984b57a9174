// Test support: starts a helper program that lies beside the test program and waits for it.
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::Testing {

// The path of a program in the folder of the running one. Wine names a program started from a
// folder outside its drives "unix\...", which only the "\\?\" form of the path reaches.
inline std::wstring ProgramBesideThisOne(const wchar_t* name) {
    wchar_t module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, length);
    path = path.substr(0, path.rfind(L'\\') + 1) + name;
    if (path.size() < 2 || path[1] != L':') path = L"\\\\?\\" + path;
    return path;
}

// A started helper process; ended by force if still running when the holder goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
    }

    // Starts program with the arguments; false when it cannot be started.
    bool Start(const std::wstring& program, const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        // Started in the temporary folder: the test's own folder may lie outside Wine's drives.
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                            &startup, &info)) {
            return false;
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        return true;
    }
    // True with the exit code when the process ended within the time.
    bool Wait(DWORD milliseconds, DWORD& exitCode) const {
        return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &exitCode);
    }
    HANDLE Handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
};

}  // namespace QOR40Lib::Testing
