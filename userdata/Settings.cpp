/*
 * Keeps settings in two places: a fixed-size options block in a file, and DWORD values in a
 * settings store. The store is a file in the data folder or the registry, chosen at construction.
 * LoadOptions reads the block, migrates it by its version, and reads the store into registry_.
 * SaveOptions writes the store values and then replaces the block's file. The refresh intervals
 * and schedule live in both places, and SetRefresh updates both and saves at once.
 */
#include "Settings.h"

#include "Exception.h"
#include "File.h"
#include "ListFile.h"
#include "TimeConv.h"

#include <algorithm>
#include <utility>

namespace QOR40Lib::UserData {

using System::File;
using System::RootExceptionPtr;

namespace {

constexpr const wchar_t* kMainKey = L"Main";
constexpr const wchar_t* kAdvancedKey = L"Advanced";
constexpr const wchar_t* kFixedDiskValue = L"RefreshFixedDiskInterval";
constexpr const wchar_t* kNetDriveValue = L"RefreshNetDriveInterval";
constexpr const wchar_t* kScheduleValue = L"RefreshSchedule";
constexpr const wchar_t* kPinyinValue = L"PinyinInitials";
constexpr const wchar_t* kSearchFiltersValue = L"SearchFilters";
constexpr const wchar_t* kTrimWSValue = L"TrimWS";
constexpr const wchar_t* kUnhandledBPValue = L"UnhandledBP";

constexpr ULONGLONG kTrimWSMemoryLimit = 0x1F400000;
constexpr DWORD kOneDay = 86400;
constexpr DWORD kFourDays = 345600;

// The time as seconds since 1970, its fields read as a UTC time; 0 when it is no valid time.
DWORD ScheduleSeconds(const SYSTEMTIME& time) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&time, &ft)) return 0;
    return static_cast<DWORD>(System::FileTimeToSeconds(ft));
}

// The cache holds intervals as signed 32-bit seconds: from 2^31 on (0xFFFFFFFF is a natural
// "never") they would arrive negative and make every pass a rebuild.
bool IntervalInRange(DWORD seconds) {
    return seconds >= Settings::kMinimumInterval && seconds <= static_cast<DWORD>(MAXLONG);
}

}  // namespace

bool TrimWSDefault(ULONGLONG totalPhysicalBytes) { return totalPhysicalBytes <= kTrimWSMemoryLimit; }

Settings::Settings(std::wstring dataFolder, std::wstring registryPath, SettingsPlace place)
    : dataFolder_(std::move(dataFolder)),
      store_(place == SettingsPlace::DataFolder
                 ? std::unique_ptr<SettingsStore>(
                       std::make_unique<FileSettingsStore>(dataFolder_ + L"\\" + FileSettingsStore::kFileName))
                 : MakeRegistryStore(std::move(registryPath))) {}

Settings::~Settings() = default;
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

void Settings::ReadRegistry() {
    DWORD value = 0;
    // A value that is missing or out of range leaves the field as it was, so earlier contents stay
    // in force.
    if (store_->QueryDword(kMainKey, kFixedDiskValue, value) && IntervalInRange(value)) {
        registry_.fixedDiskInterval = value;
    }
    if (store_->QueryDword(kMainKey, kNetDriveValue, value) && IntervalInRange(value)) {
        registry_.netDriveInterval = value;
    }
    // Only the schedule demands the REG_DWORD type; the other values accept any four-byte value.
    if (store_->QueryDword(kMainKey, kScheduleValue, value, REG_DWORD)) {
        const FILETIME ft = System::SecondsToFileTime(value);
        SYSTEMTIME st;
        if (FileTimeToSystemTime(&ft, &st)) registry_.schedule = st;
    }
    // Any stored value other than 1, such as 2, reads as off.
    if (store_->QueryDword(kMainKey, kPinyinValue, value)) registry_.pinyinInitials = value == 1 ? 1 : 0;
    if (store_->QueryDword(kMainKey, kSearchFiltersValue, value)) registry_.searchFilters = value == 1 ? 1 : 0;

    if (store_->QueryDword(kAdvancedKey, kTrimWSValue, value)) {
        registry_.trimWS = value == 1 ? 1 : 0;
    } else {
        MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof(memory);
        if (GlobalMemoryStatusEx(&memory) && !TrimWSDefault(memory.ullTotalPhys)) registry_.trimWS = 0;
    }
    if (store_->QueryDword(kAdvancedKey, kUnhandledBPValue, value)) registry_.unhandledBP = value == 1 ? 1 : 0;
}

void Settings::WriteMainValues(DWORD fixedDisk, DWORD netDrive, const SYSTEMTIME& schedule) {
    // All three values are written under Main in one SetDwords call.
    store_->SetDwords(kMainKey, {{kFixedDiskValue, fixedDisk},
                                 {kNetDriveValue, netDrive},
                                 {kScheduleValue, ScheduleSeconds(schedule)}});
}

void Settings::WriteRegistry() {
    WriteMainValues(registry_.fixedDiskInterval, registry_.netDriveInterval, registry_.schedule);
}

void Settings::SetPinyinInitials(bool on) {
    registry_.pinyinInitials = on ? 1 : 0;
    store_->SetDwords(kMainKey, {{kPinyinValue, on ? 1u : 0u}});
}

void Settings::SetSearchFilters(bool on) {
    registry_.searchFilters = on ? 1 : 0;
    store_->SetDwords(kMainKey, {{kSearchFiltersValue, on ? 1u : 0u}});
}

void Settings::LoadOptions() {
    try {
        File file;
        file.Create(OptionsPath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL);
        // OPEN_ALWAYS creates an empty file when none exists. At most one block is read, and
        // reading into a copy of the current block keeps the block's later bytes when the file is
        // shorter.
        const LONGLONG length = std::min<LONGLONG>(file.GetLength(), OptionsBlock::kSize);
        OptionsBlock read = options_;
        file.Read(read.Bytes(), length);
        options_ = read;
    } catch (const RootExceptionPtr&) {
        // Any file failure falls back to defaults; the migration below runs in both cases.
        options_.SetDefaults();
    }
    MigrateAndReadRegistry();
}

void Settings::MigrateAndReadRegistry() {
    // The version is taken once, before any change, so every step below tests the version the
    // block was saved with.
    const DWORD version = options_.Version();
    if (version < 3) options_.ForgetWindowLayout();
    // Example: a fixed-disk copy of 86400 in an old block is raised to 345600.
    if (version < 4 && options_.FixedDiskIntervalCopy() == kOneDay) options_.SetFixedDiskIntervalCopy(kFourDays);
    ReadRegistry();
    // When either store interval is still zero, the copies held in the block are written to the
    // store and read back, so they pass through the same range check.
    if (version < 5 && (registry_.fixedDiskInterval == 0 || registry_.netDriveInterval == 0)) {
        WriteMainValues(options_.FixedDiskIntervalCopy(), options_.NetDriveIntervalCopy(), options_.ScheduleCopy());
        ReadRegistry();
    }
    options_.SetVersion(OptionsBlock::kCurrentVersion);
}

void Settings::SaveOptions(const TempStreamOpener& open) {
    // The store values are written before the block's file is replaced.
    WriteRegistry();
    const BYTE* bytes = options_.Bytes();
    ReplaceFileContents(OptionsPath(), std::vector<BYTE>(bytes, bytes + OptionsBlock::kSize), open);
}

void Settings::SetRefresh(Cache::RefreshScheduleTarget& cache, DWORD fixedDiskSeconds, DWORD netDriveSeconds,
                          const SYSTEMTIME& timeOfDay) {
    cache.SetRefreshSchedule(static_cast<LONG>(fixedDiskSeconds), static_cast<LONG>(netDriveSeconds), timeOfDay);
    registry_.fixedDiskInterval = fixedDiskSeconds;
    registry_.netDriveInterval = netDriveSeconds;
    registry_.schedule = timeOfDay;
    options_.SetFixedDiskIntervalCopy(fixedDiskSeconds);
    options_.SetNetDriveIntervalCopy(netDriveSeconds);
    options_.SetScheduleCopy(timeOfDay);
    SaveOptions();
}

bool Settings::RefreshConfigured() const {
    // All four must be nonzero: both store intervals and both copies in the block.
    return registry_.fixedDiskInterval != 0 && registry_.netDriveInterval != 0 &&
           options_.FixedDiskIntervalCopy() != 0 && options_.NetDriveIntervalCopy() != 0;
}

}  // namespace QOR40Lib::UserData
