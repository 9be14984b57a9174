// Benchmark of the search: a volume database of 1,000,000 files in 100,000 folders with names
// of realistic length and variety, written through the cache's record format and the engine's
// inserts, then searched in process on the SearchThread, as the program searches.
//
// Usage: searchbench [--once SEARCH] [database [chinese-database]]
//   --once SEARCH     runs only that search, once, and prints its item count: for counting
//                     its instructions with callgrind (SEARCH: none, all, zephyr, wildcard,
//                     music, zephyr-pinyin-off, zephyr-pinyin-on, hyjl-pinyin-off,
//                     hyjl-pinyin-on; a search's count is its run's total less that of none)
//   database          the volume database to search; built first when missing (default:
//                     searchbench.db in the temporary folder, kept for later runs)
//   chinese-database  the same with about one name in ten made of Chinese words, for the
//                     search with pinyin initials (default: the database's path + ".chinese")
//
// Printed: the time of each search (best and median of several runs, from the hand-over to the
// delivered, sorted set), its item count, the raw cost of reading every stored name once, the
// cost of the per-character table lookup followed by wcsstr, the memory per result item of the
// show-all search, the searches again with the database kept mapped between searches, the
// first search after a write to the volume database, the searches with search filters (filters
// alone and regular expressions to the floor, a name pattern with filters to the pattern alone),
// and on the Chinese database the selective searches with pinyin initials on and off.
#include "NameListCase.h"
#include "VolumeSchema.h"
#include "ResultSet.h"
#include "SearchStart.h"
#include "SearchTestSupport.h"
#include "SearchThread.h"

#include "DbNodeCursor.h"
#include "DbSchema.h"
#include "DirectoryRecord.h"
#include "QORDb2.h"

#include "Exception.h"
#include "Sync.h"
#include "UpperCase.h"

#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace QOR40Lib;
using DB::DbNodeCursor;
using DB::QORDb2;
using System::ObjectPtr;

namespace {

constexpr size_t kFolders = 100000;
constexpr size_t kFilesPerFolder = 10;
constexpr size_t kFanOut = 10;
constexpr BYTE kFolderSchema = Cache::kFolderSchemaId;
constexpr int kRuns = 7;

// Keeps the raw read from being optimised away.
volatile unsigned long long g_checksum = 0;

class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double Milliseconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return 1000.0 * static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
    LARGE_INTEGER start_;
};

// ---- the generated volume ----

const wchar_t* const kWords[] = {
    L"report",  L"invoice", L"photo",   L"image",   L"setup",    L"readme",   L"config",  L"data",     L"backup",
    L"project", L"notes",   L"letter",  L"music",   L"song",     L"video",    L"movie",   L"document", L"draft",
    L"final",   L"summary", L"budget",  L"meeting", L"archive",  L"library",  L"module",  L"test",     L"main",
    L"index",   L"style",   L"script",  L"util",    L"helper",   L"client",   L"server",  L"update",   L"patch",
    L"driver",  L"system",  L"user",    L"profile", L"cache",    L"debug",    L"release", L"build",    L"source",
    L"header",  L"resource", L"icon",   L"thumb",   L"cover",    L"track",    L"album",   L"chapter",  L"lesson",
    L"homework", L"recipe", L"travel",  L"holiday", L"family",   L"wedding",  L"scan",    L"receipt",  L"contract",
    L"manual",  L"guide",   L"tutorial", L"window", L"dialog",   L"network",  L"player",  L"editor",   L"viewer",
    L"export",  L"import",  L"plugin",  L"theme",   L"font",     L"sample",   L"demo",    L"license",  L"changes"};
const wchar_t* const kNonAscii[] = {L"\u6587\u6863", L"\u62a5\u544a", L"r\u00e9sum\u00e9", L"\u00fcbersicht",
                                    L"\u0444\u043e\u0442\u043e", L"caf\u00e9"};
const wchar_t* const kExtensions[] = {
    L".txt", L".doc", L".pdf", L".jpg", L".jpg", L".jpg", L".png", L".gif", L".mp3", L".mp3", L".wma", L".avi",
    L".mp4", L".exe", L".dll", L".dll", L".lnk", L".html", L".htm", L".css", L".js",  L".xml", L".json", L".cpp",
    L".h",   L".cs",  L".py",  L".zip", L".rar", L".log", L".dat", L".ini", L".bak", L".tmp", L".xls", L".ppt",
    L".psd", L".wav", L".ogg", L".mov", L".iso", L".msi", L".sys", L".inf", L".cab", L".docx", L".xlsx", L""};
// Chinese words of file names, one beyond the BMP (a surrogate pair).
const wchar_t* const kChineseWords[] = {
    L"\u4F1A\u8BAE\u8BB0\u5F55", L"\u62A5\u544A", L"\u7167\u7247", L"\u97F3\u4E50", L"\u6587\u6863",
    L"\u9879\u76EE", L"\u5408\u540C", L"\u53D1\u7968", L"\u7B80\u5386", L"\u5907\u4EFD", L"\u65C5\u884C",
    L"\u5BB6\u5EAD", L"\u5A5A\u793C", L"\u8BFE\u7A0B", L"\u4F5C\u4E1A", L"\u89C6\u9891", L"\u56FE\u7247",
    L"\u8D44\u6599", L"\u603B\u7ED3", L"\u8BA1\u5212", L"\u6570\u636E", L"\u8BBE\u8BA1", L"\u8349\u7A3F",
    L"\u8BF4\u660E", L"\u624B\u518C", L"\u5E74\u5EA6", L"\u8D22\u52A1", L"\u5DE5\u4F5C", L"\u5B66\u4E60",
    L"\U00020000\u91CE"};
// About 3 names in 10,000 carry this token: the selective search finds a few hundred.
constexpr wchar_t kRareToken[] = L"zephyr";

template <size_t N>
const wchar_t* Pick(const wchar_t* const (&list)[N], std::mt19937& rng) {
    return list[rng() % N];
}

std::wstring Capitalised(std::wstring w, std::mt19937& rng) {
    const unsigned style = rng() % 4;
    if (style == 1) w[0] = static_cast<wchar_t>(towupper(w[0]));
    if (style == 2)
        for (wchar_t& c : w) c = static_cast<wchar_t>(towupper(c));
    return w;
}

std::wstring Word(std::mt19937& rng) {
    if (rng() % 100 == 0) return Pick(kNonAscii, rng);
    return Capitalised(Pick(kWords, rng), rng);
}

// A name with Chinese words, sometimes mixed with Latin ones.
std::wstring ChineseName(std::mt19937& rng) {
    switch (rng() % 3) {
        case 0: return Pick(kChineseWords, rng);
        case 1: return std::wstring(Pick(kChineseWords, rng)) + Pick(kChineseWords, rng);
        default: return std::wstring(Pick(kChineseWords, rng)) + L" " + Word(rng) + std::to_wstring(rng() % 100);
    }
}

// chinese: about one name in ten is made of Chinese words instead.
std::wstring FileName(std::mt19937& rng, bool chinese) {
    std::wstring name;
    if (chinese && rng() % 10 == 0) {
        name = ChineseName(rng);
    } else {
        switch (rng() % 6) {
            case 0: name = L"IMG_" + std::to_wstring(1000 + rng() % 9000); break;
            case 1: name = Word(rng) + L" " + Word(rng); break;
            case 2: name = Word(rng) + L"-" + Word(rng) + L"-" + std::to_wstring(rng() % 100); break;
            case 3: name = Word(rng) + std::to_wstring(rng() % 2030); break;
            case 4: name = Word(rng) + L"_" + Word(rng) + L"_v" + std::to_wstring(1 + rng() % 9); break;
            default: name = Word(rng); break;
        }
    }
    if (rng() % 10000 < 3) name.insert(rng() % (name.size() + 1), kRareToken);
    return name + Pick(kExtensions, rng);
}

std::wstring FolderName(std::mt19937& rng, bool chinese) {
    if (chinese && rng() % 10 == 0) return ChineseName(rng);
    switch (rng() % 4) {
        case 0: return Word(rng) + L" " + std::to_wstring(1990 + rng() % 35);
        case 1: return Word(rng) + L" " + Word(rng);
        default: return Word(rng);
    }
}

std::wstring UpperOf(const std::wstring& s) {
    std::wstring u(s.size(), L'\0');
    System::UpperCopy(s.c_str(), u.data(), static_cast<int>(s.size()));
    return u;
}

// count distinct names made by make, in stored order (ascending upper case).
template <class Make>
std::vector<std::wstring> DistinctNames(size_t count, std::mt19937& rng, Make make) {
    std::vector<std::pair<std::wstring, std::wstring>> names;
    std::vector<std::wstring> seen;
    while (names.size() < count) {
        std::wstring n = make(rng);
        std::wstring u = UpperOf(n);
        if (std::find(seen.begin(), seen.end(), u) != seen.end()) continue;
        seen.push_back(u);
        names.emplace_back(std::move(u), std::move(n));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> result;
    for (auto& p : names) result.push_back(std::move(p.second));
    return result;
}

// Folder k has the subfolders kFanOut * k + 1 ... kFanOut * k + kFanOut (those below kFolders)
// and kFilesPerFolder files; names and sizes come from a generator seeded with k.
void BuildDatabase(const std::wstring& path, bool chinese) {
    Stopwatch watch;
    DeleteFileW(path.c_str());
    ObjectPtr<QORDb2> database = new QORDb2();
    database->Open(path.c_str());
    Cache::RegisterVolumeSchema(*database);
    ObjectPtr<DbNodeCursor> records = new DbNodeCursor(DB::DbAccessReadWrite);
    ObjectPtr<DbNodeCursor> nodes = new DbNodeCursor(DB::DbAccessReadWrite);
    records->Connect(database.Get());
    nodes->Connect(database.Get());

    std::vector<DWORD> nodeOf(kFolders, 0);
    std::vector<wchar_t> record;
    for (size_t k = 0; k < kFolders; ++k) {
        std::mt19937 rng(static_cast<unsigned>(k) * 2654435761u + 17u);
        std::vector<size_t> children;
        for (size_t c = kFanOut * k + 1; c <= kFanOut * k + kFanOut && c < kFolders; ++c) children.push_back(c);
        const std::vector<std::wstring> folderNames =
            DistinctNames(children.size(), rng, [chinese](std::mt19937& r) { return FolderName(r, chinese); });
        const std::vector<std::wstring> fileNames =
            DistinctNames(kFilesPerFolder, rng, [chinese](std::mt19937& r) { return FileName(r, chinese); });
        std::vector<Cache::RecordName> folderRecordNames, fileRecordNames;
        std::vector<Cache::SubfolderEntry> folderEntries;
        std::vector<Cache::FileEntry> fileEntries;
        for (size_t i = 0; i < children.size(); ++i) {
            nodeOf[children[i]] = nodes->InsertStandalone(kFolderSchema, [](DbNodeCursor&) {});
            folderRecordNames.push_back({folderNames[i].c_str(), static_cast<DWORD>(folderNames[i].size())});
            folderEntries.push_back({nodeOf[children[i]], static_cast<BYTE>(rng() % 500 == 0 ? 1 : 0),
                                     static_cast<LONG>(rng() % 100000)});
        }
        for (const std::wstring& n : fileNames) {
            fileRecordNames.push_back({n.c_str(), static_cast<DWORD>(n.size())});
            const DWORD created = 1100000000u + rng() % 600000000u;
            fileEntries.push_back({rng() % 8 == 0 ? rng() % 100000 : rng() % 2000, created + rng() % 10000000u, created});
        }
        Cache::WriteDirectoryRecord(record, folderRecordNames, folderEntries, fileRecordNames, fileEntries);
        if (k == 0) {
            records->MoveFirst();
            records->BeginInsert(kFolderSchema, true);
        } else {
            records->Seek(nodeOf[k]);
            records->BeginUpdate();
        }
        records->SetString(L"d", record.data(), static_cast<int>(record.size()));
        records->Commit();
    }
    records->Disconnect();
    nodes->Disconnect();
    database->Close();
    std::printf("built %zu folders, %zu files%s in %.1f s\n", kFolders, kFolders * kFilesPerFolder,
                chinese ? " (one name in ten Chinese)" : "", watch.Milliseconds() / 1000.0);
}

// ---- measurements ----

class WaitingSink : public Search::ResultSink {
public:
    WaitingSink() { delivered_.CreateAutoEvent(nullptr, false); }
    void DeliverResults(std::unique_ptr<Search::ResultSet> set) override {
        set_ = std::move(set);
        delivered_.SignalEvent();
    }
    std::unique_ptr<Search::ResultSet> Wait() {
        delivered_.Wait(INFINITE);
        return std::move(set_);
    }

private:
    System::SyncEvent delivered_;
    std::unique_ptr<Search::ResultSet> set_;
};

SIZE_T PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS m{};
    m.cb = sizeof(m);
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof(m));
    return m.PeakWorkingSetSize;
}

struct Figures {
    double best;
    double median;
};

Figures Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

// Visits every folder node depth first, giving each record's names to visit.
template <class Visit>
void WalkNames(QORDb2& database, Visit visit) {
    ObjectPtr<DbNodeCursor> cursor = new DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(&database);
    cursor->MoveNext();
    std::vector<DWORD> stack{cursor->Position()};
    while (!stack.empty()) {
        const DWORD node = stack.back();
        stack.pop_back();
        cursor->Seek(node);
        wchar_t* text = nullptr;
        DWORD length = 0;
        cursor->ReadStringInPlace(0, text, length);
        const Cache::DirectoryRecord record(text, length * 2);
        if (record.IsEmpty()) continue;
        visit(record.Data() + Cache::kRecordHeaderSize, (record.FileNamesEnd() - Cache::kRecordHeaderSize) / 2);
        for (int i = record.SubfolderCount(); i-- > 0;) stack.push_back(record.Subfolder(i).node);
    }
    cursor->Disconnect();
}

int Measure(const std::wstring& path, const std::wstring& chinesePath, bool measureMemory) {
    // The raw figures first, on a database object of their own (a database file is opened by
    // one object at a time).
    ObjectPtr<QORDb2> database = new QORDb2();
    database->Open(path.c_str());
    database->SetMapped(true, false);
    Figures floor{};
    {
        std::vector<double> raw, naive;
        size_t units = 0;
        size_t hits = 0;
        std::vector<wchar_t> buffer(1 << 16);
        for (int r = 0; r < kRuns; ++r) {
            unsigned long long sum = 0;
            units = 0;
            Stopwatch watch;
            WalkNames(*database, [&](const BYTE* names, size_t count) {
                for (size_t i = 0; i < count; ++i) {
                    uint16_t c;
                    std::memcpy(&c, names + 2 * i, 2);
                    sum += c;
                }
                units += count;
            });
            raw.push_back(watch.Milliseconds());
            g_checksum = sum;
            hits = 0;
            Stopwatch naiveWatch;
            WalkNames(*database, [&](const BYTE* names, size_t count) {
                if (count + 1 > buffer.size()) buffer.resize(count + 1);
                for (size_t i = 0; i < count; ++i) {
                    uint16_t c;
                    std::memcpy(&c, names + 2 * i, 2);
                    buffer[i] = System::UpperCaseTable::Map(static_cast<wchar_t>(c));
                }
                buffer[count] = 0;
                for (const wchar_t* p = buffer.data(); (p = wcsstr(p, L"ZEPHYR")) != nullptr; ++p) ++hits;
            });
            naive.push_back(naiveWatch.Milliseconds());
        }
        const Figures r = Summarise(raw);
        floor = r;
        const Figures n = Summarise(naive);
        std::printf("%-44s %9zu units  best %8.1f ms  median %8.1f ms\n", "read every stored name once (floor)", units,
                    r.best, r.median);
        std::printf("%-44s %9zu hits   best %8.1f ms  median %8.1f ms\n", "naive: table upper-case + wcsstr", hits,
                    n.best, n.median);

        // The standard library's engine on the same names, for the choice of the regex: term's
        // engine (each name upper-cased through the table and searched with std::wregex).
        const std::wregex standard(L"\\d{4}$", std::regex_constants::ECMAScript | std::regex_constants::optimize);
        std::vector<double> standardTimes;
        size_t standardHits = 0;
        std::wstring name;
        for (int pass = 0; pass < 1; ++pass) {
            standardHits = 0;
            Stopwatch watch;
            WalkNames(*database, [&](const BYTE* names, size_t count) {
                name.clear();
                for (size_t i = 0; i <= count; ++i) {
                    uint16_t c = '|';
                    if (i < count) std::memcpy(&c, names + 2 * i, 2);
                    if (c != '|') {
                        name += System::UpperCaseTable::Map(static_cast<wchar_t>(c));
                        continue;
                    }
                    if (std::regex_search(name, standard)) ++standardHits;
                    name.clear();
                }
            });
            standardTimes.push_back(watch.Milliseconds());
        }
        const Figures st = Summarise(standardTimes);
        std::printf("%-44s %9zu hits   best %8.1f ms  median %8.1f ms  (%.1f x the floor)\n",
                    "std::wregex \"\\d{4}$\", every name", standardHits, st.best, st.median, st.best / r.best);
    }
    database->Close();
    database.Reset();

    Search::Testing::TestCacheReader reader;
    reader.AddVolume(L"B:\\", path);
    UserData::BlockedFolders blocked;
    WaitingSink sink;
    Search::SearchThread thread(reader, blocked, Search::ClassFolders::FromSystem(Search::TemporaryFilesFolder()),
                                sink);
    thread.Create();
    thread.Resume();
    DWORD generation = 0;

    auto run = [&](Search::SearchThread& on, Search::SearchMode mode, const wchar_t* text, int16_t order,
                   std::unique_ptr<Search::ResultSet>* keep, const char* label,
                   const std::function<void()>& beforeEach = {}, bool pinyin = false, bool filters = false) {
        std::vector<double> times;
        size_t count = 0;
        for (int r = 0; r < kRuns; ++r) {
            if (beforeEach) beforeEach();
            Search::PreparedSearch prepared(mode, text, Search::ChooseSortOrder(mode, order));
            prepared.SetPinyinInitials(pinyin);
            prepared.SetFilters(filters);
            Stopwatch watch;
            on.StartSearch(prepared.Request(++generation));
            std::unique_ptr<Search::ResultSet> set = sink.Wait();
            times.push_back(watch.Milliseconds());
            count = set->Count();
            if (keep && r == kRuns - 1) *keep = std::move(set);
        }
        const Figures f = Summarise(times);
        std::printf("%-44s %9zu items  best %8.1f ms  median %8.1f ms\n", label, count, f.best, f.median);
        return f;
    };


    // Show-all first, while the peak working set is still that of the raw reads (which mapped
    // the whole database): its growth is what the result set and its sort cost.
    const SIZE_T before = PeakWorkingSet();
    std::unique_ptr<Search::ResultSet> all;
    const Figures showAll = run(thread, Search::ModeShowAll, L"", Search::SortName, &all, "show all, sorted by name");
    const SIZE_T after = PeakWorkingSet();
    size_t nameBytes = 0;
    for (size_t i = 0; i < all->Count(); ++i) nameBytes += (all->At(i)->nameLength + 1u) * sizeof(wchar_t);
    const double items = static_cast<double>(all->Count());
    std::printf("show-all set: %.1f bytes per item held, %.1f of them the names\n",
                static_cast<double>(all->MemoryBytes()) / items, static_cast<double>(nameBytes) / items);
    if (measureMemory) {
        std::printf("show-all peak: %.1f bytes per item (growth of the peak working set during the search)\n",
                    static_cast<double>(after - before) / items);
    } else {
        std::printf("show-all peak: not measured in the run that built the database; run again\n");
    }
    all.reset();

    const Figures zephyr =
        run(thread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr, "custom \"zephyr\" (rank order)");
    const Figures wildcard = run(thread, Search::ModeCustom, L"photo*.jpg", Search::SortNone, nullptr,
                                 "wildcard \"photo*.jpg\" (rank order)");
    const Figures music = run(thread, Search::ModeMusic, L"", Search::SortNone, nullptr, "category music (rank order)");
    std::printf("to the floor (best, median): \"zephyr\" %.2f, %.2f; wildcard %.2f, %.2f; music %.1f, %.1f; "
                "show all %.1f, %.1f\n",
                zephyr.best / floor.best, zephyr.median / floor.median, wildcard.best / floor.best,
                wildcard.median / floor.median, music.best / floor.best, music.median / floor.median,
                showAll.best / floor.best, showAll.median / floor.median);

    // The walk maps the volume database when it is not mapped and keeps the mapping until the
    // next write, so only the first run of the rows above pays the page faults of a fresh
    // mapping; here the database is mapped before the first run as well.
    reader.MapVolumes();
    const Figures later =
        run(thread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr, "custom \"zephyr\", database kept mapped");
    run(thread, Search::ModeCustom, L"photo*.jpg", Search::SortNone, nullptr, "wildcard, database kept mapped");
    run(thread, Search::ModeMusic, L"", Search::SortNone, nullptr, "category music, database kept mapped");
    run(thread, Search::ModeShowAll, L"", Search::SortName, nullptr, "show all by name, database kept mapped");

    // Search filters (the database kept mapped): filters alone against the floor, a name
    // pattern with filters against the pattern alone, regular expressions against the floor.
    auto filtered = [&](const wchar_t* text, const char* label) {
        return run(thread, Search::ModeCustom, text, Search::SortNone, nullptr, label, {}, false, true);
    };
    const Figures extPdf = filtered(L"ext:pdf", "filters: \"ext:pdf\"");
    const Figures sizeBig = filtered(L"size:>10mb", "filters: \"size:>10mb\"");
    const Figures sizeRare = filtered(L"size:>97mb", "filters: \"size:>97mb\"");
    const Figures pdfPlain = run(thread, Search::ModeCustom, L"*.pdf", Search::SortNone, nullptr, "custom \"*.pdf\" (rank order)");
    const Figures dateOnly = filtered(L"dm:2030-01..", "filters: \"dm:2030-01..\"");
    const Figures zephyrPlain = run(thread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr, "custom \"zephyr\" again");
    const Figures zephyrFiltered = filtered(L"zephyr ext:pdf;jpg;doc size:>1kb dm:2000..", "filters: \"zephyr\" + 3 filters");
    const Figures photoPlain =
        run(thread, Search::ModeCustom, L"photo", Search::SortNone, nullptr, "custom \"photo\" (rank order)");
    const Figures photoFiltered = filtered(L"photo ext:jpg size:>100kb", "filters: \"photo ext:jpg size:>100kb\"");
    const Figures regexLiteral = filtered(L"regex:^img_\\d{4}\\.jpg$", "filters: \"regex:^img_\\d{4}\\.jpg$\"");
    const Figures regexScan = filtered(L"regex:\\d{4}$", "filters: \"regex:\\d{4}$\" (every name)");
    const Figures regexWords = filtered(L"regex:^(\\w+\\s){2}\\w+\\.(pdf|doc)$", "filters: \"regex:^(\\w+\\s){2}\\w+\\.(pdf|doc)$\"");
    std::printf("filters to the floor (best, median): ext:pdf %.2f, %.2f; size:>10mb %.2f, %.2f; size:>97mb %.2f, %.2f; "
                "dm: %.2f, %.2f\n",
                extPdf.best / floor.best, extPdf.median / floor.median, sizeBig.best / floor.best,
                sizeBig.median / floor.median, sizeRare.best / floor.best, sizeRare.median / floor.median,
                dateOnly.best / floor.best, dateOnly.median / floor.median);
    std::printf("ext:pdf / \"*.pdf\" (the same items): %.2f (best), %.2f (median)\n", extPdf.best / pdfPlain.best,
                extPdf.median / pdfPlain.median);
    std::printf("pattern + filters / pattern alone (best, median): \"zephyr\" %.2f, %.2f; \"photo\" %.2f, %.2f\n",
                zephyrFiltered.best / zephyrPlain.best, zephyrFiltered.median / zephyrPlain.median,
                photoFiltered.best / photoPlain.best, photoFiltered.median / photoPlain.median);
    std::printf("regex to the floor (best, median): with a plain run %.2f, %.2f; every name %.2f, %.2f; words %.2f, %.2f\n",
                regexLiteral.best / floor.best, regexLiteral.median / floor.median, regexScan.best / floor.best,
                regexScan.median / floor.median, regexWords.best / floor.best, regexWords.median / floor.median);

    // The first search after change application has written to the volume: every write leaves
    // the read-only mapping; change application maps the database again and touches its pages
    // after its batch (the first row), which the search would otherwise do itself (the second).
    const Figures afterWrite = run(thread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr,
                                   "\"zephyr\" after a write, mapped by the writer", [&] { reader.WriteVolumes(true); });
    run(thread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr, "\"zephyr\" after a write, mapped by the search",
        [&] { reader.WriteVolumes(false); });
    std::printf("first search after a write / later search: %.2f (best), %.2f (median)\n", afterWrite.best / later.best,
                afterWrite.median / later.median);

    thread.StopSearchThread();
    thread.WaitForExit(INFINITE);

    // Pinyin initials, on the database where about one name in ten holds Chinese words: with
    // the option, the names that hold an ideograph are read as initials as well.
    Search::Testing::TestCacheReader chineseReader;
    chineseReader.AddVolume(L"C:\\", chinesePath);
    chineseReader.MapVolumes();
    Search::SearchThread chineseThread(chineseReader, blocked,
                                       Search::ClassFolders::FromSystem(Search::TemporaryFilesFolder()), sink);
    chineseThread.Create();
    chineseThread.Resume();
    const Figures zephyrOff = run(chineseThread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr,
                                  "Chinese names: \"zephyr\", pinyin off", {}, false);
    const Figures zephyrOn = run(chineseThread, Search::ModeCustom, L"zephyr", Search::SortNone, nullptr,
                                 "Chinese names: \"zephyr\", pinyin on", {}, true);
    const Figures hyjlOff = run(chineseThread, Search::ModeCustom, L"hyjl", Search::SortNone, nullptr,
                                "Chinese names: \"hyjl\", pinyin off", {}, false);
    const Figures hyjlOn = run(chineseThread, Search::ModeCustom, L"hyjl", Search::SortNone, nullptr,
                               "Chinese names: \"hyjl\", pinyin on", {}, true);
    std::printf("pinyin initials on / off: \"zephyr\" %.2f (best), %.2f (median); \"hyjl\" %.2f, %.2f\n",
                zephyrOn.best / zephyrOff.best, zephyrOn.median / zephyrOff.median, hyjlOn.best / hyjlOff.best,
                hyjlOn.median / hyjlOff.median);
    chineseThread.StopSearchThread();
    chineseThread.WaitForExit(INFINITE);
    return 0;
}

// One search, once, for counting its instructions (valgrind --tool=callgrind): the count of a
// search is its run's total less that of the run with "none".
struct OnceSearch {
    const wchar_t* name;
    bool chinese;  // on the Chinese database
    Search::SearchMode mode;
    const wchar_t* text;
    int16_t order;
    bool pinyin;
};

constexpr OnceSearch kOnceSearches[] = {
    {L"none", false, Search::ModeCancel, L"", Search::SortNone, false},
    {L"all", false, Search::ModeShowAll, L"", Search::SortName, false},
    {L"zephyr", false, Search::ModeCustom, L"zephyr", Search::SortNone, false},
    {L"wildcard", false, Search::ModeCustom, L"photo*.jpg", Search::SortNone, false},
    {L"music", false, Search::ModeMusic, L"", Search::SortNone, false},
    {L"zephyr-pinyin-off", true, Search::ModeCustom, L"zephyr", Search::SortNone, false},
    {L"zephyr-pinyin-on", true, Search::ModeCustom, L"zephyr", Search::SortNone, true},
    {L"hyjl-pinyin-off", true, Search::ModeCustom, L"hyjl", Search::SortNone, false},
    {L"hyjl-pinyin-on", true, Search::ModeCustom, L"hyjl", Search::SortNone, true},
};

int RunOnce(const OnceSearch& once, const std::wstring& path, const std::wstring& chinesePath) {
    Search::Testing::TestCacheReader reader;
    reader.AddVolume(L"B:\\", once.chinese ? chinesePath : path);
    UserData::BlockedFolders blocked;
    WaitingSink sink;
    Search::SearchThread thread(reader, blocked, Search::ClassFolders::FromSystem(Search::TemporaryFilesFolder()),
                                sink);
    thread.Create();
    thread.Resume();
    size_t count = 0;
    if (once.mode != Search::ModeCancel) {
        Search::PreparedSearch prepared(once.mode, once.text, Search::ChooseSortOrder(once.mode, once.order));
        prepared.SetPinyinInitials(once.pinyin);
        thread.StartSearch(prepared.Request(1));
        count = sink.Wait()->Count();
    }
    thread.StopSearchThread();
    thread.WaitForExit(INFINITE);
    std::printf("%ls: %zu items\n", once.name, count);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    try {
        const OnceSearch* once = nullptr;
        if (argc >= 3 && std::wstring(argv[1]) == L"--once") {
            for (const OnceSearch& o : kOnceSearches)
                if (o.name == std::wstring(argv[2])) once = &o;
            if (!once) {
                std::fprintf(stderr, "searchbench: --once takes one of");
                for (const OnceSearch& o : kOnceSearches) std::fprintf(stderr, " %ls", o.name);
                std::fprintf(stderr, "\n");
                return 2;
            }
            argc -= 2;
            argv += 2;
        }
        std::wstring path;
        if (argc >= 2) {
            path = argv[1];
        } else {
            wchar_t temp[MAX_PATH];
            GetTempPathW(MAX_PATH, temp);
            path = std::wstring(temp) + L"searchbench.db";
        }
        const std::wstring chinesePath = argc >= 3 ? std::wstring(argv[2]) : path + L".chinese";
        System::UpperCaseTable::Build();
        const bool build = GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (build) BuildDatabase(path, false);
        if (GetFileAttributesW(chinesePath.c_str()) == INVALID_FILE_ATTRIBUTES) BuildDatabase(chinesePath, true);
        if (once) return RunOnce(*once, path, chinesePath);
        return Measure(path, chinesePath, !build);
    } catch (const System::RootExceptionPtr& e) {
        std::fprintf(stderr, "searchbench: %ls\n", e.GetException()->Text().c_str());
        return 1;
    }
}
