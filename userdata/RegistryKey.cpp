/*
 * Wraps Win32 registry calls around the one HKEY the object holds. Each opening call first closes
 * any key already held and stores the new handle only when the system call succeeds, so a failed
 * open leaves the object closed. Value reads and writes then go through that stored handle.
 */
#include "RegistryKey.h"

#include "Exception.h"

namespace QOR40Lib::UserData {

using System::ModuleNone;
using System::Win32Exception;

LONG RegistryKey::Create(HKEY root, const std::wstring& path) {
    Close();
    HKEY key = nullptr;
    const LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
    // On failure key_ stays null, because Close just emptied it, and the caller gets the system
    // code unchanged.
    if (r == ERROR_SUCCESS) key_ = key;
    return r;
}

LONG RegistryKey::OpenForReading(HKEY root, const std::wstring& path) { return Open(root, path, KEY_QUERY_VALUE); }

LONG RegistryKey::Open(HKEY root, const std::wstring& path, REGSAM access) {
    Close();
    HKEY key = nullptr;
    const LONG r = RegOpenKeyExW(root, path.c_str(), 0, access, &key);
    if (r == ERROR_SUCCESS) key_ = key;
    return r;
}

void RegistryKey::CreateOrRaise(HKEY root, const std::wstring& path) {
    const LONG r = Create(root, path);
    if (r != ERROR_SUCCESS) {
        QOR_RAISE(ModuleNone, new Win32Exception(static_cast<DWORD>(r), L"RegCreateKeyEx failed."));
    }
}

bool RegistryKey::QueryDword(const wchar_t* name, DWORD& value, DWORD type) const {
    if (!key_) return false;
    DWORD stored = 0;
    DWORD storedType = REG_NONE;
    DWORD size = sizeof(stored);
    const LONG r = RegQueryValueExW(key_, name, nullptr, &storedType, reinterpret_cast<BYTE*>(&stored), &size);
    // A value of any other byte size, such as an eight-byte value or a string, is refused here,
    // and value is left untouched.
    if (r != ERROR_SUCCESS || size != sizeof(stored)) return false;
    if (type != REG_NONE && storedType != type) return false;
    value = stored;
    return true;
}

void RegistryKey::SetDword(const wchar_t* name, DWORD value) {
    const LONG r = RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    if (r != ERROR_SUCCESS) {
        QOR_RAISE(ModuleNone, new Win32Exception(static_cast<DWORD>(r), L"RegSetValueEx failed."));
    }
}

}  // namespace QOR40Lib::UserData
