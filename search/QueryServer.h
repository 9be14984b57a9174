// The running program's query server: answers searches and status requests that other
// processes of the same user send through the query pipe (QueryPipe.h), without touching the
// window's search thread, its generations or its status text.
//
// Threads: one server thread accepts connections (overlapped ConnectNamedPipe, waiting on the
// stop event); each connection is served by a thread of its own, started before its client
// arrives, which reads the request within requestTimeoutMs, runs the search on one of the
// server's kept search threads (SearchOnce.h) and writes the answer, each piece within
// writeTimeoutMs. A malformed, oversized or slow request
// gets an error answer; a client that stops reading or has gone is dropped; the server goes on
// serving others. Beyond maxConnections at once a client gets a "busy" error answer.
//
// A search thread works above normal priority. So that searches asked from outside never take
// every processor from the window's thread, at most searchSlots of them run at once (by
// default one fewer than the processors, at least one); the others wait for a slot. There is
// one kept search thread per slot, so that no search waits for a thread's start; the idle
// ones are listed under searchersLock_.
//
//   created --Start--> serving --Stop--> stopped (every connection thread ended)
//
// Start and Stop are called by the owner's thread; the request figures are guarded by
// figuresLock_.
#pragma once

#include "BlockedFolders.h"
#include "CacheInterfaces.h"
#include "FolderClass.h"
#include "QueryPipe.h"
#include "ResultSet.h"
#include "SearchOnce.h"

#include "Handle.h"
#include "Sync.h"
#include "Thread.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Search {

struct QueryServerConfig {
    std::wstring pipeName;
    DWORD requestTimeoutMs = 5000;
    DWORD writeTimeoutMs = 10000;
    size_t maxConnections = 64;
    // 0: one fewer than the processors, at least one.
    LONG searchSlots = 0;
};

// What one answered search cost, in microseconds: the whole request inside the program (from
// its last byte read to the answer's last byte written) and its search (walk and sort).
struct QueryFigures {
    uint64_t requests = 0;
    uint64_t lastRequestMicros = 0;
    uint64_t lastSearchMicros = 0;
};

class QueryServer : private System::Thread {
public:
    // The lines "zvfind status" prints about the program; called on a connection thread.
    using StatusProvider = std::function<std::wstring()>;
    // The status line that follows a search's answer (with its newline), as the program's
    // user interface words it; called on a connection thread.
    using SearchStatusLine = std::function<std::wstring(const ResultSet&)>;

    // The references must outlive the server.
    QueryServer(Cache::CacheReader& reader, UserData::BlockedFolders& blocked, ClassFolders folders,
                StatusProvider status, SearchStatusLine statusLine, QueryServerConfig config);
    ~QueryServer() override;

    // Creates the pipe's first instance and starts the server thread. Raises
    // "CreateNamedPipe failed." (for example when another process already holds the name).
    void Start();
    // Stops accepting, stops running searches and waits for every thread. Never throws.
    void Stop();

    QueryFigures Figures() const;

private:
    class Connection;

    DWORD Run() override;
    HANDLE CreateInstance(bool first);
    void Accept(System::HandleHolder pipe);
    std::unique_ptr<Connection> StartConnection();
    void RecordFigures(uint64_t requestMicros, uint64_t searchMicros);

    Cache::CacheReader& reader_;
    UserData::BlockedFolders& blocked_;
    const ClassFolders folders_;
    const StatusProvider status_;
    const SearchStatusLine statusLine_;
    const QueryServerConfig config_;
    UserOnlySecurity security_;
    System::SyncEvent stop_;  // manual reset
    LONG slots_ = 0;
    System::HandleHolder searchSlots_;  // semaphore: searches that may run at once
    std::vector<std::unique_ptr<OnceSearcher>> searchers_;  // one per slot; owner's thread
    System::CriticalSection searchersLock_;
    std::vector<OnceSearcher*> idleSearchers_;  // guarded by searchersLock_
    System::HandleHolder instance_;  // the instance waiting for a client; server thread after Start
    std::vector<std::unique_ptr<Connection>> connections_;  // server thread only
    std::unique_ptr<Connection> waiting_;  // started, waiting for the next client; server thread only
    bool started_ = false;

    mutable System::CriticalSection figuresLock_;
    QueryFigures figures_;  // guarded by figuresLock_
};

}  // namespace QOR40Lib::Search
