#include "Subsystems.h"

#include "DriveChoice.h"
#include "IgnoredPaths.h"
#include "MainWindow.h"
#include "ScanStatistics.h"

#include "Exception.h"

namespace QOR40Lib::App {

namespace {
constexpr wchar_t kBlockedFoldersReset[] =
    L"Zorvex 在载入屏蔽文件夹时侦测到一个错误。\r\n\r\n屏蔽文件夹列表已经被重置。";
}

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
    const std::wstring blockedFile = options_.dataFolder + L"\\bfolders.db";
    // A missing list is created empty; a damaged one is reset and reported.
    if (!blocked_.Load(blockedFile) && options_.warn) options_.warn(kBlockedFoldersReset);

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
    passesAtStart_ = InterlockedCompareExchange(&Cache::ScanStatistics::Process().passesCompleted, 0, 0);
    scheduler_.AddJob(&job_);
    sink_ = std::make_unique<Search::WindowResultSink>(window.Handle());
    searchThread_ = std::make_unique<Search::SearchThread>(
        host_, blocked_, Search::ClassFolders::FromSystem(temporaryFolder_), *sink_);
    notifier_.SetListener(&window);
    notifier_.SetFilter(Monitor::ChangeEventFilter(Monitor::ChangeEventFilter::UserFolders(), &blocked_));

    workersStarted_ = true;
    scheduler_.Create();
    scheduler_.Resume();
    searchThread_->Create();
    searchThread_->Resume();
    notifier_.Create();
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

bool Subsystems::CacheReady() {
    // The first pass has completed, whatever it found; an existing cache is ready as soon as
    // the scheduler has opened it.
    const LONG passes = InterlockedCompareExchange(&Cache::ScanStatistics::Process().passesCompleted, 0, 0);
    return passes != passesAtStart_ || (!options_.firstRun && Cache::RefreshScheduler::IsRunning());
}

void Subsystems::PublishSearchBox(HWND searchBox) {
    if (options_.publishSearchBox) options_.publishSearchBox(searchBox);
}

void Subsystems::SaveLists() {
    try {
        blocked_.Save();
    } catch (const System::RootExceptionPtr&) {
        // Logged where it was raised; the other lists are still saved.
    }
}

void Subsystems::StopWorkers() {
    if (!workersStarted_ || workersStopped_) return;
    workersStopped_ = true;
    if (searchThread_) {
        searchThread_->StopSearchThread();
        searchThread_->WaitForExit(INFINITE);
    }
    scheduler_.StopScheduler();
    scheduler_.WaitForExit(INFINITE);
    notifier_.StopNotifier();
    notifier_.WaitForExitServingMessages(100);
}

void Subsystems::FinalCleanup() {
    if (options_.finalCleanup) options_.finalCleanup();
}

}  // namespace QOR40Lib::App
