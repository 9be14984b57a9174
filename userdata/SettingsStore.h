// Where the settings' registry values live: the program's key under HKEY_CURRENT_USER, or,
// for a portable program (Portable.h), the file "settings.db" of its data folder, which holds
// the same values under the same names so that nothing of a portable program reaches the
// registry.
//
// settings.db (little-endian integers):
//
//   offset  size  content
//   0       4     version: 1
//   4       4     checksum (DB::Checksum) of the bytes from offset 8 to the end
//   8       4     value count
//   12      ...   per value: u32 byte count, that many bytes of UTF-16LE name ("Main\RefreshSchedule":
//                 subkey, backslash, value name), u32 type (REG_DWORD), u32 value
//
// A missing, short or damaged file reads as one without values: the settings keep their
// defaults, as they do for missing registry values.
//
// Not safe for concurrent use: the main thread owns the settings.
#pragma once

#include "ListFile.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QOR40Lib::UserData {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The value subkey\name when it exists and holds exactly 4 bytes (of the given type unless
    // type is REG_NONE); otherwise false and value unchanged. A registry store creates the
    // subkey when it is missing.
    virtual bool QueryDword(const wchar_t* subkey, const wchar_t* name, DWORD& value, DWORD type = REG_NONE) = 0;
    // Writes the values as REG_DWORDs of subkey, all of them or (on a raised failure) as few
    // as the store manages.
    virtual void SetDwords(const wchar_t* subkey, const std::vector<std::pair<const wchar_t*, DWORD>>& values) = 0;
};

// HKEY_CURRENT_USER\keyPath\subkey.
std::unique_ptr<SettingsStore> MakeRegistryStore(std::wstring keyPath);

class FileSettingsStore : public SettingsStore {
public:
    static constexpr const wchar_t* kFileName = L"settings.db";

    // path: the file; read on first use. open: tests pass a failing stream.
    explicit FileSettingsStore(std::wstring path, TempStreamOpener open = {});

    bool QueryDword(const wchar_t* subkey, const wchar_t* name, DWORD& value, DWORD type = REG_NONE) override;
    // Writes the whole file anew in one step (ReplaceFileContents); raises on failure, and the
    // values then stay as they were, in the file and here.
    void SetDwords(const wchar_t* subkey, const std::vector<std::pair<const wchar_t*, DWORD>>& values) override;

private:
    struct Value {
        DWORD type;
        DWORD data;
    };
    using Values = std::map<std::wstring, Value>;

    void Load();
    bool Parse(const BYTE* data, size_t size);
    std::vector<BYTE> FileImage(const Values& values) const;

    std::wstring path_;
    TempStreamOpener open_;
    bool loaded_ = false;
    Values values_;
};

}  // namespace QOR40Lib::UserData
