// The composition root: owns every subsystem of a running Zorvex and writes its start and stop
// order once.
//
//   start:  LoadUserData (the blocked folders, launch history, favourites and search monitor
//           list, then the settings and the refresh schedule)
//           -> PreparePaths (ignored paths of the watchers, the temporary-files folder)
//           -> the caller creates the main window and calls StartWorkers(window)
//           -> StartWorkers: RefreshScheduler, SearchThread, IconWorker, ChangeNotifier, each
//              created suspended and resumed in this order, then the QueryServer (searches
//              asked by "zvfind" through its pipe; the program runs without it when its pipe is
//              taken)
//   stop:   StopWorkers: QueryServer (waited for), SearchThread (waited for), IconWorker (waited
//           for while serving messages sent to this thread), RefreshScheduler (closes the cache,
//           waited for), ChangeNotifier (waited for while serving messages sent to this thread)
//
// Main thread only, except what the workers themselves do; the object outlives the workers.
#pragma once

#include "MainWindowServices.h"

#include "ChangeMonitor.h"
#include "ChangeNotifier.h"
#include "IconWorker.h"
#include "DriveIndexHost.h"
#include "RefreshScheduler.h"
#include "QueryServer.h"
#include "ResultSink.h"
#include "SearchThread.h"
#include "Settings.h"
#include "UserLists.h"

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
    // Shows a warning about a list that was reset; nullptr shows none.
    std::function<void(const wchar_t* text)> warn;
    // Publishes the search box's handle for a second start; may be empty.
    std::function<void(HWND)> publishSearchBox;
    // The process's final clean-up, run when the exit routine must end the process itself.
    std::function<void()> finalCleanup;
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
    void StopWorkers() override;
    void FinalCleanup() override;

    const std::wstring& DataFolder() const { return options_.dataFolder; }
    Cache::DriveIndexHost& Host() { return host_; }
    bool WorkersRunning() const { return workersStarted_ && !workersStopped_; }

private:
    // What "zvfind status" prints about this program: version, process and volumes.
    std::wstring QueryStatusText();
    void StartQueryServer();

    // The cache as the scheduler's job: the drive choice is applied right after Open.
    class CacheJob : public Cache::CacheControl {
    public:
        CacheJob(Cache::DriveIndexHost& host, const std::wstring& letters) : host_(host), letters_(letters) {}
        void Open(HANDLE changesPending, HANDLE stop) override;
        void RefreshAll() override { host_.RefreshAll(); }
        void ApplyChanges() override { host_.ApplyChanges(); }
        void ResetIndexes(LONG kind) override { host_.ResetIndexes(kind); }
        void Close() override { host_.Close(); }
        void RequestStop() override { host_.RequestStop(); }

    private:
        Cache::DriveIndexHost& host_;
        const std::wstring& letters_;
    };

    SubsystemOptions options_;
    UserData::Settings settings_;
    UserData::UserLists lists_;
    Cache::DriveIndexHost host_;
    CacheJob job_;
    Cache::RefreshScheduler scheduler_;
    Monitor::ChangeNotifier notifier_;
    Monitor::ChangeMonitor monitor_;
    std::wstring temporaryFolder_;
    std::unique_ptr<Search::WindowResultSink> sink_;
    std::unique_ptr<Search::SearchThread> searchThread_;
    Ui::IconWorker iconWorker_;
    std::unique_ptr<Ui::WindowIconSink> iconSink_;
    std::unique_ptr<Search::QueryServer> queryServer_;
    bool workersStarted_ = false;
    bool workersStopped_ = false;
};

}  // namespace QOR40Lib::App
