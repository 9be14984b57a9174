/*
 * Runs the watch command. It parses --seconds, makes sure the data folder exists, and builds the
 * headless subsystems with a listener that prints each change event. It then waits in two phases:
 * first until the first refresh pass ends or stop is set, then, if the cache has not failed, until
 * stop is set or the remaining time runs out. The stop event is set by Ctrl+C, by the end of
 * standard input when no time was given, and is never set by the timer itself. g_stop points at
 * the live event only while the console handler is registered. Afterwards the command stops the
 * workers, prints the reconcile counters when any folders were reconciled, and turns a cache
 * failure into exit code 1.
 */
#include "WatchCommand.h"

#include "ConsoleText.h"

#include "BatchApplier.h"
#include "ChangeEvent.h"

#include "Exception.h"
#include "Handle.h"
#include "Sync.h"

namespace QOR40Lib::Tools {

// This text is appended to zvfind's help text and to every usage error of this command.
const wchar_t* const kWatchUsage =
    L"  watch [--seconds N]\n"
    L"                   keep the cache current and print each change event (added, modified, removed,\n"
    L"                   renamed, a tab, the path or the old and new paths) until N seconds have\n"
    L"                   passed or the input is closed; at the end, when folders were listed again with\n"
    L"                   their subtrees after churn (under Wine), how many and what it cost\n";

namespace {

// Always returns 2, the exit code for a wrong command line, after printing the problem and the
// command's usage.
int UsageError(const std::wstring& problem) {
    WriteError(L"zvfind watch: " + problem + L"\nusage: zvfind [--data DIR] [--drives LETTERS] watch ...\n" +
               kWatchUsage);
    return 2;
}

// Prints every delivered event; runs on the notifier's thread.
class PrintingListener : public Monitor::ChangeListener {
public:
    // Every callback formats one tab-separated line and returns 0; the find data and the LONG
    // arguments are not used.
    LONG FileAdded(const std::wstring& path, const WIN32_FIND_DATAW&) override { return Print(L"added\t" + path); }
    LONG FileModified(const std::wstring& path, const WIN32_FIND_DATAW&) override {
        return Print(L"modified\t" + path);
    }
    LONG FileRemoved(const std::wstring& path, LONG) override { return Print(L"removed\t" + path); }
    LONG FileRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG) override {
        return Print(L"renamed\t" + oldPath + L"\t" + newPath);
    }

private:
    // Always returns 0, and every callback passes that value back to the notifier.
    static LONG Print(const std::wstring& line) {
        WriteOut(line + L"\n");
        return 0;
    }
};

// The console handler runs on a thread the system creates, so it reaches the event through this
// pointer; the pointer is non-null only between registering and unregistering OnConsoleBreak.
System::SyncEvent* g_stop = nullptr;

// Returning TRUE marks the break as handled, so Ctrl+C ends the watch through the event instead of
// ending the process.
BOOL WINAPI OnConsoleBreak(DWORD) {
    if (g_stop) SetEvent(g_stop->Handle());
    return TRUE;
}

// Sets the event when standard input reaches its end (or cannot be read).
DWORD WINAPI WaitForEndOfInput(void* event) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD read = 0;
    // The loop discards what it reads. It ends on a read of 0 bytes (end of input), on a failed
    // read, or at once when there is no standard input handle.
    while (input && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof(buffer), &read, nullptr) &&
           read != 0) {
    }
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

// Accepts 1 to 6 decimal digits, so at most 999999 seconds; 999999 * 1000 = 999999000 fits in a
// DWORD, so the millisecond limit cannot overflow. Signs, spaces and empty text fail.
bool ParseSeconds(const std::wstring& text, DWORD& seconds) {
    if (text.empty() || text.size() > 6) return false;
    seconds = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        seconds = seconds * 10 + static_cast<DWORD>(c - L'0');
    }
    return true;
}

}  // namespace

int RunWatchCommand(const ScanOptions& cache, const std::vector<std::wstring>& arguments) {
    DWORD seconds = 0;
    bool timed = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == L"--seconds") {
            // ++i consumes the value so the loop does not read it again as an argument; a missing
            // value fails before the index moves past the end.
            if (i + 1 == arguments.size() || !ParseSeconds(arguments[++i], seconds))
                return UsageError(L"--seconds needs a number of seconds");
            timed = true;
        } else {
            return UsageError(L"unexpected argument \"" + arguments[i] + L"\"");
        }
    }
    // A folder that already exists is accepted; any other failure stops before the subsystems are
    // built.
    if (!CreateDirectoryW(cache.dataFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        WriteError(L"zvfind: cannot use the data folder \"" + cache.dataFolder + L"\"\n");
        return 1;
    }

    App::Subsystems subsystems(HeadlessOptions(cache));
    subsystems.LoadUserData();
    subsystems.PreparePaths();
    PrintingListener listener;

    System::SyncEvent stop;
    // The event is manual reset and starts unset: once set it stays set, so both waits below see
    // it.
    stop.CreateManualEvent(nullptr, false);
    // The pointer is set before the handler is registered, so a break that arrives right after
    // registration finds the event.
    g_stop = &stop;
    SetConsoleCtrlHandler(OnConsoleBreak, TRUE);
    // With --seconds, the end of input does not stop the watch; only the time limit or Ctrl+C
    // does.
    if (!timed) {
        // The reader blocks in ReadFile until the input ends; it is left to the process's end.
        System::HandleHolder reader(CreateThread(nullptr, 0, WaitForEndOfInput, stop.Handle(), 0, nullptr));
        if (!reader.IsValid()) System::RaiseLastError(L"CreateThread failed.", System::ModuleNone, __LINE__);
    }

    App::HeadlessWorkers workers;
    workers.changes = &listener;
    subsystems.StartHeadless(workers);

    // WaitForMultipleObjects reports the lowest signalled index, so the pass-ended handle at index
    // 0 wins when both are signalled at once.
    const HANDLE first[] = {subsystems.PassEnded(), stop.Handle()};
    const DWORD start = GetTickCount();
    // For example, --seconds 30 gives a limit of 30000 ms.
    const DWORD limit = timed ? seconds * 1000 : INFINITE;
    const DWORD woke = WaitForMultipleObjects(2, first, FALSE, limit);
    if (woke == WAIT_FAILED) System::RaiseLastError(L"WaitForMultipleObjects failed.", System::ModuleNone, __LINE__);
    // Stop, a time-out before the pass ended, or a failed cache skips the second wait and goes
    // straight to shutdown.
    if (woke == WAIT_OBJECT_0 && !subsystems.CacheFailure()) {
        WriteError(L"zvfind: watching\n");
        // Unsigned subtraction keeps elapsed correct across a GetTickCount wrap. With a limit of
        // 30000 ms and a pass that took 12000 ms, the second wait lasts 18000 ms; if the pass used
        // up the whole limit, that wait is skipped.
        const DWORD elapsed = GetTickCount() - start;
        if (!timed || elapsed < limit) System::Sync::WaitForSingleObject(stop.Handle(), timed ? limit - elapsed : INFINITE);
    }

    // Workers stop before the handler is removed and g_stop is cleared; the event is a local, so
    // g_stop must be cleared before the event goes out of scope.
    subsystems.StopWorkers();
    SetConsoleCtrlHandler(OnConsoleBreak, FALSE);
    g_stop = nullptr;

    // The counters are read after StopWorkers, so they cover the whole run.
    if (Monitor::BatchApplier::ReconciledFolders() != 0) {
        WriteError(System::Format(L"zvfind: reconciled %ld folders with their subtrees: %ld folders listed in %ld ms\n",
                                  Monitor::BatchApplier::ReconciledFolders(), Monitor::BatchApplier::ReconcileListings(),
                                  Monitor::BatchApplier::ReconcileMilliseconds()));
    }

    if (subsystems.CacheFailure()) {
        WriteError(L"zvfind: the cache failed: " + subsystems.CacheFailure()->Text() + L"\n");
        return 1;
    }
    return 0;
}

}  // namespace QOR40Lib::Tools
