// An open registry key (HKEY), closed when the holder goes.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace QOR40Lib::UserData {

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& o) noexcept : key_(std::exchange(o.key_, nullptr)) {}
    ~RegistryKey() { Close(); }

    // Opens root\path, creating it when missing, with read, create-subkey and set-value
    // access. Returns the system's error code (ERROR_SUCCESS when the key is open).
    LONG Create(HKEY root, const std::wstring& path);
    // Opens an existing root\path with the given access; never creates it. Returns the system's
    // error code (ERROR_SUCCESS when the key is open).
    LONG Open(HKEY root, const std::wstring& path, REGSAM access);
    // Opens the key, or raises Win32Exception "RegCreateKeyEx failed." with the system's code.
    void CreateOrRaise(HKEY root, const std::wstring& path);
    // Opens an existing root\path for reading values only; never creates it. Returns the
    // system's error code (ERROR_SUCCESS when the key is open).
    LONG OpenForReading(HKEY root, const std::wstring& path);

    bool IsOpen() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }

    // The value when it exists and holds exactly 4 bytes (of the given type unless type is
    // REG_NONE, which accepts any type); otherwise false and value unchanged.
    bool QueryDword(const wchar_t* name, DWORD& value, DWORD type = REG_NONE) const;
    // Writes a REG_DWORD; raises Win32Exception "RegSetValueEx failed." on failure.
    void SetDword(const wchar_t* name, DWORD value);

    void Close() {
        if (key_) RegCloseKey(std::exchange(key_, nullptr));
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace QOR40Lib::UserData
