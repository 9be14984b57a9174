#include "Subsystems.h"

#include "CrashReport.h"
#include "DriveChoice.h"
#include "IgnoredPaths.h"
#include "MainWindow.h"
#include "ScanStatistics.h"

#include "Exception.h"

namespace QOR40Lib::App {

void Subsystems::CacheJob::Open(HANDLE changesPending, HANDLE stop) {
    host_.Open(changesPending, stop);
    if (!letters_.empty()) Cache::ApplyDriveChoice(host_, letters_);
}

Subsystems::Subsystems(SubsystemOptions options)
    : options_(std::move(options)),
      settings_(options_.dataFolder, options_.registryPath),
      host_(options_.dataFolder),
      job_(host_, options_.driveLetters),
      monitor_(host_, &notifier_) {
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
    Cache::ScanStatistics::Process().Reset();
    scheduler_.AddJob(&job_);
    sink_ = std::make_unique<Search::WindowResultSink>(window.Handle());
    searchThread_ = std::make_unique<Search::SearchThread>(
        host_, lists_.blocked, Search::ClassFolders::FromSystem(temporaryFolder_), *sink_);
    notifier_.SetListener(&window);
    notifier_.SetFilter(Monitor::ChangeEventFilter(Monitor::ChangeEventFilter::UserFolders(), &lists_.blocked));

    workersStarted_ = true;
    scheduler_.Create();
    WatchThreadForCrash(CrashThread::RefreshScheduler, scheduler_.Handle());
    scheduler_.Resume();
    searchThread_->Create();
    WatchThreadForCrash(CrashThread::SearchThread, searchThread_->Handle());
    searchThread_->Resume();
    notifier_.Create();
    WatchThreadForCrash(CrashThread::ChangeNotifier, notifier_.Handle());
    notifier_.Resume();
}

void Subsystems::StartSearch(const Search::SearchRequest& request) {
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
    if (!workersStarted_ || workersStopped_) return;
    workersStopped_ = true;
    if (searchThread_) {
        searchThread_->StopSearchThread();
        searchThread_->WaitForExit(INFINITE);
        UnwatchThreadForCrash(CrashThread::SearchThread);
    }
    scheduler_.StopScheduler();
    scheduler_.WaitForExit(INFINITE);
    UnwatchThreadForCrash(CrashThread::RefreshScheduler);
    notifier_.StopNotifier();
    notifier_.WaitForExitServingMessages(100);
    UnwatchThreadForCrash(CrashThread::ChangeNotifier);
}

void Subsystems::FinalCleanup() {
    if (options_.finalCleanup) options_.finalCleanup();
}

}  // namespace QOR40Lib::App
