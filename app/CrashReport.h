// Crash reporting: the process-wide unhandled-exception filter.
//
// When an exception reaches the filter on any thread, the first thread to get there suspends
// the watched threads (the four workers and the main thread), writes a minidump next to the
// error log, packs the dump and the error log into "ZorvexErrorData.zip" on the desktop
// (deleting the loose dump once it is archived), tells the user and offers an e-mail report,
// then ends the process with exit code -1. Nothing is attempted to keep the program running.
//
// Everything the filter can prepare is prepared when it is installed or configured: the file
// paths, the archive entry names, the message texts and mail addresses, the deflate state and
// the buffers. During the report only the dump writer, the message box and (on "yes") the
// shell allocate, because another thread may have been suspended while holding a heap lock.
//
// Threads: InstallCrashFilter, SetCrashReportVersion and SetCrashBreakOnUnhandled are called
// by the main thread at start-up, before any worker thread exists. WatchThreadForCrash and
// UnwatchThreadForCrash may be called from any thread at any time.
#pragma once

#include "UserPrompt.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::App {

// The threads the filter suspends, in the order it suspends them (the faulting thread itself
// is never suspended).
enum class CrashThread { RefreshScheduler, IconWorker, SearchThread, ChangeNotifier, Main, Count };

// The process's exit code after a crash report: -1, all bits set.
constexpr UINT kCrashExitCode = static_cast<UINT>(-1);

// Prepares the report and installs CrashFilter with SetUnhandledExceptionFilter. prompt asks
// the questions and opens the mail link; nullptr means real message boxes and the shell. It
// must live as long as the process. Raises when the deflate state cannot be prepared.
void InstallCrashFilter(UserPrompt* prompt = nullptr);

// The product version shown in the message and the mail subject and used in the archive's
// entry names: major, minor and the program's version text. Until it is set they read "0.0.".
void SetCrashReportVersion(int major, int minor, const std::wstring& versionText);

// The "UnhandledBP" setting: hold the process in a message before writing the report, so a
// developer can attach a debugger.
void SetCrashBreakOnUnhandled(bool on);

// Keeps a duplicate of the thread handle so the filter can suspend that thread; replaces the
// thread watched in that slot before. Raises "DuplicateHandle failed.".
void WatchThreadForCrash(CrashThread which, HANDLE thread);
// Forgets the thread of that slot (call before the thread's handle is closed).
void UnwatchThreadForCrash(CrashThread which);

// The filter given to SetUnhandledExceptionFilter. Never returns.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);

// The files of a crash report, in ErrorLog::Folder().
std::wstring CrashDumpPath();
std::wstring CrashArchivePath();

// The texts of the report, with the version filled in: the message that asks whether to send
// an e-mail report, and the "mailto:" address opened on yes. archived tells whether the dump is
// in the archive or the two files lie loose on the desktop.
std::wstring CrashMessageText(bool archived, int major, int minor, const std::wstring& versionText);
std::wstring CrashMailAddress(bool archived, int major, int minor, const std::wstring& versionText);
// The archive's entry names in the system's ANSI code page: "minidump-%d.%d.%s.dmp" and
// "error-%d.%d.%s.log".
std::string CrashDumpEntryName(int major, int minor, const std::wstring& versionText);
std::string CrashLogEntryName(int major, int minor, const std::wstring& versionText);

}  // namespace QOR40Lib::App
