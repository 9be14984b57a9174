// The program's settings: the refresh schedule and two tuning switches in the registry, and
// the options block (window and mode state, older copies of the refresh values) in
// "options.db" of the data folder.
//
// Registry, under the current user's key path (default "Software\Brambleworth\Zorvex"):
//   Main\"RefreshFixedDiskInterval"  REG_DWORD seconds, taken only from 3600 to 2^31 - 1
//   Main\"RefreshNetDriveInterval"   REG_DWORD seconds, taken only from 3600 to 2^31 - 1
//   Main\"RefreshSchedule"           REG_DWORD seconds since 1970: the preferred time of day
//   Main\"PinyinInitials"            REG_DWORD 1 = custom searches also find names by their
//                                    pinyin initials; any other value or none = off
//   Main\"SearchFilters"             REG_DWORD 1 = search texts are read as terms with
//                                    filters (ext:, size:, dm:, ...); any other value or none = off
//   Advanced\"TrimWS"                1 = on; when absent, on only with at most 0x1F400000
//                                    bytes of physical memory
//   Advanced\"UnhandledBP"           1 = on
// Only the Main values are ever written. A portable program keeps the same values in the file
// "settings.db" of its data folder instead (SettingsStore.h).
//
// Not safe for concurrent use: the main thread owns the settings.
#pragma once

#include "ListFile.h"
#include "OptionsBlock.h"
#include "RefreshSchedule.h"
#include "SettingsStore.h"

#include <windows.h>

#include <memory>
#include <string>

namespace QOR40Lib::UserData {

// The program's copy of the registry values. Values missing or out of range leave these.
struct RegistrySettings {
    DWORD fixedDiskInterval = 0;
    DWORD netDriveInterval = 0;
    SYSTEMTIME schedule{};
    BYTE trimWS = 1;
    BYTE unhandledBP = 0;
    BYTE pinyinInitials = 0;
    BYTE searchFilters = 0;
};

// TrimWS when the registry does not say: on for machines with at most 0x1F400000 bytes.
bool TrimWSDefault(ULONGLONG totalPhysicalBytes);

// Where the registry values are kept: the registry, or "settings.db" in the data folder (a
// portable program).
enum class SettingsPlace { Registry, DataFolder };

class Settings {
public:
    static constexpr const wchar_t* kRegistryPath = L"Software\\Brambleworth\\Zorvex";
    static constexpr DWORD kMinimumInterval = 3600;

    // registryPath: the program's key under HKEY_CURRENT_USER (tests pass a key of their own);
    // not used when place is the data folder.
    explicit Settings(std::wstring dataFolder, std::wstring registryPath = kRegistryPath,
                      SettingsPlace place = SettingsPlace::Registry);
    ~Settings();
    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;

    // Fills the registry record from Main and Advanced.
    void ReadRegistry();
    // Writes the three Main values from the registry record; raises on failure.
    void WriteRegistry();
    // Reads options.db (creating it when missing), migrates older versions, reads the registry
    // and fills missing registry intervals from the older copies. A file that cannot be read
    // leaves the defaults.
    void LoadOptions();
    // WriteRegistry, then the 5411 bytes of options.db, written to a temporary file that
    // replaces the old one in one step; raises on failure (the old file then stays as it was).
    void SaveOptions(const TempStreamOpener& open = {});
    // Hands the schedule to the cache, stores it in the registry record and the older copies,
    // and saves.
    void SetRefresh(Cache::RefreshScheduleTarget& cache, DWORD fixedDiskSeconds, DWORD netDriveSeconds,
                    const SYSTEMTIME& timeOfDay);
    // Both registry intervals and both older copies are set.
    bool RefreshConfigured() const;

    const RegistrySettings& Registry() const { return registry_; }
    bool TrimWS() const { return registry_.trimWS != 0; }
    bool UnhandledBP() const { return registry_.unhandledBP != 0; }
    bool PinyinInitials() const { return registry_.pinyinInitials != 0; }
    // Sets the option and writes Main\"PinyinInitials" at once; raises on failure (the option
    // is then set for this run only).
    void SetPinyinInitials(bool on);
    bool SearchFilters() const { return registry_.searchFilters != 0; }
    // Sets the option and writes Main\"SearchFilters" at once, as SetPinyinInitials.
    void SetSearchFilters(bool on);

    OptionsBlock& Options() { return options_; }
    const OptionsBlock& Options() const { return options_; }

    std::wstring OptionsPath() const { return dataFolder_ + L"\\options.db"; }

private:
    void WriteMainValues(DWORD fixedDisk, DWORD netDrive, const SYSTEMTIME& schedule);
    void MigrateAndReadRegistry();

    std::wstring dataFolder_;
    std::unique_ptr<SettingsStore> store_;
    RegistrySettings registry_;
    OptionsBlock options_;
};

}  // namespace QOR40Lib::UserData
