#include "SearchCommand.h"

#include "ConsoleText.h"

#include "BlockedFolders.h"
#include "DriveIndexHost.h"
#include "FolderClass.h"
#include "ResultStatus.h"
#include "SearchStart.h"
#include "SearchThread.h"

#include "Exception.h"
#include "Sync.h"
#include "TimeConv.h"

#include <cwchar>
#include <memory>

namespace QOR40Lib::Tools {

using Search::SearchMode;

const wchar_t* const kSearchUsage =
    L"  search [--mode search|all|music|video|pictures|programs|documents|downloads]\n"
    L"         [--sort rank|name|location|size|newest|created|modified|type|random] [--long] [--limit N] [TEXT]\n"
    L"                   search the cache as the search box would; a drive path browses that folder\n"
    L"  --long           prefix each path with kind, size in KB, modified, created (UTC) and rank\n"
    L"  --limit N        print at most N items\n";

namespace {

struct Choice {
    const wchar_t* name;
    int value;
};

constexpr Choice kModes[] = {
    {L"search", Search::ModeCustom},      {L"all", Search::ModeShowAll},        {L"music", Search::ModeMusic},
    {L"video", Search::ModeVideo},        {L"pictures", Search::ModePictures},  {L"programs", Search::ModePrograms},
    {L"documents", Search::ModeDocuments}, {L"downloads", Search::ModeDownloads},
};

constexpr Choice kSorts[] = {
    {L"rank", Search::SortRank},         {L"name", Search::SortName},         {L"location", Search::SortLocation},
    {L"size", Search::SortSize},         {L"newest", Search::SortNewest},     {L"created", Search::SortCreated},
    {L"modified", Search::SortModified}, {L"type", Search::SortType},         {L"random", Search::SortRandom},
};

template <size_t N>
bool Lookup(const Choice (&choices)[N], const std::wstring& name, int& value) {
    for (const Choice& c : choices) {
        if (name == c.name) {
            value = c.value;
            return true;
        }
    }
    return false;
}

struct SearchOptions {
    SearchMode mode = Search::ModeCustom;
    int16_t sort = Search::SortNone;
    bool longFormat = false;
    size_t limit = static_cast<size_t>(-1);
    bool hasText = false;
    std::wstring text;
};

int UsageError(const std::wstring& problem) {
    WriteError(L"zvfind search: " + problem + L"\nusage: zvfind [--data DIR] search ...\n" + kSearchUsage);
    return 2;
}

// Keeps the delivered set and wakes the waiting main thread.
class WaitingSink : public Search::ResultSink {
public:
    WaitingSink() { delivered_.CreateManualEvent(nullptr, false); }
    void DeliverResults(std::unique_ptr<Search::ResultSet> set) override {
        set_ = std::move(set);
        delivered_.SignalEvent();
    }
    HANDLE Delivered() const { return delivered_.Handle(); }
    std::unique_ptr<Search::ResultSet>& Set() { return set_; }

private:
    System::SyncEvent delivered_;
    std::unique_ptr<Search::ResultSet> set_;
};

std::wstring IsoTime(uint32_t seconds) {
    const FILETIME ft = System::SecondsToFileTime(seconds);
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&ft, &t)) return L"-";
    return System::Format(L"%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

void PrintItems(const Search::ResultSet& set, const SearchOptions& options) {
    std::wstring out;
    const size_t count = set.Count() < options.limit ? set.Count() : options.limit;
    for (size_t i = 0; i < count; ++i) {
        const Search::ResultItem& item = *set.At(i);
        if (options.longFormat) {
            const bool file = item.kind == Search::ItemFile;
            out += System::Format(L"%ls\t%u\t%ls\t%ls\t%d\t", file ? L"F" : L"D", item.size,
                                  file ? IsoTime(item.modified).c_str() : L"-",
                                  file ? IsoTime(item.created).c_str() : L"-", item.rank);
        }
        const std::wstring_view folder(item.folder);
        out += folder;
        if (!folder.empty() && folder.back() != L'\\') out += L'\\';
        out.append(item.name, item.nameLength);
        out += L'\n';
        if (out.size() > 32768) {
            WriteOut(out);
            out.clear();
        }
    }
    WriteOut(out);
}

// The search itself, once the text and options have been accepted.
int RunAccepted(const std::wstring& dataFolder, const SearchOptions& options, SearchMode mode,
                const std::wstring& text) {
    const std::wstring mainDatabase = dataFolder + L"\\qor40.db";
    if (GetFileAttributesW(mainDatabase.c_str()) == INVALID_FILE_ATTRIBUTES) {
        WriteError(L"zvfind: no search cache in \"" + dataFolder + L"\"; run \"zvfind scan\" first\n");
        return 1;
    }
    UserData::BlockedFolders blocked;
    if (!blocked.Load(dataFolder + L"\\bfolders.db")) {
        WriteError(L"Zorvex 在载入屏蔽文件夹时侦测到一个错误。\r\n\r\n屏蔽文件夹列表已经被重置。\n");
    }
    blocked.LoadDownloadFolders();

    System::SyncEvent changesPending;
    System::SyncEvent stop;
    changesPending.CreateManualEvent(nullptr, false);
    stop.CreateManualEvent(nullptr, false);
    Cache::DriveIndexHost host(dataFolder);
    try {
        host.Open(changesPending.Handle(), stop.Handle());
    } catch (const System::RootExceptionPtr& e) {
        WriteError(L"zvfind: cannot open the cache in \"" + dataFolder + L"\": " + e.GetException()->Text() + L"\n");
        return 1;
    }

    WaitingSink sink;
    Search::SearchThread thread(host, blocked, Search::ClassFolders::FromSystem(Search::TemporaryFilesFolder()), sink);
    thread.Create();
    thread.Resume();
    const int16_t sort = Search::ChooseSortOrder(mode, options.sort);
    const Search::PreparedSearch prepared(mode, text, sort);
    thread.StartSearch(prepared.Request(1));
    System::Sync::WaitForSingleObject(sink.Delivered(), INFINITE);
    thread.StopSearchThread();
    thread.WaitForExit(INFINITE);
    host.Close();

    const Search::ResultSet& set = *sink.Set();
    PrintItems(set, options);
    WriteError(Search::ResultStatusText(set, set.text) + L"\n");
    return 0;
}

}  // namespace

int RunSearchCommand(const std::wstring& dataFolder, const std::vector<std::wstring>& arguments) {
    SearchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        int value = 0;
        if (a == L"--mode") {
            if (!hasValue || !Lookup(kModes, arguments[++i], value)) return UsageError(L"--mode needs one of the modes");
            options.mode = static_cast<SearchMode>(value);
        } else if (a == L"--sort") {
            if (!hasValue || !Lookup(kSorts, arguments[++i], value)) return UsageError(L"--sort needs one of the orders");
            options.sort = static_cast<int16_t>(value);
        } else if (a == L"--long") {
            options.longFormat = true;
        } else if (a == L"--limit") {
            wchar_t* end = nullptr;
            const unsigned long long n = hasValue ? wcstoull(arguments[i + 1].c_str(), &end, 10) : 0;
            if (!hasValue || arguments[i + 1].empty() || *end != L'\0') return UsageError(L"--limit needs a number");
            options.limit = static_cast<size_t>(n);
            ++i;
        } else if (!options.hasText) {
            options.text = a;
            options.hasText = true;
        } else {
            return UsageError(L"unexpected argument \"" + a + L"\"");
        }
    }

    if (options.mode != Search::ModeCustom) {
        if (options.hasText) return UsageError(L"a category takes no text");
        return RunAccepted(dataFolder, options, options.mode, std::wstring());
    }
    // Enter in the search box: a forced run of the box's text.
    const Search::SearchStartCheck check = Search::CheckSearchText(options.text, true);
    if (check.decision != Search::StartDecision::Run) {
        WriteError(std::wstring(check.status ? check.status : L"") + L"\n");
        return 2;
    }
    return RunAccepted(dataFolder, options, check.mode, check.text);
}

}  // namespace QOR40Lib::Tools
