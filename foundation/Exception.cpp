/*
 * Builds the message text of the exception types. Format is the shared printf-style helper. Text
 * walks the inner chain and calls each level's virtual Description, so every subclass only formats
 * its own level. Win32Exception turns an error code into a message holding the caller's context,
 * the hex code and the system's own text. RaiseLastError packages the thread's last error through
 * Raise.
 */
#include "Exception.h"

#include "DbException.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace QOR40Lib::System {

std::wstring Format(const wchar_t* format, ...) {
    // vswprintf returns a negative value when the output does not fit, so the buffer doubles until
    // it does. A 300-character result fails at 256 and fits at 512.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // The va_list is restarted on each attempt, because a failed vswprintf call has already
        // consumed it.
        va_start(args, format);
        int n = vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        // n must be below the size, so the terminator also fits.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

Exception::Exception(const std::wstring& message, DWORD status) : message_(message), status_(status) {}

Exception::Exception(Exception* inner, const std::wstring& message, DWORD status)
    : inner_(inner), message_(message), status_(status) {}

std::wstring Exception::Text() const {
    std::wstring text = Description();
    // Recursion makes the chain nest: an outer level with one inner level reads "A
    // [InnerException: B ]".
    if (inner_) text += L" [InnerException: " + inner_->Text() + L" ]";
    return text;
}

std::wstring Exception::Description() const {
    std::wstring text = L"Exception: " + message_;
    if (status_ != 0) text += Format(L", status code = 0x%x", status_);
    return text;
}

static DWORD NonZeroCode(DWORD errorCode) {
    // Mapping 0 to E_FAIL means a Win32Exception never carries status 0, so Exception::Description
    // always prints a status code for it.
    return errorCode == 0 ? static_cast<DWORD>(E_FAIL) : errorCode;
}

Win32Exception::Win32Exception(DWORD errorCode, const std::wstring& context)
    : Exception(ComposeMessage(NonZeroCode(errorCode), context), NonZeroCode(errorCode)) {}

Win32Exception::Win32Exception(Exception* inner, DWORD errorCode, const std::wstring& context)
    : Exception(inner, ComposeMessage(NonZeroCode(errorCode), context), NonZeroCode(errorCode)) {}

std::wstring Win32Exception::ComposeMessage(DWORD errorCode, const std::wstring& context) {
    std::wstring systemText;
    wchar_t* buffer = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With ALLOCATE_BUFFER, the system allocates the text and stores its address in buffer;
    // LocalFree below releases it.
    DWORD n = FormatMessageW(flags, nullptr, errorCode, GetUserDefaultLangID(),
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0) {
        // No text in the user's language: let the system pick any language it has.
        n = FormatMessageW(flags, nullptr, errorCode, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    }
    if (n != 0 && buffer) systemText.assign(buffer, n);
    if (buffer) LocalFree(buffer);

    // With context "Open" and code 5, the result is "Open (0x00000005 <system text>)". An empty
    // context gives only the code and text, without parentheses.
    std::wstring message = context;
    if (!context.empty()) message += L" (";
    message += Format(L"0x%08x ", errorCode);
    message += systemText;
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) message.pop_back();
    while (!message.empty() && iswspace(message.back())) message.pop_back();
    if (!context.empty()) message += L")";
    return message;
}

std::wstring Win32Exception::Description() const {
    return Format(L"Win32Exception 0x%x: %ls", Status(), Message().c_str());
}

void RaiseLastError(const std::wstring& context, WORD module, int line) {
    // GetLastError is read here, before Raise writes the log file, since the file calls could
    // overwrite it.
    Raise(new Win32Exception(GetLastError(), context), module, line);
}

}  // namespace QOR40Lib::System

namespace QOR40Lib::DB {

DbException::DbException(DWORD status, const std::wstring& message, System::Object* database,
                         System::Exception* inner)
    : Exception(inner, message, status), database_(database) {}

std::wstring DbException::Description() const { return L"DbException: " + Message(); }

}  // namespace QOR40Lib::DB
