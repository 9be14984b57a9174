/*
 * Owns the parts of the running program and starts and stops them in a fixed order. The
 * constructor wires the cache host to the scheduler. LoadUserData and PreparePaths come before any
 * start, and then one of three paths follows: StartWorkers for the window (threads plus the query
 * server), StartHeadless for a scan with no window, or SearchOnce, which opens the cache for a
 * single search without starting any thread. CacheJob is the job the scheduler runs on its thread.
 * StopWorkers ends the threads in a dependent order, and the destructor calls it when it has not
 * run yet.
 */
#include "Subsystems.h"

#include "CrashReport.h"
#include "DriveChoice.h"
#include "IgnoredPaths.h"
#include "MainWindow.h"
#include "ResultStatus.h"
#include "ScanStatistics.h"

#include "SearchOnce.h"

#include "Exception.h"
#include "FileVersion.h"
#include "Handle.h"

namespace QOR40Lib::App {

// passEnded_ is signalled at the end of each RefreshAll pass, and also when Guard keeps a failure.
Subsystems::CacheJob::CacheJob(Cache::DriveIndexHost& host, const std::wstring& letters) : host_(host), letters_(letters) {
    passEnded_.CreateManualEvent(nullptr, false);
}

template <class Step>
void Subsystems::CacheJob::Guard(Step step) {
    // With KeepFailures the exception is stored rather than thrown on the scheduler thread, and
    // passEnded_ is signalled so that a waiter is not left waiting; every later step then checks
    // failure_ and does nothing.
    try {
        step();
    } catch (const System::RootExceptionPtr& e) {
        if (!keepFailures_) throw;
        failure_ = e.GetException();
        passEnded_.SignalEvent();
    }
}

void Subsystems::CacheJob::Open(HANDLE changesPending, HANDLE stop) {
    // opened_ is set before the drive choice, so if ApplyDriveChoice raises, Close still closes
    // the host; ready_ becomes true only after both steps succeed.
    Guard([&] {
        host_.Open(changesPending, stop);
        opened_ = true;
        if (!letters_.empty()) Cache::ApplyDriveChoice(host_, letters_);
        ready_ = true;
    });
}

void Subsystems::CacheJob::RefreshAll() {
    if (!ready_ || failure_) return;
    Guard([&] { host_.RefreshAll(); });
    passEnded_.SignalEvent();
}

void Subsystems::CacheJob::ApplyChanges() {
    if (ready_ && !failure_) Guard([&] { host_.ApplyChanges(); });
}

void Subsystems::CacheJob::ResetIndexes(LONG kind) {
    if (ready_ && !failure_) Guard([&] { host_.ResetIndexes(kind); });
}

void Subsystems::CacheJob::Close() {
    if (opened_) host_.Close();
}

// The initialisers read options_ and not the parameter, because the parameter has been moved from.
Subsystems::Subsystems(SubsystemOptions options)
    : options_(std::move(options)),
      settings_(options_.dataFolder, options_.registryPath, options_.settingsPlace),
      host_(options_.dataFolder),
      job_(host_, options_.driveLetters) {
    // The host asks the scheduler for refreshes, so the scheduler must outlive any use the host
    // makes of it.
    host_.SetRefreshRequester(&scheduler_);
}

Subsystems::~Subsystems() {
    if (workersStarted_ && !workersStopped_) StopWorkers();
}

void Subsystems::LoadUserData() {
    const UserData::UserLists::LoadResult loaded = lists_.LoadAll(options_.dataFolder);
    if (options_.warn) {
        for (const wchar_t* warning : loaded.Warnings()) options_.warn(warning);
    }

    settings_.LoadOptions();
    // Refresh settings that exist in the registry take priority over the host's schedule;
    // otherwise the host's built-in schedule is written back into the settings.
    if (settings_.RefreshConfigured()) {
        const UserData::RegistrySettings& r = settings_.Registry();
        host_.SetRefreshSchedule(static_cast<LONG>(r.fixedDiskInterval), static_cast<LONG>(r.netDriveInterval),
                                 r.schedule);
    } else {
        LONG fixedDisk = 0;
        LONG netDrive = 0;
        SYSTEMTIME preferred{};
        host_.GetRefreshSchedule(fixedDisk, netDrive, preferred);
        try {
            settings_.SetRefresh(host_, static_cast<DWORD>(fixedDisk), static_cast<DWORD>(netDrive), preferred);
        } catch (const System::RootExceptionPtr&) {
            // Logged; the cache keeps its built-in schedule and the settings are written at exit.
        }
    }
}

void Subsystems::PreparePaths() {
    Monitor::BuildIgnoredPaths();
    temporaryFolder_ = Search::TemporaryFilesFolder();
}

void Subsystems::StartWorkers(Ui::MainWindow& window) {
    // sink_ is a member, so it lives as long as the search thread that writes to it.
    sink_ = std::make_unique<Search::WindowResultSink>(window.Handle());
    StartThreads(sink_.get(), &window, &window);
    StartQueryServer();
}

void Subsystems::StartHeadless(const HeadlessWorkers& workers) {
    // A headless scan has no window to report a failure on its thread, so CacheJob keeps the
    // failure instead of throwing it.
    job_.KeepFailures();
    if (workers.resetFixedVolumes) scheduler_.RequestReset(false);
    host_.SetCatchUpOnly(workers.catchUpOnly);
    StartThreads(nullptr, nullptr, workers.changes);
}

void Subsystems::StartThreads(Search::ResultSink* results, Ui::MainWindow* window, Monitor::ChangeListener* changes) {
    Cache::ScanStatistics::Process().Reset();
    scheduler_.AddJob(&job_);
    if (results) {
        searchThread_ = std::make_unique<Search::SearchThread>(
            host_, lists_.blocked, Search::ClassFolders::FromSystem(temporaryFolder_), *results);
    }
    // The catch-up passes need no watcher: "zvfind scan" runs them on indexes that are not due.
    catchUp_ = std::make_unique<Monitor::FolderTimeCatchUp>(host_, changes ? &notifier_ : nullptr);
    // The change monitor and notifier exist only when a listener is given; in window mode the
    // window itself is the listener.
    if (changes) {
        monitor_ = std::make_unique<Monitor::ChangeMonitor>(host_, &notifier_);
        notifier_.SetListener(changes);
        notifier_.SetFilter(Monitor::ChangeEventFilter(Monitor::ChangeEventFilter::UserFolders(), &lists_.blocked));
    }

    // This is set before any thread is created, so the destructor still runs StopWorkers if a
    // later Create raises.
    workersStarted_ = true;
    // Each thread is created, registered for crash watching, and only then resumed.
    scheduler_.Create();
    WatchThreadForCrash(CrashThread::RefreshScheduler, scheduler_.Handle());
    scheduler_.Resume();
    if (searchThread_) {
        searchThread_->Create();
        WatchThreadForCrash(CrashThread::SearchThread, searchThread_->Handle());
        searchThread_->Resume();
    }
    if (window) {
        iconSink_ = std::make_unique<Ui::WindowIconSink>(window->Handle(), window->Results().Handle(),
                                                         window->MonitorList(), window->FavoritesList());
        iconWorker_.SetSink(*iconSink_);
        iconWorker_.Create();
        WatchThreadForCrash(CrashThread::IconWorker, iconWorker_.Handle());
        iconWorker_.Resume();
    }
    if (changes) {
        notifier_.Create();
        // notifierStarted_ tells StopWorkers whether the notifier thread exists and needs
        // stopping.
        notifierStarted_ = true;
        WatchThreadForCrash(CrashThread::ChangeNotifier, notifier_.Handle());
        notifier_.Resume();
    }
}

std::unique_ptr<Search::ResultSet> Subsystems::SearchOnce(const Search::SearchPlan& plan) {
    // As the window does when it is created, before its first search.
    lists_.blocked.LoadDownloadFolders();
    // The scheduler's events are passed in although its thread is not running; the host is closed
    // on both the normal path and the raising path.
    host_.Open(scheduler_.ChangesEvent(), scheduler_.StopEvent());
    std::unique_ptr<Search::ResultSet> set;
    try {
        set = Search::RunSearchOnce(host_, lists_.blocked, Search::ClassFolders::FromSystem(temporaryFolder_), plan,
                                    nullptr);
    } catch (const System::RootExceptionPtr&) {
        host_.Close();
        throw;
    }
    host_.Close();
    return set;
}

bool Subsystems::CacheHeldElsewhere() const {
    // Share mode 0 asks for sole access: success means no other process holds the database. A
    // sharing or lock violation means another process does, and any other error, such as a missing
    // file, counts as not held.
    System::HandleHolder file(CreateFileW(host_.MainDatabasePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) return false;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

void Subsystems::StartQueryServer() {
    try {
        Search::QueryServerConfig config;
        // The pipe name comes from the data folder, so instances on different data folders do not
        // answer each other's queries.
        config.pipeName = Search::QueryPipeName(options_.dataFolder);
        queryServer_ = std::make_unique<Search::QueryServer>(
            host_, lists_.blocked, Search::ClassFolders::FromSystem(temporaryFolder_),
            [this] { return QueryStatusText(); }, &Ui::ResultStatusLine, config);
        queryServer_->Start();
    } catch (const System::RootExceptionPtr&) {
        // Logged by its raise: the program runs, and "zvfind" reads the cache itself.
        queryServer_.reset();
    }
}

std::wstring Subsystems::QueryStatusText() {
    std::wstring text = L"Zorvex is running";
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    try {
        // n equal to MAX_PATH means the path was truncated, so the version is not looked up.
        if (n == 0 || n >= MAX_PATH) QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"GetModuleFileName failed.");
        const VS_FIXEDFILEINFO version = System::GetFixedFileVersion(path);
        // Each DWORD holds two parts: for example, 0x00040002 in dwFileVersionMS prints as "4.2".
        text += System::Format(L", version %u.%u.%u.%u", HIWORD(version.dwFileVersionMS),
                               LOWORD(version.dwFileVersionMS), HIWORD(version.dwFileVersionLS),
                               LOWORD(version.dwFileVersionLS));
    } catch (const System::RootExceptionPtr&) {
        // Logged by its raise; the status goes without the version.
    }
    text += System::Format(L", process %lu, data \"%ls\"\n", GetCurrentProcessId(), options_.dataFolder.c_str());
    std::vector<Cache::IndexedVolume*> volumes;
    host_.SnapshotVolumes(volumes);
    for (Cache::IndexedVolume* v : volumes) {
        System::ScopedLock lock(v->lock);
        // Volumes with an empty root path are left out of the status.
        if (v->rootPath[0] == L'\0') continue;
        std::wstring indexed = L"never indexed";
        SYSTEMTIME t;
        // A zero FILETIME means the volume was never indexed; any other time is printed in UTC as
        // YYYY-MM-DDThh:mm:ssZ.
        if ((v->lastIndexTime.dwLowDateTime || v->lastIndexTime.dwHighDateTime) &&
            FileTimeToSystemTime(&v->lastIndexTime, &t)) {
            indexed = System::Format(L"indexed %04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                                     t.wMinute, t.wSecond);
        }
        text += System::Format(L"%ls\t%ls%ls\n", v->rootPath, indexed.c_str(), v->IsEnabled() ? L"" : L", excluded");
    }
    return text;
}

void Subsystems::StartSearch(const Search::SearchRequest& request) {
    // After StopWorkers, or without a search thread (headless), the request is dropped.
    if (searchThread_ && !workersStopped_) searchThread_->StartSearch(request);
}

void Subsystems::RequestRefresh() {
    if (WorkersRunning()) scheduler_.RequestRefresh();
}

void Subsystems::RequestReset() {
    if (WorkersRunning()) scheduler_.RequestReset(false);
}

bool Subsystems::SchedulerReady() { return Cache::RefreshScheduler::IsRunning(); }

void Subsystems::PublishSearchBox(HWND searchBox) {
    if (options_.publishSearchBox) options_.publishSearchBox(searchBox);
}

void Subsystems::SaveLists() {
    // Each list is saved on its own; a failure is in the error log.
    lists_.SaveAll();
}

void Subsystems::StopWorkers() {
    // Because of these flags, a second call, including the one from the destructor, does nothing.
    if (!workersStarted_ || workersStopped_) return;
    workersStopped_ = true;
    // Searches asked from outside read the cache: they end before the cache closes.
    if (queryServer_) queryServer_->Stop();
    if (searchThread_) {
        searchThread_->StopSearchThread();
        searchThread_->WaitForExit(INFINITE);
        UnwatchThreadForCrash(CrashThread::SearchThread);
    }
    if (iconWorker_.IsCreated()) {
        // It sends its answers to the window: served while it is waited for.
        iconWorker_.Stop();
        // Messages are served while waiting, because the worker sends to this window and would
        // otherwise block the wait.
        iconWorker_.WaitForExitServingMessages(100);
        UnwatchThreadForCrash(CrashThread::IconWorker);
    }
    // The scheduler stops after the search and icon threads that read the cache, and the notifier
    // stops last.
    scheduler_.StopScheduler();
    scheduler_.WaitForExit(INFINITE);
    UnwatchThreadForCrash(CrashThread::RefreshScheduler);
    if (notifierStarted_) {
        notifier_.StopNotifier();
        notifier_.WaitForExitServingMessages(100);
        UnwatchThreadForCrash(CrashThread::ChangeNotifier);
    }
}

void Subsystems::InstanceEnding() {
    if (options_.instanceEnding) options_.instanceEnding();
}

void Subsystems::FinalCleanup() {
    if (options_.finalCleanup) options_.finalCleanup();
}

}  // namespace QOR40Lib::App
