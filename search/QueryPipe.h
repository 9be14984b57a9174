// The named pipe through which another process of the same user asks the running program for
// searches, and the client's side of one request.
//
// The pipe's name carries the user's SID and a hash of the data folder, so that each user's
// program serving each cache has its own pipe, and a tool pointed at another data folder never
// reaches a program serving a different cache. The server creates the pipe with an access list
// that grants the user's SID alone, refuses remote clients, and creates the first instance
// exclusively (a process that created the name first makes the server fail to start rather
// than share the name).
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::Search {

// The user's SID as text ("S-1-5-..."); raises "OpenProcessToken failed.",
// "GetTokenInformation failed." or "ConvertSidToStringSid failed.".
std::wstring CurrentUserSidText();

// "\\.\pipe\Zorvex-query-<user SID>-<16 hex digits>" for the data folder.
std::wstring QueryPipeName(const std::wstring& dataFolder);

// Whether the process runs as the current user: its token's user SID is this process's. False
// when the process cannot be opened or its token cannot be read.
bool ProcessRunsAsCurrentUser(DWORD processId);

// A security descriptor whose access list grants full access to the current user's SID and
// nothing to anyone else. Raises the failing call's name.
class UserOnlySecurity {
public:
    UserOnlySecurity();
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    std::string sid_;  // the SID's bytes
    std::string acl_;  // the ACL's bytes, pointer-aligned by std::string's allocation
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

enum class IoResult { Done, TimedOut, Stopped, Failed };

// One overlapped read or write on a handle opened with FILE_FLAG_OVERLAPPED, waited for at most
// timeoutMs or until stop (may be null) is signalled; an unfinished transfer is cancelled and
// waited for before returning. A read of a closed pipe is Failed with GetLastError()
// ERROR_BROKEN_PIPE.
IoResult TransferOverlapped(HANDLE handle, bool write, void* buffer, DWORD size, DWORD& transferred,
                            DWORD timeoutMs, HANDLE stop);

enum class QueryResult {
    Answered,       // answer holds a complete, well-formed answer
    NoProgram,      // no program serves this pipe
    ForeignServer,  // the pipe's server runs as another user: nothing was sent
    Failed,         // the program did not answer correctly in time
};

// Sends one request, once the pipe's server is known to run as this user, and reads the
// complete answer, waiting at most timeoutMs for each step. Never raises: every failure is a
// result.
QueryResult QueryRunningProgram(const std::wstring& pipeName, const std::string& request, DWORD timeoutMs,
                                std::string& answer);

}  // namespace QOR40Lib::Search
