/*
 * Tests Settings against a temporary data folder and a registry key of each test's own, so the
 * program's real settings are left alone. They cover the interval range check, the TrimWS
 * threshold, the Advanced and Main switches, the schedule stored as seconds since 1970, the fixed
 * offsets of options.db, migration from versions 2 to 4, and the portable place that keeps the
 * values in settings.db. Where a test checks what was saved, it builds a fresh Settings, so the
 * values come back from disk or the registry and not from memory.
 */
#include "Settings.h"

#include "Exception.h"
#include "File.h"
#include "RegistryKey.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QOR40Lib;
using QOR40Lib::Testing::TempDir;
using UserData::OptionsBlock;
using UserData::RegistryKey;
using UserData::Settings;

namespace {

// A registry key of the test's own under the current user, removed at the end.
class TestRegistry {
public:
    // The process id and a counter for each process keep parallel test processes, and successive
    // fixtures in one process, from sharing a key.
    TestRegistry()
        : path_(L"Software\\Brambleworth\\ZorvexTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter_)) {}
    // Removes the key and all its subkeys; the result is ignored.
    ~TestRegistry() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

    const std::wstring& Path() const { return path_; }

    void Set(const wchar_t* key, const wchar_t* name, DWORD value) {
        RegistryKey k;
        k.CreateOrRaise(HKEY_CURRENT_USER, path_ + L"\\" + key);
        k.SetDword(name, value);
    }
    // Opens the subkey with Create, so a read also creates it; it returns false when only the
    // value is missing.
    bool Get(const wchar_t* key, const wchar_t* name, DWORD& value) const {
        RegistryKey k;
        return k.Create(HKEY_CURRENT_USER, path_ + L"\\" + key) == ERROR_SUCCESS && k.QueryDword(name, value);
    }

private:
    static inline int counter_ = 0;
    std::wstring path_;
};

// Keeps the last schedule that SetRefresh hands over, in public fields the tests read back.
class ScheduleRecorder : public Cache::RefreshScheduleTarget {
public:
    void SetRefreshSchedule(LONG fixedDisk, LONG netDrive, const SYSTEMTIME& preferred) override {
        fixedDisk_ = fixedDisk;
        netDrive_ = netDrive;
        preferred_ = preferred;
    }
    void GetRefreshSchedule(LONG& fixedDisk, LONG& netDrive, SYSTEMTIME& preferred) const override {
        fixedDisk = fixedDisk_;
        netDrive = netDrive_;
        preferred = preferred_;
    }
    LONG fixedDisk_ = 0;
    LONG netDrive_ = 0;
    SYSTEMTIME preferred_{};
};

// CREATE_ALWAYS cuts any old file to nothing, and a size of 0 skips the write, so an empty file
// can be made.
void WriteBytes(const std::wstring& path, const void* data, size_t size) {
    System::File f;
    f.Create(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (size) f.Write(data, static_cast<LONGLONG>(size));
    f.Close();
}

std::vector<BYTE> ReadBytes(const std::wstring& path) {
    System::File f;
    f.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    std::vector<BYTE> bytes(static_cast<size_t>(f.GetLength()));
    if (!bytes.empty()) f.Read(bytes.data(), static_cast<LONGLONG>(bytes.size()));
    return bytes;
}

// The date is fixed; the tests compare only hour and minute.
SYSTEMTIME TimeOfDay(WORD hour, WORD minute) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

class SettingsTest : public ::testing::Test {
protected:
    TempDir dir_;
    TestRegistry registry_;
    // Passes the test's own key, which replaces the program's default path; the Settings is
    // returned by move.
    Settings Make() { return Settings(dir_.Path(), registry_.Path()); }
};

struct IntervalCase {
    DWORD stored;
    DWORD expected;
};

class RegistryIntervalTest : public SettingsTest, public ::testing::WithParamInterface<IntervalCase> {};

// Both intervals get the same stored value; an expected 0 means the value was refused and the
// default of 0 stayed.
TEST_P(RegistryIntervalTest, IntervalsBelowOneHourOrFrom2Pow31AreIgnored) {
    registry_.Set(L"Main", L"RefreshFixedDiskInterval", GetParam().stored);
    registry_.Set(L"Main", L"RefreshNetDriveInterval", GetParam().stored);
    Settings s = Make();
    s.ReadRegistry();
    EXPECT_EQ(s.Registry().fixedDiskInterval, GetParam().expected);
    EXPECT_EQ(s.Registry().netDriveInterval, GetParam().expected);
}

// Covers both edges: 3599 is refused and 3600 taken; 0x7FFFFFFF (2^31 - 1) is taken and 0x80000000
// refused. 345600 is four days, 4 x 86400.
INSTANTIATE_TEST_SUITE_P(Boundaries, RegistryIntervalTest,
                         ::testing::Values(IntervalCase{0, 0}, IntervalCase{3599, 0}, IntervalCase{3600, 3600},
                                           IntervalCase{345600, 345600}, IntervalCase{0x7FFFFFFF, 0x7FFFFFFF},
                                           IntervalCase{0x80000000, 0}, IntervalCase{0xFFFFFFFF, 0}));

// The threshold is inclusive: 0x1F400000 bytes trims by default, and one byte more does not.
TEST(TrimWSDefaultTest, OnlySmallMachinesTrimByDefault) {
    EXPECT_FALSE(UserData::TrimWSDefault(536870912ULL));  // 512 MB
    EXPECT_TRUE(UserData::TrimWSDefault(268435456ULL));   // 256 MB
    EXPECT_TRUE(UserData::TrimWSDefault(0x1F400000ULL));
    EXPECT_FALSE(UserData::TrimWSDefault(0x1F400001ULL));
}

// TrimWS set to 2 reads as off, whatever the memory size. Reading the same instance again after
// changing the key shows that ReadRegistry overwrites the earlier values.
TEST_F(SettingsTest, AdvancedSwitchesAreOnOnlyForTheValueOne) {
    registry_.Set(L"Advanced", L"TrimWS", 2);
    registry_.Set(L"Advanced", L"UnhandledBP", 1);
    Settings s = Make();
    s.ReadRegistry();
    EXPECT_FALSE(s.TrimWS());
    EXPECT_TRUE(s.UnhandledBP());

    registry_.Set(L"Advanced", L"TrimWS", 1);
    registry_.Set(L"Advanced", L"UnhandledBP", 0);
    s.ReadRegistry();
    EXPECT_TRUE(s.TrimWS());
    EXPECT_FALSE(s.UnhandledBP());
}

// Comparing the options.db bytes before and after shows the switch lives only in the registry. The
// second save goes to the same path because both instances share dir_.
TEST_F(SettingsTest, PinyinInitialsAreOffByDefaultAndKeptInMain) {
    Settings s = Make();
    s.LoadOptions();
    EXPECT_FALSE(s.PinyinInitials());
    s.SaveOptions();
    const std::vector<BYTE> before = ReadBytes(s.OptionsPath());

    s.SetPinyinInitials(true);
    DWORD stored = 0;
    ASSERT_TRUE(registry_.Get(L"Main", L"PinyinInitials", stored));
    EXPECT_EQ(stored, 1u);
    Settings again = Make();
    again.LoadOptions();
    EXPECT_TRUE(again.PinyinInitials());
    again.SaveOptions();
    EXPECT_EQ(ReadBytes(s.OptionsPath()), before) << "the option is not part of options.db";

    // Any stored value other than 1, here 2, reads as off.
    registry_.Set(L"Main", L"PinyinInitials", 2);
    again.ReadRegistry();
    EXPECT_FALSE(again.PinyinInitials()) << "only the value 1 means on";
    s.SetPinyinInitials(false);
    ASSERT_TRUE(registry_.Get(L"Main", L"PinyinInitials", stored));
    EXPECT_EQ(stored, 0u);
}

TEST_F(SettingsTest, SearchFiltersAreOffByDefaultKeptInMainAndApartFromPinyin) {
    Settings s = Make();
    s.LoadOptions();
    EXPECT_FALSE(s.SearchFilters());
    s.SetSearchFilters(true);
    DWORD stored = 0;
    ASSERT_TRUE(registry_.Get(L"Main", L"SearchFilters", stored));
    EXPECT_EQ(stored, 1u);
    // SetSearchFilters writes only its own value, so PinyinInitials stays absent.
    EXPECT_FALSE(registry_.Get(L"Main", L"PinyinInitials", stored)) << "only its own value is written";
    Settings again = Make();
    again.LoadOptions();
    EXPECT_TRUE(again.SearchFilters());
    EXPECT_FALSE(again.PinyinInitials());

    registry_.Set(L"Main", L"SearchFilters", 2);
    again.ReadRegistry();
    EXPECT_FALSE(again.SearchFilters()) << "only the value 1 means on";
    s.SetSearchFilters(false);
    ASSERT_TRUE(registry_.Get(L"Main", L"SearchFilters", stored));
    EXPECT_EQ(stored, 0u);
}

// 4:30 is 4 x 3600 + 30 x 60 = 16200 seconds, so the stored seconds must leave 16200 after
// dividing by 86400, whatever the date part.
TEST_F(SettingsTest, ScheduleRoundTripsThroughTheRegistryAsSecondsSince1970) {
    Settings s = Make();
    ScheduleRecorder cache;
    s.LoadOptions();
    s.SetRefresh(cache, 7200, 86400, TimeOfDay(4, 30));
    DWORD seconds = 0;
    ASSERT_TRUE(registry_.Get(L"Main", L"RefreshSchedule", seconds));
    EXPECT_EQ(seconds % 86400, 4u * 3600 + 30 * 60);

    // A fresh instance that only calls ReadRegistry shows the schedule comes from the registry and
    // not from options.db.
    Settings again = Make();
    again.ReadRegistry();
    EXPECT_EQ(again.Registry().schedule.wHour, 4);
    EXPECT_EQ(again.Registry().schedule.wMinute, 30);
}

// With no options.db, LoadOptions gives the defaults. No interval is set, so RefreshConfigured is
// false.
TEST_F(SettingsTest, MissingFileLoadsDefaultsAndSaveWritesTheWholeBlock) {
    Settings s = Make();
    s.LoadOptions();
    const OptionsBlock& o = s.Options();
    EXPECT_EQ(o.Version(), 5u);
    EXPECT_FLOAT_EQ(o.MonitorBandPercent(), 40.0f);
    EXPECT_FLOAT_EQ(o.ResultsWidthPercent(), 65.0f);
    EXPECT_TRUE(o.DetailedView(1));
    EXPECT_FALSE(o.DetailedView(6));
    EXPECT_FALSE(o.FolderBrowseDetailed());
    EXPECT_TRUE(o.ToolbarLocked());
    EXPECT_TRUE(o.ShowBackgroundNotice());
    EXPECT_TRUE(o.ShowRefreshNotice());
    EXPECT_FALSE(o.HasToolbarBands());
    EXPECT_FALSE(s.RefreshConfigured());

    // Offset 26 holds the version. The detailed-view flag of mode m sits at 109 + m, so 115 is
    // mode 6 (off) and 116 is mode 7 (on).
    s.SaveOptions();
    const std::vector<BYTE> bytes = ReadBytes(s.OptionsPath());
    ASSERT_EQ(bytes.size(), 5411u);
    EXPECT_EQ(bytes[26], 5);
    EXPECT_EQ(bytes[115], 0);
    EXPECT_EQ(bytes[116], 1);
    EXPECT_EQ(bytes[5378], 1);
    EXPECT_EQ(bytes[5409], 1);
    EXPECT_EQ(bytes[5410], 1);
}

// The inner scope destroys the first Settings before the file is read, so only what SaveOptions
// wrote is checked.
TEST_F(SettingsTest, EveryOptionSurvivesSaveAndLoadAtItsOffset) {
    {
        Settings s = Make();
        s.LoadOptions();
        OptionsBlock& o = s.Options();
        o.SetWindowPlacement({true, -20, 30, 800, 600, true});
        o.SetLastMode(7);
        o.SetTopRow(14, 1234);
        o.SetMonitorBandPercent(33.5f);
        o.SetResultsWidthPercent(70.25f);
        o.SetFolderBrowseDetailed(true);
        o.SetDetailedView(14, false);
        o.SetToolbarBands({{{101, 300, false}, {102, 200, true}, {103, 100, false}, {104, 50, true}}});
        o.SetFocusedPath(10, L"C:\\Windows\\notepad.exe");
        o.SetToolbarLocked(false);
        o.SetResultOrder(0, 40001);
        o.SetResultOrder(14, 40009);
        o.SetShowBackgroundNotice(false);
        o.SetShowRefreshNotice(false);
        s.SaveOptions();
    }
    const std::vector<BYTE> bytes = ReadBytes(dir_.File(L"options.db"));
    ASSERT_EQ(bytes.size(), 5411u);
    EXPECT_EQ(bytes[30], 1);
    // Reads a little-endian 16-bit value; the cast to SHORT brings back the sign of -20.
    EXPECT_EQ(static_cast<SHORT>(bytes[31] | bytes[32] << 8), -20);
    EXPECT_EQ(bytes[39], 1);
    EXPECT_EQ(bytes[40], 7);
    // Offset 40 holds the last mode, and the same 4-byte stride puts mode 14's top row at 40 + 4 x
    // 14 = 96.
    EXPECT_EQ(bytes[96] | bytes[97] << 8, 1234);  // mode 14 at 40 + 4 x 14
    EXPECT_EQ(bytes[123], 0);                     // mode 14 at 109 + 14
    EXPECT_EQ(bytes[124 + 9], 102);               // second band's id
    EXPECT_EQ(bytes[124 + 17], 1);                // second band starts a row
    // Each mode's path takes 520 bytes from offset 178, starting at mode 1, so mode 10 starts at
    // 178 + 520 x 9 = 4858.
    EXPECT_EQ(bytes[178 + 520 * 9], L'C');        // mode 10's path
    EXPECT_EQ(bytes[5378], 0);
    // Result orders take 2 bytes per mode from 5379 (mode 0), so mode 14 is at 5379 + 2 x 14 =
    // 5407.
    EXPECT_EQ(bytes[5379] | bytes[5380] << 8, 40001);
    EXPECT_EQ(bytes[5407] | bytes[5408] << 8, 40009);

    Settings s = Make();
    s.LoadOptions();
    const OptionsBlock& o = s.Options();
    const UserData::WindowPlacementOption p = o.WindowPlacement();
    EXPECT_TRUE(p.saved);
    EXPECT_EQ(p.left, -20);
    EXPECT_EQ(p.top, 30);
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 600);
    EXPECT_TRUE(p.maximised);
    EXPECT_EQ(o.LastMode(), 7);
    EXPECT_EQ(o.TopRow(14), 1234);
    EXPECT_FLOAT_EQ(o.MonitorBandPercent(), 33.5f);
    EXPECT_FLOAT_EQ(o.ResultsWidthPercent(), 70.25f);
    EXPECT_TRUE(o.FolderBrowseDetailed());
    EXPECT_FALSE(o.DetailedView(14));
    ASSERT_TRUE(o.HasToolbarBands());
    EXPECT_EQ(o.ToolbarBands()[3].width, 50u);
    EXPECT_EQ(o.FocusedPath(10), L"C:\\Windows\\notepad.exe");
    EXPECT_FALSE(o.ToolbarLocked());
    EXPECT_EQ(o.ResultOrder(14), 40009);
    EXPECT_FALSE(o.ShowBackgroundNotice());
    EXPECT_FALSE(o.ShowRefreshNotice());
}

// Each pass writes a version-5 file of zeros with only the last mode set. 1 and 8 are kept; 0, 9
// and -1 read as 1.
TEST_F(SettingsTest, LastModeOutsideOneToEightReadsAsOne) {
    for (LONG stored : {0L, 1L, 8L, 9L, -1L}) {
        std::vector<BYTE> bytes(5411, 0);
        bytes[26] = 5;
        std::memcpy(&bytes[40], &stored, 4);
        WriteBytes(dir_.File(L"options.db"), bytes.data(), bytes.size());
        Settings s = Make();
        s.LoadOptions();
        EXPECT_EQ(s.Options().LastMode(), stored >= 1 && stored <= 8 ? stored : 1) << stored;
    }
}

TEST_F(SettingsTest, ShortFileKeepsTheDefaultsBehindIt) {
    // Only the two interval copies are given; the file stops there, and everything after keeps its
    // default, including version 5.
    const BYTE start[12] = {0x10, 0x0E, 0, 0, 0x80, 0x51, 0x01, 0};  // 3600, 86400
    WriteBytes(dir_.File(L"options.db"), start, sizeof(start));
    Settings s = Make();
    s.LoadOptions();
    EXPECT_EQ(s.Options().FixedDiskIntervalCopy(), 3600u);
    EXPECT_EQ(s.Options().NetDriveIntervalCopy(), 86400u);
    EXPECT_EQ(s.Options().Version(), 5u);
    EXPECT_TRUE(s.Options().ToolbarLocked());
    EXPECT_FLOAT_EQ(s.Options().ResultsWidthPercent(), 65.0f);
}

struct MigrationCase {
    const char* name;
    DWORD version;
    DWORD fixedCopy;
    bool registryEmpty;
    DWORD expectedFixedCopy;
    // A zero here means the test expects the registry value to be missing, not zero.
    DWORD expectedRegistryFixed;  // 0: the registry value stays absent
    bool layoutForgotten;
};

class MigrationTest : public SettingsTest, public ::testing::WithParamInterface<MigrationCase> {};

// Writes an old block with layout values and interval copies. Unless registryEmpty is set, the
// registry already holds 7200 for both intervals.
TEST_P(MigrationTest, OlderFilesAreMigrated) {
    const MigrationCase& c = GetParam();
    OptionsBlock old;
    old.SetVersion(c.version);
    old.SetFixedDiskIntervalCopy(c.fixedCopy);
    old.SetNetDriveIntervalCopy(43200);
    old.SetScheduleCopy(TimeOfDay(3, 15));
    old.SetWindowPlacement({true, 1, 2, 3, 4, true});
    old.SetMonitorBandPercent(10.0f);
    old.SetResultsWidthPercent(20.0f);
    old.SetToolbarBands({{{7, 8, true}, {}, {}, {}}});
    WriteBytes(dir_.File(L"options.db"), old.Bytes(), OptionsBlock::kSize);
    if (!c.registryEmpty) {
        registry_.Set(L"Main", L"RefreshFixedDiskInterval", 7200);
        registry_.Set(L"Main", L"RefreshNetDriveInterval", 7200);
    }

    Settings s = Make();
    s.LoadOptions();
    const OptionsBlock& o = s.Options();
    EXPECT_EQ(o.Version(), 5u);
    EXPECT_EQ(o.FixedDiskIntervalCopy(), c.expectedFixedCopy);
    EXPECT_EQ(o.WindowPlacement().saved, !c.layoutForgotten);
    EXPECT_EQ(o.WindowPlacement().maximised, !c.layoutForgotten);
    EXPECT_EQ(o.HasToolbarBands(), !c.layoutForgotten);
    EXPECT_FLOAT_EQ(o.MonitorBandPercent(), c.layoutForgotten ? 40.0f : 10.0f);
    EXPECT_FLOAT_EQ(o.ResultsWidthPercent(), c.layoutForgotten ? 65.0f : 20.0f);

    DWORD stored = 0;
    const bool present = registry_.Get(L"Main", L"RefreshFixedDiskInterval", stored);
    if (c.expectedRegistryFixed == 0) {
        EXPECT_FALSE(present);
    } else {
        ASSERT_TRUE(present);
        EXPECT_EQ(stored, c.expectedRegistryFixed);
        EXPECT_EQ(s.Registry().fixedDiskInterval, c.expectedRegistryFixed);
    }
    // With an empty registry and a version below 5, the net-drive interval and the schedule are
    // also taken from the older copies, which makes RefreshConfigured true.
    if (c.registryEmpty && c.version < 5) {
        EXPECT_EQ(s.Registry().netDriveInterval, 43200u);
        EXPECT_EQ(s.Registry().schedule.wHour, 3);
        EXPECT_EQ(s.Registry().schedule.wMinute, 15);
        EXPECT_TRUE(s.RefreshConfigured());
    }
}

// Versions 2 and 3 turn a one-day fixed-disk copy into four days (345600); version 4 keeps it.
// Only version 2 forgets the layout. A value already in the registry wins over the copy, and a
// version-5 file does not fill the registry.
INSTANTIATE_TEST_SUITE_P(
    Versions, MigrationTest,
    ::testing::Values(MigrationCase{"v2_forgets_layout", 2, 86400, true, 345600, 345600, true},
                      MigrationCase{"v3_one_day_becomes_four", 3, 86400, true, 345600, 345600, false},
                      MigrationCase{"v3_other_interval_kept", 3, 7200, true, 7200, 7200, false},
                      MigrationCase{"v4_one_day_kept", 4, 86400, true, 86400, 86400, false},
                      MigrationCase{"v3_registry_wins", 3, 86400, false, 345600, 7200, false},
                      MigrationCase{"v5_registry_not_filled", 5, 86400, true, 86400, 0, false}),
    [](const ::testing::TestParamInfo<MigrationCase>& p) { return std::string(p.param.name); });

// A fresh instance must see all three values again: the interval in the registry, and the
// intervals and schedule in the older copies in options.db.
TEST_F(SettingsTest, SetRefreshHandsTheScheduleToTheCacheAndStoresBothCopies) {
    Settings s = Make();
    s.LoadOptions();
    ScheduleRecorder cache;
    s.SetRefresh(cache, 345600, 86400, TimeOfDay(4, 0));
    EXPECT_EQ(cache.fixedDisk_, 345600);
    EXPECT_EQ(cache.netDrive_, 86400);
    EXPECT_EQ(cache.preferred_.wHour, 4);
    EXPECT_TRUE(s.RefreshConfigured());

    Settings again = Make();
    again.LoadOptions();
    EXPECT_TRUE(again.RefreshConfigured());
    EXPECT_EQ(again.Registry().fixedDiskInterval, 345600u);
    EXPECT_EQ(again.Options().FixedDiskIntervalCopy(), 345600u);
    EXPECT_EQ(again.Options().NetDriveIntervalCopy(), 86400u);
    EXPECT_EQ(again.Options().ScheduleCopy().wHour, 4);
}

// Top rows and result orders are stored for modes 0 to 14 and paths up to mode 10; a higher mode
// raises RootExceptionPtr.
TEST_F(SettingsTest, ModesOutsideTheStoredRangeRaise) {
    OptionsBlock o;
    EXPECT_THROW(o.TopRow(15), System::RootExceptionPtr);
    EXPECT_THROW(o.FocusedPath(11), System::RootExceptionPtr);
    EXPECT_THROW(o.SetResultOrder(15, 1), System::RootExceptionPtr);
}

}  // namespace

namespace {

// A portable program's settings: the registry values in settings.db of the data folder.
class PortableSettingsTest : public SettingsTest {
protected:
    // The registry path is still passed, but the data-folder place does not use it.
    Settings MakePortable() { return Settings(dir_.Path(), registry_.Path(), UserData::SettingsPlace::DataFolder); }
    std::wstring StorePath() const { return dir_.File(UserData::FileSettingsStore::kFileName); }
    // Uses Open, not Create, so the check itself does not create the key.
    bool RegistryKeyExists() const {
        RegistryKey k;
        return k.Open(HKEY_CURRENT_USER, registry_.Path(), KEY_QUERY_VALUE) == ERROR_SUCCESS;
    }
};

// Writes the schedule and a switch through the portable place, then checks that the key was never
// created. A registry-place Settings reading the same key sees none of the values.
TEST_F(PortableSettingsTest, ValuesLiveInTheDataFolderAndNeverReachTheRegistry) {
    {
        Settings s = MakePortable();
        s.LoadOptions();
        ScheduleRecorder cache;
        s.SetRefresh(cache, 7200, 86400, TimeOfDay(4, 30));
        s.SetPinyinInitials(true);
    }
    EXPECT_FALSE(RegistryKeyExists()) << "a portable program writes nothing to the registry";

    Settings again = MakePortable();
    again.LoadOptions();
    EXPECT_EQ(again.Registry().fixedDiskInterval, 7200u);
    EXPECT_EQ(again.Registry().netDriveInterval, 86400u);
    EXPECT_EQ(again.Registry().schedule.wHour, 4);
    EXPECT_EQ(again.Registry().schedule.wMinute, 30);
    EXPECT_TRUE(again.PinyinInitials());

    Settings installed = Make();
    installed.ReadRegistry();
    EXPECT_EQ(installed.Registry().fixedDiskInterval, 0u) << "the registry place does not see the file";
    EXPECT_FALSE(installed.PinyinInitials());
}

// A damaged settings.db reads as one without values, as missing registry values do: the
// settings keep their defaults, and the next save writes a sound file again.
TEST_F(PortableSettingsTest, DamagedFileReadsAsNoValues) {
    {
        Settings s = MakePortable();
        s.LoadOptions();
        s.SetPinyinInitials(true);
    }
    const std::vector<BYTE> bytes = ReadBytes(StorePath());
    ASSERT_GT(bytes.size(), 16u);
    struct Damage {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // Four kinds of damage: the last byte flipped, the last three bytes cut off, one byte added,
    // and the count at offset 8 made huge by setting its first and last bytes. Each must read as a
    // file without values.
    std::vector<BYTE> flipped = bytes;
    flipped.at(flipped.size() - 1) ^= 1;
    std::vector<BYTE> longer = bytes;
    longer.push_back(0);
    std::vector<BYTE> hugeCount = bytes;
    hugeCount.at(8) = 0xFF;
    hugeCount.at(11) = 0x7F;
    const Damage damages[] = {
        {"a flipped value bit", flipped},
        {"cut short", std::vector<BYTE>(bytes.begin(), bytes.end() - 3)},
        {"a byte too many", longer},
        {"a huge count", hugeCount},
    };
    for (const Damage& d : damages) {
        WriteBytes(StorePath(), d.bytes.data(), d.bytes.size());
        // A fresh instance for each damage, so the file is loaded again each time.
        Settings damaged = MakePortable();
        damaged.ReadRegistry();
        EXPECT_FALSE(damaged.PinyinInitials()) << d.what;
    }

    // After damage, setting a value writes a sound settings.db that a new instance reads back.
    Settings s = MakePortable();
    s.LoadOptions();
    s.SetPinyinInitials(true);
    Settings again = MakePortable();
    again.ReadRegistry();
    EXPECT_TRUE(again.PinyinInitials());
}

}  // namespace
