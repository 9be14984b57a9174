#include "Program.h"

#include "CrashReport.h"
#include "DataFolder.h"
#include "InstallCommands.h"
#include "ProcessState.h"
#include "RunOncePage.h"
#include "SingleInstance.h"
#include "Subsystems.h"
#include "Switches.h"

#include "MainResources.h"
#include "MainWindow.h"
#include "dialogs/AboutDialog.h"

#include "SavedSearch.h"

#include "Exception.h"
#include "Portable.h"
#include "UpperCase.h"

#include <ole2.h>

#include <memory>

namespace QOR40Lib::App {

namespace {

// The longest wait of a start for a program whose exit routine has begun (it ends within a
// fraction of a second; one that hangs is then handed over to as before).
constexpr DWORD kClosingInstanceWaitMs = 30000;

// The process's final clean-up: OLE, the main thread handle. The result sets free their own
// heaps with themselves.
void FinalCleanup(bool oleInitialised) {
    if (oleInitialised) OleUninitialize();
    ProcessState& process = Process();
    if (process.mainThread) {
        CloseHandle(process.mainThread);
        process.mainThread = nullptr;
    }
}

int MessageLoop(Ui::MainWindow& window) {
    HACCEL accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    MSG msg{};
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        if (accelerators && msg.hwnd && window.Handle() &&
            (msg.hwnd == window.Handle() || IsChild(window.Handle(), msg.hwnd)) &&
            TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

}  // namespace

int RunProgram(HINSTANCE instance, const wchar_t* commandLine, int showCommand) {
    ProcessState& process = Process();
    // The questions of the crash report and of "/uninst"; lives as long as the process.
    static MessageBoxPrompt prompt;
    InstallCrashFilter(&prompt);
    const UINT errorMode = SetErrorMode(0);
    SetErrorMode(errorMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    process.mainThreadId = GetCurrentThreadId();
    process.mainThread = OpenThread(THREAD_ALL_ACCESS, TRUE, process.mainThreadId);
    if (process.mainThread) WatchThreadForCrash(CrashThread::Main, process.mainThread);

    System::UpperCaseTable::Build();
    process.version = ReadProductVersion(instance);
    process.versionText = MakeVersionText(process.version, ModuleBuildTime(instance));
    SetCrashReportVersion(process.version.major, process.version.minor, process.versionText);
    process.dataFolder = DataFolderPath();

    const Switches switches = ParseSwitches(commandLine);
    if (switches.removeDb) {
        RemoveIndexFiles(process.dataFolder);
        FinalCleanup(false);
        return 0;
    }
    if (switches.install) {
        RunInstallFollowUp();
        FinalCleanup(false);
        return 0;
    }

    if (!PrepareDataFolder(process.dataFolder)) {
        MessageBoxW(nullptr, UnusableDataFolderText(process.dataFolder).c_str(), kInitialisationErrorCaption,
                    MB_ICONERROR);
        FinalCleanup(false);
        return 0;
    }
    process.firstRun = IsFirstRun(process.dataFolder, switches.finishSetup);

    process.startupSearchText.clear();
    // A saved search that cannot be read: the start goes on as if the switch were absent.
    const std::wstring searchFile = switches.search ? UserData::SavedSearchArgument(commandLine) : std::wstring();
    const bool searchLoaded = !searchFile.empty() && UserData::LoadSavedSearch(searchFile, process.startupSearchText);
    if (!searchLoaded) process.startupSearchText.clear();

    SingleInstance single;
    process.instance = instance;
    process.taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    if (switches.minimized) showCommand = SW_SHOWMINNOACTIVE;

    single.Acquire();
    HWND running = FindWindowW(Ui::MainWindow::kClassName, nullptr);
    // A program on its way out is waited for: this start then becomes the instance, or hands
    // over to one that another start brought up meanwhile.
    while (running && WaitForClosingInstance(running, kClosingInstanceWaitMs)) {
        running = FindWindowW(Ui::MainWindow::kClassName, nullptr);
    }

    if (switches.uninstall) {
        FixedAnswerPrompt answered(switches.removeData ? IDYES : IDNO);
        UserPrompt* uninstallPrompt = &prompt;
        if (switches.removeData || switches.keepData) uninstallPrompt = &answered;
        // A portable program's settings are in its data folder: the registry is not its.
        RunUninstall(running, process.dataFolder, *uninstallPrompt,
                     System::PortableFolder().empty() ? UserData::Settings::kRegistryPath : L"");
        single.Close();
        FinalCleanup(false);
        return 0;
    }

    if (running) {
        HandOver(running, searchLoaded ? &process.startupSearchText : nullptr, showCommand == SW_SHOWMINNOACTIVE);
        single.Close();
        FinalCleanup(false);
        return 0;
    }

    PublishSearchBox(nullptr);
    // The event may have been made while an instance of this session was ending: asked again
    // now that no window is there, only an instance of another session still holds it.
    if (single.UserInstanceExists()) single.RecheckUserInstance();
    if (single.UserInstanceExists()) {
        MessageBoxW(nullptr, kOtherSessionText, nullptr, MB_ICONERROR);
        single.Close();
        FinalCleanup(false);
        return 0;
    }

    const HRESULT ole = OleInitialize(nullptr);
    if (FAILED(ole)) {
        QOR_RAISE(System::ModuleNone, new System::Win32Exception(static_cast<DWORD>(ole), L"OleInitialize failed."));
    }

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES |
                                                        ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);

    SubsystemOptions options;
    options.dataFolder = process.dataFolder;
    options.firstRun = process.firstRun;
    options.warn = [](const wchar_t* text) { MessageBoxW(nullptr, text, nullptr, MB_ICONWARNING); };
    options.publishSearchBox = &PublishSearchBox;
    options.finalCleanup = [] { FinalCleanup(true); };
    options.instanceEnding = [&single] { single.EndUserInstance(); };
    Subsystems subsystems(std::move(options));
    subsystems.LoadUserData();
    SetCrashBreakOnUnhandled(subsystems.Settings().UnhandledBP());
    subsystems.PreparePaths();

    Ui::MainWindow window(subsystems);
    Ui::MainWindow::StartOptions start;
    start.showCommand = showCommand;
    start.versionLine = Ui::Dialogs::AboutVersionLine(process.version.major, process.version.minor, process.version.build);
    start.startupSearchText = process.startupSearchText;
    start.versionMajor = process.version.major;
    start.versionMinor = process.version.minor;
    start.versionBuild = process.version.build;
    window.CreateMain(start);
    single.Release();
    subsystems.StartWorkers(window);
    if (process.firstRun) window.ShowWelcome(RunOnceAddressHere(process.version));

    const int exitCode = window.Handle() ? MessageLoop(window) : 0;
    subsystems.StopWorkers();
    UnwatchThreadForCrash(CrashThread::Main);
    FinalCleanup(true);
    single.Close();
    return exitCode;
}

}  // namespace QOR40Lib::App
