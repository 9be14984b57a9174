#include "QueryServer.h"

#include "QueryProtocol.h"
#include "ResultLines.h"
#include "SearchOnce.h"

#include "Exception.h"

namespace QOR40Lib::Search {

namespace {

// How long the server waits for a client it is done with to close its end, so that the
// answer's last bytes are read before the server's end goes away.
constexpr DWORD kCloseWaitMs = 5000;

uint64_t NowMicros() {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(counter.QuadPart) * 1000000ull / static_cast<uint64_t>(frequency.QuadPart);
}

}  // namespace

// One client, served on its own thread; owns the pipe instance. The thread is started before
// its client connects and waits for the pipe (or the stop event), so that a client does not
// wait for a thread's start.
class QueryServer::Connection : public System::Thread {
public:
    explicit Connection(QueryServer& server) : server_(server) { handed_.CreateManualEvent(nullptr, false); }

    // Hands the connected pipe to the waiting thread.
    void Serve(System::HandleHolder pipe) {
        pipe_ = std::move(pipe);
        handed_.SignalEvent();
    }

    DWORD Run() override {
        HANDLE handedOrStop[2] = {handed_.Handle(), server_.stop_.Handle()};
        if (WaitForMultipleObjects(2, handedOrStop, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
        try {
            Serve();
        } catch (const System::RootExceptionPtr& e) {
            Send(EncodeError(L"the search failed: " + e.GetException()->Text()));
        }
        // The client closes its end once it has the whole answer; closing ours earlier could
        // drop bytes still in the pipe.
        char byte = 0;
        DWORD done = 0;
        TransferOverlapped(pipe_.Get(), false, &byte, 1, done, kCloseWaitMs, server_.stop_.Handle());
        pipe_.CloseNoThrow();
        return 0;
    }

private:
    // Reads one request line within the request time; empty when it failed (answered or not).
    bool ReadRequest(std::string& request) {
        const ULONGLONG deadline = GetTickCount64() + server_.config_.requestTimeoutMs;
        char buffer[1024];
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                Send(EncodeError(L"request timed out"));
                return false;
            }
            DWORD done = 0;
            const IoResult result = TransferOverlapped(pipe_.Get(), false, buffer, sizeof(buffer), done,
                                                       static_cast<DWORD>(deadline - now), server_.stop_.Handle());
            if (result == IoResult::TimedOut) {
                Send(EncodeError(L"request timed out"));
                return false;
            }
            if (result != IoResult::Done) return false;
            request.append(buffer, done);
            if (request.size() > kMaxRequestBytes) {
                Send(EncodeError(L"request too long"));
                return false;
            }
            if (request.find('\n') != std::string::npos) return true;
        }
    }

    void Serve() {
        std::string bytes;
        if (!ReadRequest(bytes)) return;
        const uint64_t start = NowMicros();
        ParsedRequest request;
        const std::wstring problem = ParseRequest(bytes, request);
        if (!problem.empty()) {
            Send(EncodeError(problem));
            return;
        }
        if (request.kind == RequestKind::Status) {
            Send(EncodeAnswer(Utf8(StatusText()), std::string_view()));
            return;
        }
        const SearchPlan plan = PlanSearch(request.options);
        if (!plan.run) {
            Send(EncodeError(plan.refusal));
            return;
        }
        HANDLE slotOrStop[2] = {server_.searchSlots_.Get(), server_.stop_.Handle()};
        if (WaitForMultipleObjects(2, slotOrStop, FALSE, INFINITE) != WAIT_OBJECT_0) return;
        const uint64_t searchStart = NowMicros();
        std::unique_ptr<ResultSet> set;
        {
            const SearcherLoan searcher(server_);
            set = searcher->Run(plan, server_.stop_.Handle());
        }
        if (!set) return;
        const uint64_t searchMicros = NowMicros() - searchStart;
        std::string output;
        WriteResultLines(*set, request.options.longFormat, request.options.limit,
                         [&output](const std::wstring& piece) { output += Utf8(piece); });
        if (Send(EncodeAnswer(output, Utf8(server_.statusLine_ ? server_.statusLine_(*set) : std::wstring())))) {
            server_.RecordFigures(NowMicros() - start, searchMicros);
        }
    }

    std::wstring StatusText() const {
        std::wstring text = server_.status_ ? server_.status_() : std::wstring();
        const QueryFigures figures = server_.Figures();
        text += System::Format(L"searches answered: %llu\n", figures.requests);
        if (figures.requests > 0) {
            text += System::Format(L"last search: %llu us in the program, %llu us searching\n",
                                   figures.lastRequestMicros, figures.lastSearchMicros);
        }
        return text;
    }

    // Writes the answer; false when the client stopped reading, went away or the server stops.
    bool Send(const std::string& answer) {
        size_t offset = 0;
        while (offset < answer.size()) {
            DWORD done = 0;
            const size_t rest = answer.size() - offset;
            const DWORD piece = static_cast<DWORD>(rest < 65536 ? rest : 65536);
            if (TransferOverlapped(pipe_.Get(), true, const_cast<char*>(answer.data() + offset), piece, done,
                                   server_.config_.writeTimeoutMs, server_.stop_.Handle()) != IoResult::Done ||
                done == 0) {
                return false;
            }
            offset += done;
        }
        return true;
    }

    // An idle searcher taken for one search, once a slot is held, and given back with the slot.
    class SearcherLoan {
    public:
        explicit SearcherLoan(QueryServer& server) : server_(server) {
            System::ScopedLock lock(server_.searchersLock_);
            searcher_ = server_.idleSearchers_.back();
            server_.idleSearchers_.pop_back();
        }
        SearcherLoan(const SearcherLoan&) = delete;
        SearcherLoan& operator=(const SearcherLoan&) = delete;
        ~SearcherLoan() {
            {
                System::ScopedLock lock(server_.searchersLock_);
                server_.idleSearchers_.push_back(searcher_);
            }
            ReleaseSemaphore(server_.searchSlots_.Get(), 1, nullptr);
        }
        OnceSearcher* operator->() const { return searcher_; }

    private:
        QueryServer& server_;
        OnceSearcher* searcher_;
    };

    QueryServer& server_;
    System::SyncEvent handed_;  // manual reset: pipe_ is set
    System::HandleHolder pipe_;
};

QueryServer::QueryServer(Cache::CacheReader& reader, UserData::BlockedFolders& blocked, ClassFolders folders,
                         StatusProvider status, SearchStatusLine statusLine, QueryServerConfig config)
    : reader_(reader),
      blocked_(blocked),
      folders_(std::move(folders)),
      status_(std::move(status)),
      statusLine_(std::move(statusLine)),
      config_(std::move(config)) {
    stop_.CreateManualEvent(nullptr, false);
    slots_ = config_.searchSlots;
    if (slots_ <= 0) {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        slots_ = system.dwNumberOfProcessors > 1 ? static_cast<LONG>(system.dwNumberOfProcessors) - 1 : 1;
    }
    searchSlots_.Replace(CreateSemaphoreW(nullptr, slots_, slots_, nullptr));
    if (!searchSlots_.IsValid()) QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"CreateSemaphore failed.");
}

QueryServer::~QueryServer() { Stop(); }

HANDLE QueryServer::CreateInstance(bool first) {
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    return CreateNamedPipeW(config_.pipeName.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES, 65536,
                            static_cast<DWORD>(kMaxRequestBytes), 0, security_.Attributes());
}

void QueryServer::Start() {
    // Wine creates a further instance despite FILE_FLAG_FIRST_PIPE_INSTANCE: a name that already
    // answers belongs to someone else.
    if (WaitNamedPipeW(config_.pipeName.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
        SetLastError(ERROR_ALREADY_EXISTS);
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"CreateNamedPipe failed.");
    }
    instance_.Replace(CreateInstance(true));
    if (!instance_.IsValid()) QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"CreateNamedPipe failed.");
    // One kept search thread per slot: each search takes an idle one.
    while (searchers_.size() < static_cast<size_t>(slots_)) {
        searchers_.push_back(std::make_unique<OnceSearcher>(reader_, blocked_, folders_));
        idleSearchers_.push_back(searchers_.back().get());
    }
    Create();
    started_ = true;
    Resume();
}

void QueryServer::Stop() {
    if (!started_) return;
    started_ = false;
    stop_.SignalEvent();
    try {
        WaitForExit(INFINITE);
    } catch (const System::RootExceptionPtr&) {
        // The wait's failure is logged by its raise; the threads end on the stop event anyway.
    }
    // Every connection has ended: no search runs any more.
    idleSearchers_.clear();
    searchers_.clear();
}

QueryFigures QueryServer::Figures() const {
    System::ScopedLock lock(figuresLock_);
    return figures_;
}

void QueryServer::RecordFigures(uint64_t requestMicros, uint64_t searchMicros) {
    System::ScopedLock lock(figuresLock_);
    ++figures_.requests;
    figures_.lastRequestMicros = requestMicros;
    figures_.lastSearchMicros = searchMicros;
}

void QueryServer::Accept(System::HandleHolder pipe) {
    for (size_t i = 0; i < connections_.size();) {
        if (connections_[i]->WaitForExit(0)) {
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (connections_.size() >= config_.maxConnections) {
        const std::string busy = EncodeError(L"busy");
        DWORD done = 0;
        TransferOverlapped(pipe.Get(), true, const_cast<char*>(busy.data()), static_cast<DWORD>(busy.size()), done,
                           100, stop_.Handle());
        return;
    }
    if (!waiting_) waiting_ = StartConnection();
    waiting_->Serve(std::move(pipe));
    connections_.push_back(std::move(waiting_));
    waiting_ = StartConnection();
}

std::unique_ptr<QueryServer::Connection> QueryServer::StartConnection() {
    auto connection = std::make_unique<Connection>(*this);
    connection->Create();
    connection->Resume();
    return connection;
}

DWORD QueryServer::Run() {
    try {
        waiting_ = StartConnection();
    } catch (const System::RootExceptionPtr&) {
        // Logged by its raise; the first client's Accept tries again.
    }
    System::HandleHolder connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (connected.IsValid() && !stop_.Wait(0)) {
        if (!instance_.IsValid()) {
            instance_.Replace(CreateInstance(false));
            // No instance (out of resources): try again a little later rather than spin.
            if (!instance_.IsValid()) {
                stop_.Wait(1000);
                continue;
            }
        }
        OVERLAPPED ov{};
        ov.hEvent = connected.Get();
        ResetEvent(connected.Get());
        bool isConnected = ConnectNamedPipe(instance_.Get(), &ov) != FALSE;
        if (!isConnected) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                isConnected = true;
            } else if (error == ERROR_IO_PENDING) {
                HANDLE waits[2] = {connected.Get(), stop_.Handle()};
                const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                DWORD ignored = 0;
                if (which != WAIT_OBJECT_0) {
                    CancelIoEx(instance_.Get(), &ov);
                    GetOverlappedResult(instance_.Get(), &ov, &ignored, TRUE);
                    if (which != WAIT_OBJECT_0 + 1) stop_.Wait(100);
                    continue;
                }
                isConnected = GetOverlappedResult(instance_.Get(), &ov, &ignored, FALSE) != FALSE;
            }
        }
        System::HandleHolder pipe(instance_.Detach());
        // The next instance listens before this client is served: were the name to vanish once
        // this connection closes, a client arriving then would be told no program runs. When it
        // cannot be made now, the loop tries again.
        instance_.Replace(CreateInstance(false));
        // A client that went away before being served leaves nothing to answer.
        if (isConnected) {
            try {
                Accept(std::move(pipe));
            } catch (const System::RootExceptionPtr&) {
                // The thread could not be created (logged by its raise); the client's end closes.
            }
        }
    }
    instance_.CloseNoThrow();
    if (waiting_) connections_.push_back(std::move(waiting_));
    for (const std::unique_ptr<Connection>& connection : connections_) {
        try {
            connection->WaitForExit(INFINITE);
        } catch (const System::RootExceptionPtr&) {
            // Logged by its raise; the thread ends on the stop event.
        }
    }
    connections_.clear();
    return 0;
}

}  // namespace QOR40Lib::Search
