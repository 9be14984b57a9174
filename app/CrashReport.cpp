#include "CrashReport.h"

#include "ErrorLog.h"
#include "Exception.h"
#include "Handle.h"
#include "ZipArchive.h"

#include <dbghelp.h>

namespace QOR40Lib::App {

using System::Format;
using System::HandleHolder;

namespace {

// The maker's addresses shown in the message and used for the mail link.
constexpr const wchar_t* kSupportAddress = L"support@brambleworth.example";
constexpr const wchar_t* kWebSite = L"https://www.brambleworth.example/zorvex/";

constexpr const wchar_t* kCaption = L"Zorvex 内部错误";
constexpr UINT kErrorBox = MB_OK | MB_ICONSTOP | MB_TASKMODAL;
// The message and the mail address are limited to their buffers of 512 and 1024 characters.
constexpr size_t kMessageCharacters = 511;
constexpr size_t kMailCharacters = 1023;

// Whole process with the failing thread's exception: data segments, handle data, memory
// scanning, unloaded modules, process and thread data, private read-write memory.
constexpr MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithDataSegs | MiniDumpWithHandleData | MiniDumpScanMemory | MiniDumpWithUnloadedModules |
    MiniDumpWithProcessThreadData | MiniDumpWithPrivateReadWriteMemory);
static_assert(kDumpType == 0x335);
// Module, its miscellaneous and CodeView records, and the memory it references.
constexpr ULONG kModuleWriteFlags = ModuleWriteModule | ModuleWriteMiscRecord | ModuleWriteCvRecord |
                                    ModuleReferencedByMemory;
static_assert(kModuleWriteFlags == 0x1D);
constexpr ULONG kThreadWriteFlags = ThreadWriteThread | ThreadWriteStack | ThreadWriteContext |
                                    ThreadWriteBackingStore | ThreadWriteInstructionWindow |
                                    ThreadWriteThreadData;
static_assert(kThreadWriteFlags == 0x3F);

// Everything the filter needs, made before any fault. Never destroyed: a crash may come while
// the process's static objects are being destroyed.
struct PreparedReport {
    UserPrompt* prompt = nullptr;
    MessageBoxPrompt messageBoxes;
    ZipArchive archive;
    std::wstring dumpPath;
    std::wstring logPath;
    std::wstring archivePath;
    std::string dumpEntry;
    std::string logEntry;
    std::wstring archivedText;
    std::wstring looseText;
    std::wstring archivedMail;
    std::wstring looseMail;
    volatile LONG breakOnUnhandled = 0;
};

PreparedReport* g_report = nullptr;
// The id of the thread that is writing the report; 0 before any fault.
volatile LONG g_reportingThread = 0;
// Duplicated handles of the watched threads, exchanged atomically: whoever takes a handle out
// of its slot (the filter or UnwatchThreadForCrash) is its only user.
PVOID volatile g_watched[static_cast<int>(CrashThread::Count)] = {};

std::wstring VersionPart(int major, int minor, const std::wstring& versionText) {
    return Format(L"%d.%d.%ls", major, minor, versionText.c_str());
}

std::string Ansi(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), result.data(), size,
                            nullptr, nullptr);
    }
    return result;
}

void PrepareTexts(PreparedReport& r, int major, int minor, const std::wstring& versionText) {
    r.dumpEntry = CrashDumpEntryName(major, minor, versionText);
    r.logEntry = CrashLogEntryName(major, minor, versionText);
    r.archivedText = CrashMessageText(true, major, minor, versionText);
    r.looseText = CrashMessageText(false, major, minor, versionText);
    r.archivedMail = CrashMailAddress(true, major, minor, versionText);
    r.looseMail = CrashMailAddress(false, major, minor, versionText);
}

BOOL CALLBACK DumpCallback(PVOID, const PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    switch (input->CallbackType) {
    case IncludeModuleCallback:
    case IncludeThreadCallback:
        return TRUE;
    case ModuleCallback:
        output->ModuleWriteFlags = kModuleWriteFlags;
        return TRUE;
    case ThreadCallback:
        output->ThreadWriteFlags = kThreadWriteFlags;
        return TRUE;
    default:
        return FALSE;
    }
}

[[noreturn]] void EndProcess() {
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    // TerminateProcess on the own process does not return; should it fail, nothing else may run.
    for (;;) Sleep(INFINITE);
}

void SuspendWatchedThreads(DWORD self) {
    for (PVOID volatile& slot : g_watched) {
        HANDLE h = InterlockedExchangePointer(&slot, nullptr);
        if (h && GetThreadId(h) != self) SuspendThread(h);
    }
}

// Writes the dump; false after telling the user why it failed.
bool WriteDump(PreparedReport& r, EXCEPTION_POINTERS* pointers, DWORD self) {
    HandleHolder dump(CreateFileW(r.dumpPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!dump.IsValid()) {
        r.prompt->Show(L"创建错误报告文件失败", kCaption, kErrorBox);
        return false;
    }
    MINIDUMP_EXCEPTION_INFORMATION exception{self, pointers, TRUE};
    MINIDUMP_CALLBACK_INFORMATION callback{DumpCallback, nullptr};
    if (!MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), dump.Get(), kDumpType, &exception,
                           nullptr, &callback)) {
        r.prompt->Show(L"生成错误报告失败。", kCaption, kErrorBox);
        return false;
    }
    dump.CloseNoThrow();
    Sleep(0);
    return true;
}

// Packs the dump and the error log; true when the archive holds the dump and is complete.
bool ArchiveReport(PreparedReport& r) {
    if (!r.archive.Create(r.archivePath.c_str())) return false;
    if (!r.archive.AddFile(r.dumpPath.c_str(), r.dumpEntry.c_str())) {
        r.archive.Abandon();
        return false;
    }
    // A missing or unreadable error log leaves the archive with the dump alone.
    r.archive.AddFile(r.logPath.c_str(), r.logEntry.c_str());
    return r.archive.Close();
}

}  // namespace

void InstallCrashFilter(UserPrompt* prompt) {
    if (!g_report) {
        auto* r = new PreparedReport;
        r->dumpPath = CrashDumpPath();
        r->logPath = System::ErrorLog::Path();
        r->archivePath = CrashArchivePath();
        PrepareTexts(*r, 0, 0, L"");
        g_report = r;
    }
    g_report->prompt = prompt ? prompt : &g_report->messageBoxes;
    SetUnhandledExceptionFilter(&CrashFilter);
}

void SetCrashReportVersion(int major, int minor, const std::wstring& versionText) {
    if (g_report) PrepareTexts(*g_report, major, minor, versionText);
}

void SetCrashBreakOnUnhandled(bool on) {
    if (g_report) InterlockedExchange(&g_report->breakOnUnhandled, on ? 1 : 0);
}

void WatchThreadForCrash(CrashThread which, HANDLE thread) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"DuplicateHandle failed.");
    }
    HANDLE old = InterlockedExchangePointer(&g_watched[static_cast<int>(which)], copy);
    HandleHolder(old).CloseNoThrow();
}

void UnwatchThreadForCrash(CrashThread which) {
    HANDLE old = InterlockedExchangePointer(&g_watched[static_cast<int>(which)], nullptr);
    HandleHolder(old).CloseNoThrow();
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    const DWORD self = GetCurrentThreadId();
    // The first thread to arrive writes the report. Any other waits without suspending anyone:
    // the first suspends it (when it is watched) and ends the process. Two faulting threads
    // that suspended each other would leave the process hanging forever.
    const LONG reporting = InterlockedCompareExchange(&g_reportingThread, static_cast<LONG>(self), 0);
    if (reporting != 0) {
        // A fault inside the report itself: nobody else is left to end the process.
        if (reporting == static_cast<LONG>(self)) EndProcess();
        for (;;) Sleep(INFINITE);
    }
    SuspendWatchedThreads(self);

    PreparedReport& r = *g_report;
    if (r.breakOnUnhandled) {
        // Only "Cancel" shows the message again: a box that cannot be shown must not spin.
        while (r.prompt->Show(L"未处理异常", nullptr,
                              MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONSTOP | MB_TASKMODAL) == IDCANCEL) {
        }
    }
    if (WriteDump(r, pointers, self)) {
        const bool archived = ArchiveReport(r);
        if (archived) DeleteFileW(r.dumpPath.c_str());
        const int answer = r.prompt->Show(archived ? r.archivedText.c_str() : r.looseText.c_str(), kCaption,
                                          MB_YESNO | MB_ICONSTOP | MB_TASKMODAL);
        if (answer == IDYES) r.prompt->OpenAddress(archived ? r.archivedMail.c_str() : r.looseMail.c_str());
    }
    EndProcess();
}

std::wstring CrashDumpPath() { return System::ErrorLog::Folder() + L"\\ZORVEX_MINIDUMP.DMP"; }

std::wstring CrashArchivePath() { return System::ErrorLog::Folder() + L"\\ZorvexErrorData.zip"; }

std::wstring CrashMessageText(bool archived, int major, int minor, const std::wstring& versionText) {
    std::wstring text =
        archived ? std::wstring(L"Zorvex 发现一个内部错误，因此必须关闭.\r\n错误信息被保存到 ZorvexErrorData.zip 你的桌面.\r\n"
                                L"\r\n请附加 ZorvexErrorData.zip  e-mail 它给:\r\n")
                 : std::wstring(L"Zorvex 发现一个内部错误，因此必须关闭.\r\n\r\n错误信息被保存到 these files 你的桌面:\r\n"
                                L"ZORVEX_ERROR.LOG\r\nZORVEX_MINIDUMP.DMP\r\n\r\n请附加这个文件 e-mail 给: ");
    text += kSupportAddress;
    text += L"\r\n\r\nZorvex 版本: " + VersionPart(major, minor, versionText) + L"\r\n请检查 Zorvex 网站于 ";
    text += kWebSite;
    text += L" 寻求更新.\r\n\r\n你打算通过  e-mail  报告这个错误吗?";
    if (text.size() > kMessageCharacters) text.resize(kMessageCharacters);
    return text;
}

std::wstring CrashMailAddress(bool archived, int major, int minor, const std::wstring& versionText) {
    std::wstring address = std::wstring(L"mailto:") + kSupportAddress + L"?subject=Zorvex Internal Error (" +
                           VersionPart(major, minor, versionText) + L")&body=*** NOTE: ";
    address += archived ? L"Attach file ZorvexErrorData.zip (located on your desktop) to this message"
                        : L"Attach files ZORVEX_ERROR.LOG and ZORVEX_MINIDUMP.DMP (located on your desktop) "
                          L"to this message";
    if (address.size() > kMailCharacters) address.resize(kMailCharacters);
    return address;
}

std::string CrashDumpEntryName(int major, int minor, const std::wstring& versionText) {
    return Ansi(L"minidump-" + VersionPart(major, minor, versionText) + L".dmp");
}

std::string CrashLogEntryName(int major, int minor, const std::wstring& versionText) {
    return Ansi(L"error-" + VersionPart(major, minor, versionText) + L".log");
}

}  // namespace QOR40Lib::App
