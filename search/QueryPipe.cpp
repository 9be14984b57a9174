/*
 * Derives the query pipe's name from the user's SID and a hash of the data folder, compares
 * processes' users by their tokens' user SIDs, and builds the user-only security descriptor for
 * the server's pipe. The client side of one request connects with retries while every instance is
 * busy, checks that the pipe's server runs as this user before writing anything, then reads the
 * header line and exactly the body it announces. Every read and write goes through
 * TransferOverlapped, which bounds each transfer by a timeout and leaves no I/O pending when it
 * returns.
 */
#include "QueryPipe.h"

#include "QueryProtocol.h"

#include "Exception.h"
#include "Handle.h"
#include "UpperCase.h"

#include <sddl.h>

namespace QOR40Lib::Search {

namespace {

// The user SID of the process's token, as bytes.
std::string TokenUserSid(HANDLE process) {
    // The raw token goes straight into a HandleHolder so it is closed on every return and raise
    // below.
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"OpenProcessToken failed.");
    }
    const System::HandleHolder token(raw);
    DWORD size = 0;
    // This first call only asks for the size and is expected to fail; a size of 0 means it failed
    // for another reason, raised by the check below.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    // The sizeof(void*) spare bytes leave room to move the start to an aligned address: with
    // 8-byte pointers and a buffer 3 past a multiple of 8, aligned is 5 bytes in; an already
    // aligned buffer gives (8 - 0) % 8 = 0.
    std::string buffer(size + sizeof(void*), '\0');
    // TOKEN_USER holds a pointer: align the start.
    void* aligned = buffer.data() + (sizeof(void*) - reinterpret_cast<uintptr_t>(buffer.data()) % sizeof(void*)) % sizeof(void*);
    if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, aligned, size, &size)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"GetTokenInformation failed.");
    }
    PSID sid = static_cast<TOKEN_USER*>(aligned)->User.Sid;
    // The SID lies inside buffer, so its bytes are copied out before buffer is freed on return.
    return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

}  // namespace

std::wstring CurrentUserSidText() {
    std::string sid = TokenUserSid(GetCurrentProcess());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<PSID>(sid.data()), &text)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"ConvertSidToStringSid failed.");
    }
    // The text is copied before LocalFree releases the system's allocation.
    std::wstring result(text);
    LocalFree(text);
    return result;
}

std::wstring QueryPipeName(const std::wstring& dataFolder) {
    wchar_t full[MAX_PATH * 4];
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too short; both
    // fall back to the folder as given. Trailing backslashes are cut, but a drive root keeps its
    // own: "D:\Data\\" becomes "D:\Data", "C:\" stays.
    const DWORD n = GetFullPathNameW(dataFolder.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring path = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : dataFolder;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    // Each upper-cased unit is XORed in and the result multiplied, so spellings of the folder that
    // differ only in case, a trailing backslash or a relative form give the same pipe name,
    // printed as 16 hex digits.
    uint64_t hash = 14695981039346656037ull;
    // The same upper case as MatchText, without the table: a client that only asks the program
    // never builds it.
    for (wchar_t c : System::UpperCasedWithoutTable(path)) {
        hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
    }
    return L"\\\\.\\pipe\\Zorvex-query-" + CurrentUserSidText() + System::Format(L"-%016llx", hash);
}

bool ProcessRunsAsCurrentUser(DWORD processId) {
    // Process id 0 gives false without opening anything.
    if (processId == 0) return false;
    const System::HandleHolder process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.IsValid()) return false;
    try {
        return TokenUserSid(process.Get()) == TokenUserSid(GetCurrentProcess());
    } catch (const System::RootExceptionPtr&) {
        // Logged by its raise: a token that cannot be read is not trusted.
        return false;
    }
}

// The ACE, the owner and descriptor_ point into sid_ and acl_, which is why the object can be
// neither copied nor assigned. aclSize is the ACL header, one allowed ACE and the SID's length,
// plus 16 spare bytes.
UserOnlySecurity::UserOnlySecurity() : sid_(TokenUserSid(GetCurrentProcess())) {
    PSID sid = reinterpret_cast<PSID>(sid_.data());
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid) + 16;
    acl_.assign(aclSize, '\0');
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION)) QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"InitializeAcl failed.");
    if (!AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"AddAccessAllowedAce failed.");
    }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"InitializeSecurityDescriptor failed.");
    }
    // A present DACL with this single entry gives access to the user's SID alone; with no DACL
    // present, everyone would get access.
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"SetSecurityDescriptorDacl failed.");
    }
    if (!SetSecurityDescriptorOwner(&descriptor_, sid, FALSE)) {
        QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"SetSecurityDescriptorOwner failed.");
    }
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

IoResult TransferOverlapped(HANDLE handle, bool write, void* buffer, DWORD size, DWORD& transferred,
                            DWORD timeoutMs, HANDLE stop) {
    transferred = 0;
    // A fresh manual-reset event per call; ov lives on this stack frame, so the transfer must be
    // finished or cancelled before returning.
    System::HandleHolder event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.IsValid()) return IoResult::Failed;
    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    const BOOL started = write ? WriteFile(handle, buffer, size, nullptr, &ov) : ReadFile(handle, buffer, size, nullptr, &ov);
    // ERROR_IO_PENDING is the normal start of an overlapped transfer; one that completes at once
    // still signals the event, so the wait returns immediately.
    if (!started && GetLastError() != ERROR_IO_PENDING) return IoResult::Failed;
    HANDLE waits[2] = {event.Get(), stop};
    // A null stop waits on the event alone.
    const DWORD which = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, timeoutMs);
    if (which != WAIT_OBJECT_0) {
        CancelIoEx(handle, &ov);
        // Waiting with TRUE ensures the cancelled transfer no longer touches ov or buffer;
        // whatever it moved is then reported as 0.
        GetOverlappedResult(handle, &ov, &transferred, TRUE);
        transferred = 0;
        if (which == WAIT_TIMEOUT) return IoResult::TimedOut;
        // Any other wait result, such as WAIT_FAILED, is Failed.
        return which == WAIT_OBJECT_0 + 1 ? IoResult::Stopped : IoResult::Failed;
    }
    return GetOverlappedResult(handle, &ov, &transferred, FALSE) ? IoResult::Done : IoResult::Failed;
}

namespace {

// The longest header line accepted: "error" or "ok", two byte counts and the separators.
constexpr size_t kMaxAnswerHeaderBytes = 64;

// Writes in pieces of at most 64 KiB, each with the full timeout; a piece that moves 0 bytes ends
// the write as failed, so the loop cannot spin.
bool WriteAll(HANDLE pipe, const std::string& bytes, DWORD timeoutMs) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        DWORD done = 0;
        const DWORD piece = static_cast<DWORD>(bytes.size() - offset < 65536 ? bytes.size() - offset : 65536);
        if (TransferOverlapped(pipe, true, const_cast<char*>(bytes.data() + offset), piece, done, timeoutMs, nullptr) !=
                IoResult::Done ||
            done == 0) {
            return false;
        }
        offset += done;
    }
    return true;
}

// Appends exactly count bytes to into; on failure into keeps its grown size with unread zero
// bytes, which the caller clears.
bool ReadExactly(HANDLE pipe, std::string& into, size_t count, DWORD timeoutMs) {
    const size_t start = into.size();
    into.resize(start + count);
    size_t got = 0;
    while (got < count) {
        DWORD done = 0;
        const DWORD piece = static_cast<DWORD>(count - got < 65536 ? count - got : 65536);
        if (TransferOverlapped(pipe, false, into.data() + start + got, piece, done, timeoutMs, nullptr) != IoResult::Done ||
            done == 0) {
            return false;
        }
        got += done;
    }
    return true;
}

}  // namespace

QueryResult QueryRunningProgram(const std::wstring& pipeName, const std::string& request, DWORD timeoutMs,
                                std::string& answer) {
    answer.clear();
    // Every instance may be busy with other clients: wait for one within the time, as often as
    // another client takes the instance that came free.
    System::HandleHolder pipe;
    // The deadline covers only the connect; each transfer afterwards has its own timeoutMs.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // SECURITY_IDENTIFICATION lets the server identify this client but not impersonate it;
        // FILE_FLAG_OVERLAPPED is what TransferOverlapped needs.
        pipe.Replace(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.IsValid()) break;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return QueryResult::NoProgram;
        const ULONGLONG now = GetTickCount64();
        if (error != ERROR_PIPE_BUSY || now >= deadline) return QueryResult::Failed;
        // WaitNamedPipeW waits within the time left for an instance to come free; when it fails,
        // the 10 ms sleep keeps the loop from spinning before the next open.
        if (!WaitNamedPipeW(pipeName.c_str(), static_cast<DWORD>(deadline - now))) Sleep(10);
    }
    // The name carries our SID, but another user could have created it first: the request (the
    // user's search text) goes only to a server that runs as this user.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.Get(), &server) || !ProcessRunsAsCurrentUser(server)) {
        return QueryResult::ForeignServer;
    }
    if (!WriteAll(pipe.Get(), request, timeoutMs)) return QueryResult::Failed;

    // Pieces as they arrive until the header line is complete (the server writes nothing after
    // its answer, so no read reaches beyond it), then exactly the rest that the header announces.
    size_t newline = std::string::npos;
    while (newline == std::string::npos) {
        // A header that has grown past the limit without a newline is refused before another read,
        // so answer cannot grow without bound.
        if (answer.size() > kMaxAnswerHeaderBytes) return QueryResult::Failed;
        const size_t start = answer.size();
        answer.resize(start + 65536);
        DWORD done = 0;
        if (TransferOverlapped(pipe.Get(), false, answer.data() + start, 65536, done, timeoutMs, nullptr) != IoResult::Done ||
            done == 0) {
            answer.clear();
            return QueryResult::Failed;
        }
        answer.resize(start + done);
        newline = answer.find('\n', start);
    }
    bool isError = false;
    uint64_t first = 0;
    uint64_t second = 0;
    const size_t body = newline + 1;
    // The header line must be at most the limit, parse into isError and two byte counts, and the
    // bytes already read beyond it must not exceed their sum; the rest is then read exactly. With
    // counts 10 and 5 and 6 body bytes read, 9 more are read. Answered covers either kind of
    // header, and answer keeps the header line before the body.
    if (newline > kMaxAnswerHeaderBytes || !ParseAnswerHeader(std::string_view(answer).substr(0, newline), isError, first, second) ||
        answer.size() - body > first + second ||
        !ReadExactly(pipe.Get(), answer, static_cast<size_t>(first + second) - (answer.size() - body), timeoutMs)) {
        answer.clear();
        return QueryResult::Failed;
    }
    return QueryResult::Answered;
}

}  // namespace QOR40Lib::Search
