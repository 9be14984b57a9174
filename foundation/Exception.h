// Exceptions of the library and the one way they are raised.
//
// Raise sequence (every raise site): create the exception, write the error-log entry, store
// module and line in the exception, throw a ThrowExceptionHelper<T> holding one reference.
// The log entry therefore exists before any handler runs, even if the exception is swallowed.
//
// Handlers catch ObjectPtr<T> (the typed pointer, exact type only) or RootExceptionPtr (any
// library exception). Close and destroy paths never throw; they return the Win32 error.
#pragma once

#include "ErrorLog.h"
#include "Object.h"

#include <string>

namespace QOR40Lib::System {

// High half of the location printed in the error log: which module raised.
enum ModuleCode : WORD {
    ModuleNone = 0,             // ThrowIfFailed, Sync::WaitForSingleObject, list-view and heap wrappers
    ModuleDbFile = 1,           // database file and space allocator
    ModuleCacheMain = 2,        // search cache main database
    ModuleWatcher = 3,          // directory change watcher
    ModuleSearchThread = 4,     // search thread
    ModuleBufferedStream = 5,   // BufferedFileStream
    ModuleScheduler = 6,        // refresh scheduler
    ModuleUi = 7,               // user-interface wrappers
    ModuleSystem = 8,           // File, MMF, Thread, handles, version information, special folders
    ModuleCursor = 9,           // node cursors
    ModuleSchema = 10,          // schemas and fields
    ModuleSavedSearch = 11,     // saved searches
};

class Exception : public Object {
public:
    Exception(const std::wstring& message, DWORD status);
    Exception(Exception* inner, const std::wstring& message, DWORD status);

    // Full text: the description, then " [InnerException: <inner full text> ]" down the chain.
    std::wstring Text() const override;
    // "Exception: " + message, with ", status code = 0x%x" when status is not 0.
    virtual std::wstring Description() const;

    WORD Module() const { return module_; }
    WORD Line() const { return line_; }
    Exception* Inner() const { return inner_.Get(); }
    const std::wstring& Message() const { return message_; }
    DWORD Status() const { return status_; }

    void SetLocation(WORD module, WORD line) {
        module_ = module;
        line_ = line;
    }

private:
    WORD module_ = 0;
    WORD line_ = 0;
    ObjectPtr<Exception> inner_;
    std::wstring message_;
    DWORD status_ = 0;
};

// An operating-system error: status is the error code (0 becomes E_FAIL), the message is the
// context followed by the code and the system's text for it.
class Win32Exception : public Exception {
public:
    Win32Exception(DWORD errorCode, const std::wstring& context);
    Win32Exception(Exception* inner, DWORD errorCode, const std::wstring& context);

    std::wstring Description() const override;

    static std::wstring ComposeMessage(DWORD errorCode, const std::wstring& context);
};

// Polymorphic base of everything thrown by the library.
class RootExceptionPtr {
public:
    virtual ~RootExceptionPtr() = default;
    virtual Exception* GetException() const = 0;
};

// The thrown carrier: catchable as itself, as ObjectPtr<T> and as RootExceptionPtr.
template <class T>
class ThrowExceptionHelper : public RootExceptionPtr, public ObjectPtr<T> {
public:
    explicit ThrowExceptionHelper(const ObjectPtr<T>& e) : ObjectPtr<T>(e) {}
    Exception* GetException() const override { return this->Get(); }
};

// Writes the log entry, stores the location and throws. Takes ownership of a new exception.
template <class T>
[[noreturn]] void Raise(T* exception, WORD module, int line);

// Raises Win32Exception(GetLastError(), context) at the given location.
[[noreturn]] void RaiseLastError(const std::wstring& context, WORD module, int line);

template <class T>
[[noreturn]] void Raise(T* exception, WORD module, int line) {
    ObjectPtr<T> e(exception);
    ErrorLog::Write(*e, module, static_cast<WORD>(line));
    e->SetLocation(module, static_cast<WORD>(line));
    throw ThrowExceptionHelper<T>(e);
}

// Raises Win32Exception(GetLastError(), context) with module 0 and line 0 when result equals
// failure; otherwise returns result unchanged.
template <class R, class F>
R ThrowIfFailed(R result, F failure, const wchar_t* context) {
    if (result == static_cast<R>(failure)) RaiseLastError(context, ModuleNone, 0);
    return result;
}

// printf-style formatting into a wide string; "%ls" for wide string arguments.
std::wstring Format(const wchar_t* format, ...);

}  // namespace QOR40Lib::System

#define QOR_RAISE(module, exception) ::QOR40Lib::System::Raise((exception), (module), __LINE__)
#define QOR_RAISE_LAST_ERROR(module, context) \
    ::QOR40Lib::System::RaiseLastError((context), (module), __LINE__)
