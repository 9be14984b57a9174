// The composition root: owns every subsystem of a running Zorvex and writes its start and stop
// order once, for the program and for "zvfind", which runs the same wiring without a window.
//
//   start:  LoadUserData (the blocked folders, launch history, favourites and search monitor
//           list, then the settings and the refresh schedule)
//           -> PreparePaths (ignored paths of the watchers, the temporary-files folder)
//           -> the program creates the main window and calls StartWorkers(window); "zvfind"
//              calls StartHeadless (no window, no search thread, no icon worker, no query
//              server) or, for one search with no worker at all, SearchOnce
//           -> the workers, each created suspended and resumed in this order: RefreshScheduler,
//              SearchThread, IconWorker, ChangeNotifier (with the change monitor's watchers),
//              then the QueryServer (searches asked by "zvfind" through its pipe; the program
//              runs without it when its pipe is taken)
//   stop:   StopWorkers: QueryServer (waited for), SearchThread (waited for), IconWorker (waited
//           for while serving messages sent to this thread), RefreshScheduler (closes the cache,
//           waited for), ChangeNotifier (waited for while serving messages sent to this thread)
//
// Main thread only, except what the workers themselves do and RequestStop; the object outlives
// the workers.
#pragma once

#include "MainWindowServices.h"

#include "ChangeMonitor.h"
#include "ChangeNotifier.h"
#include "FolderTimeCatchUp.h"
#include "IconWorker.h"
#include "DriveIndexHost.h"
#include "RefreshScheduler.h"
#include "QueryProtocol.h"
#include "QueryServer.h"
#include "ResultSet.h"
#include "ResultSink.h"
#include "SearchThread.h"
#include "Settings.h"
#include "UserLists.h"

#include "Exception.h"
#include "Portable.h"
#include "Sync.h"

#include <functional>
#include <memory>
#include <string>

namespace QOR40Lib::Ui {
class MainWindow;
}

namespace QOR40Lib::App {

struct SubsystemOptions {
    std::wstring dataFolder;
    bool firstRun = false;
    // Upper-case drive letters whose volumes are indexed, every other volume excluded (the
    // drive chooser's choice, saved); empty keeps the stored choice.
    std::wstring driveLetters;
    // The registry key of the settings under HKEY_CURRENT_USER.
    std::wstring registryPath = UserData::Settings::kRegistryPath;
    // Where the settings' registry values live: the data folder for a portable program.
    UserData::SettingsPlace settingsPlace =
        System::PortableFolder().empty() ? UserData::SettingsPlace::Registry : UserData::SettingsPlace::DataFolder;
    // Shows a warning about a list that was reset; nullptr shows none.
    std::function<void(const wchar_t* text)> warn;
    // Publishes the search box's handle for a second start; may be empty.
    std::function<void(HWND)> publishSearchBox;
    // The process's final clean-up, run when the exit routine must end the process itself.
    std::function<void()> finalCleanup;
    // Run when the exit routine begins: the process stops counting as the user's instance.
    std::function<void()> instanceEnding;
};

// What a run without a window ("zvfind") starts besides the refresh scheduler.
struct HeadlessWorkers {
    // Receives the change events on the notifier's thread; with it the indexed volumes are
    // watched and their changes applied. nullptr: no watcher, no change application, no notifier.
    Monitor::ChangeListener* changes = nullptr;
    // The first pass rebuilds every fixed volume, whatever the age of its index.
    bool resetFixedVolumes = false;
    // Passes rebuild nothing: every indexed volume only catches up with its disk.
    bool catchUpOnly = false;
};

class Subsystems : public Ui::MainWindowServices {
public:
    explicit Subsystems(SubsystemOptions options);
    ~Subsystems();
    Subsystems(const Subsystems&) = delete;
    Subsystems& operator=(const Subsystems&) = delete;

    // Loads the user's lists (a damaged blocked-folder list or favourites list is reset with a
    // warning, the others silently) and the settings, and settles the refresh schedule between
    // the settings and the cache.
    void LoadUserData();
    // The paths the workers compare against, kept for the life of the process.
    void PreparePaths();
    // Creates and starts the workers in their order; the window receives results and changes.
    void StartWorkers(Ui::MainWindow& window);

    // Headless: starts the refresh scheduler and, with a listener, the change monitor and the
    // notifier, in the program's order. A failure of the cache on the scheduler's thread is
    // kept (CacheFailure) instead of ending the process, and the cache then idles.
    void StartHeadless(const HeadlessWorkers& workers);
    // Headless: signalled when a refresh pass has ended (the first one after the start) or the
    // cache has failed. Manual reset.
    HANDLE PassEnded() const { return job_.PassEnded(); }
    // Headless, after StopWorkers: whether the cache was opened, and the failure kept.
    bool CacheOpened() const { return job_.Opened(); }
    System::Exception* CacheFailure() const { return job_.Failure(); }
    // Any thread: asks the refresh scheduler to abandon its pass and stop (StopWorkers waits).
    void RequestStop() { scheduler_.StopScheduler(); }
    // Headless, with no worker started: opens the cache on the calling thread, runs one search
    // on a search thread of its own, as the query server runs it, and closes the cache. Raises
    // what the cache's Open raises.
    std::unique_ptr<Search::ResultSet> SearchOnce(const Search::SearchPlan& plan);
    // Whether another process holds the cache's main database open (the running program keeps
    // its databases to itself).
    bool CacheHeldElsewhere() const;

    // MainWindowServices.
    UserData::Settings& Settings() override { return settings_; }
    UserData::UserLists& Lists() override { return lists_; }
    Cache::DriveIndexHost& CacheHost() override { return host_; }
    Ui::IconRequests& Icons() override { return iconWorker_; }
    void StartSearch(const Search::SearchRequest& request) override;
    void RequestRefresh() override;
    void RequestReset() override;
    bool SchedulerReady() override;
    bool IsFirstRun() override { return options_.firstRun; }
    void PublishSearchBox(HWND searchBox) override;
    void SaveLists() override;
    void InstanceEnding() override;
    void StopWorkers() override;
    void FinalCleanup() override;

    const std::wstring& DataFolder() const { return options_.dataFolder; }
    Cache::DriveIndexHost& Host() { return host_; }
    bool WorkersRunning() const { return workersStarted_ && !workersStopped_; }

private:
    // What "zvfind status" prints about this program: version, process and volumes.
    std::wstring QueryStatusText();
    void StartQueryServer();
    // The workers' start in their order; results: the search thread's sink (none: no search
    // thread); window: the icon worker's (none: no icon worker); changes: the notifier's
    // listener (none: no monitor and no notifier).
    void StartThreads(Search::ResultSink* results, Ui::MainWindow* window, Monitor::ChangeListener* changes);

    // The cache as the scheduler's job: the drive choice is applied right after Open. In the
    // program a failure ends in the crash report; headless it is kept for the main thread,
    // and the job does nothing more. Flags are written on the scheduler's thread and read
    // after it has ended (or after PassEnded was signalled).
    class CacheJob : public Cache::CacheControl {
    public:
        CacheJob(Cache::DriveIndexHost& host, const std::wstring& letters);
        void Open(HANDLE changesPending, HANDLE stop) override;
        void RefreshAll() override;
        void ApplyChanges() override;
        void ResetIndexes(LONG kind) override;
        void Close() override;
        void RequestStop() override { host_.RequestStop(); }

        void KeepFailures() { keepFailures_ = true; }
        HANDLE PassEnded() const { return passEnded_.Handle(); }
        bool Opened() const { return opened_; }
        System::Exception* Failure() const { return failure_.Get(); }

    private:
        template <class Step>
        void Guard(Step step);

        Cache::DriveIndexHost& host_;
        const std::wstring& letters_;
        bool keepFailures_ = false;
        bool opened_ = false;
        bool ready_ = false;  // opened and the drive choice applied
        System::SyncEvent passEnded_;
        System::ObjectPtr<System::Exception> failure_;
    };

    SubsystemOptions options_;
    UserData::Settings settings_;
    UserData::UserLists lists_;
    Cache::DriveIndexHost host_;
    CacheJob job_;
    Cache::RefreshScheduler scheduler_;
    Monitor::ChangeNotifier notifier_;
    std::unique_ptr<Monitor::ChangeMonitor> monitor_;
    std::unique_ptr<Monitor::FolderTimeCatchUp> catchUp_;
    std::wstring temporaryFolder_;
    std::unique_ptr<Search::WindowResultSink> sink_;
    std::unique_ptr<Search::SearchThread> searchThread_;
    Ui::IconWorker iconWorker_;
    std::unique_ptr<Ui::WindowIconSink> iconSink_;
    std::unique_ptr<Search::QueryServer> queryServer_;
    bool workersStarted_ = false;
    bool workersStopped_ = false;
    bool notifierStarted_ = false;
};

}  // namespace QOR40Lib::App
