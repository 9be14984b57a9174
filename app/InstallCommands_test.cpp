/*
 * Tests the install commands against the real registry and file system. Registry work happens
 * below a test key in both hives and file work in temporary folders; the real start-up folders,
 * Run keys and data folder are used only by the follow-up and program-switch tests. Helpers write
 * values to reach the edge cases, including raw unterminated strings through NtSetValueKey and
 * registry links that cannot be deleted. Fixtures clear their keys before and after each test. The
 * uninstall tests answer with a scripted prompt and use fake_instance.exe, whose window ends it
 * with exit code 7 when closed, as the running instance.
 */
#include "InstallCommands.h"

#include "DataFolder.h"
#include "ErrorLog.h"
#include "SpecialFolders.h"
#include "TestProcess.h"
#include "TestTempDir.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace QOR40Lib::App {
namespace {

using System::SpecialFolders;
using Testing::TempDir;

// Every key the tests write lies below this one, removed after each test.
constexpr const wchar_t* kTestRoot = L"Software\\ZorvexInstallTest";

// Writes text, one byte "x" by default. The ASSERT returns from this helper only, so a failed
// create lets the calling test run on.
void MakeFile(const std::wstring& path, const char* text = "x") {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(h);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool ValueExists(HKEY root, const std::wstring& path, const wchar_t* name) {
    // RRF_RT_ANY with no buffer accepts any type, so this only tests whether the value is present.
    return RegGetValueW(root, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Creates the key and any missing parents, then writes size bytes of data as given.
void SetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    // The size counts the terminating zero: L"text" is stored as 10 bytes.
    SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Stores the bytes exactly as given: RegSetValueExW of Wine adds a missing terminating zero to
// a string, the native call does not.
void SetRawValue(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    // Laid out like the native counted string, with both lengths in bytes and no terminator.
    struct CountedString {
        USHORT length;
        USHORT maximumLength;
        PCWSTR buffer;
    };
    using SetValueKey = LONG(WINAPI*)(HANDLE, const CountedString*, ULONG, ULONG, const void*, ULONG);
    const auto setValueKey =
        reinterpret_cast<SetValueKey>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
    ASSERT_NE(setValueKey, nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The name's length in bytes without a terminator: a six-character name gives 12.
    const USHORT bytes = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
    const CountedString counted{bytes, bytes, name};
    // 0 is the native success status, and the data is stored exactly size bytes long.
    EXPECT_EQ(setValueKey(key, &counted, 0, type, data, size), 0);
    RegCloseKey(key);
}

// A key of HKEY_CURRENT_USER that is a registry link to a key of HKEY_LOCAL_MACHINE. Opening
// it follows the link, so deleting it deletes the target and the link stays: a subkey that
// cannot be deleted, on Windows and under Wine alike.
void MakeLinkKey(const std::wstring& path, const wchar_t* targetBelowMachine) {
    HKEY target = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, targetBelowMachine, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(target);
    HKEY link = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr),
              ERROR_SUCCESS);
    const std::wstring nativeTarget = std::wstring(L"\\Registry\\Machine\\") + targetBelowMachine;
    EXPECT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(nativeTarget.c_str()),
                             static_cast<DWORD>(nativeTarget.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(link);
}

void RemoveLinkKey(const std::wstring& path) {
    using DeleteKey = LONG(WINAPI*)(HANDLE);
    const auto deleteKey =
        reinterpret_cast<DeleteKey>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY link = nullptr;
    // REG_OPTION_OPEN_LINK opens the link itself instead of its target, so NtDeleteKey removes the
    // link; a missing link is skipped.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, &link) == ERROR_SUCCESS) {
        deleteKey(link);
        RegCloseKey(link);
    }
}

constexpr const wchar_t* kLinkTarget = L"Software\\ZorvexInstallTest\\Target";

class RegistryTest : public testing::Test {
protected:
    // Clearing first removes whatever a crashed earlier run left behind.
    void SetUp() override { TearDown(); }
    void TearDown() override {
        // The links go first and through their own handles, because deleting through a link
        // removes only its target.
        for (const wchar_t* link : {L"Zorvex\\Stuck", L"Zorvex\\Advanced\\Stuck"}) RemoveLinkKey(Key(link));
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
        // The link target lies below the test key of HKEY_LOCAL_MACHINE, so this removes it too.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestRoot);
    }
    static std::wstring Key(const wchar_t* below) { return std::wstring(kTestRoot) + L"\\" + below; }
};

// ---- FixAutostartEntry -------------------------------------------------------------------

enum class Stored { String, Dword, Expandable, Unterminated2048, Longer2048 };

// One row of the autostart table: how the value is stored, its text with placeholders, and whether
// FixAutostartEntry must delete it.
struct AutostartCase {
    const char* label;
    Stored stored;
    // {P}: the program's folder, {O}: another folder, {S}: the short form of {P}\zorvex.exe,
    // {U}: {P} in upper case.
    const wchar_t* text;
    bool deleted;
};

class AutostartEntry : public RegistryTest, public testing::WithParamInterface<AutostartCase> {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // A long folder name, so that the file system gives it an 8.3 form that differs from it.
        program_ = dir_.File(L"Program Folder With A Long Name");
        other_ = dir_.File(L"Another Program Folder");
        for (const std::wstring& folder : {program_, other_}) {
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
            MakeFile(folder + L"\\zorvex.exe");
        }
    }

    // Replaces every occurrence of each placeholder, taking {P} first.
    std::wstring Expand(std::wstring text) const {
        wchar_t shortPath[MAX_PATH] = {};
        // The short form of the program file, looked up after SetUp has created the file.
        GetShortPathNameW((program_ + L"\\zorvex.exe").c_str(), shortPath, MAX_PATH);
        std::wstring upper = program_;
        std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
        for (const auto& [mark, value] : {std::pair<std::wstring, std::wstring>{L"{P}", program_},
                                          {L"{O}", other_}, {L"{S}", shortPath}, {L"{U}", upper}}) {
            for (size_t at; (at = text.find(mark)) != std::wstring::npos;) text.replace(at, mark.size(), value);
        }
        return text;
    }

    TempDir dir_;
    std::wstring program_;
    std::wstring other_;
};

TEST_P(AutostartEntry, DeletesOnlyStringsNamingAnotherFolder) {
    const AutostartCase& c = GetParam();
    const std::wstring key = Key(L"Run");
    std::wstring text = Expand(c.text);
    const DWORD number = 1;
    switch (c.stored) {
    case Stored::String:
        SetString(HKEY_CURRENT_USER, key, L"Zorvex", text);
        break;
    case Stored::Dword:
        SetValue(HKEY_CURRENT_USER, key, L"Zorvex", REG_DWORD, &number, sizeof(number));
        break;
    case Stored::Expandable:
        SetValue(HKEY_CURRENT_USER, key, L"Zorvex", REG_EXPAND_SZ, text.c_str(),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        break;
    case Stored::Unterminated2048:
        // Exactly 2048 bytes with no terminating zero.
        text.resize(kAutostartValueBytes / sizeof(wchar_t), L' ');
        // Written raw so that no zero is added. FixAutostartEntry must end the text in its spare
        // character, and its cut at the quote followed by a space drops the space padding.
        SetRawValue(key, L"Zorvex", REG_SZ, text.data(), kAutostartValueBytes);
        {
            HKEY run = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &run), ERROR_SUCCESS);
            DWORD size = 0;
            // A null buffer asks only for the stored size, which proves that no zero was appended.
            EXPECT_EQ(RegQueryValueExW(run, L"Zorvex", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
            RegCloseKey(run);
            ASSERT_EQ(size, kAutostartValueBytes) << "stored without a terminating zero";
        }
        break;
    case Stored::Longer2048:
        // 1074 characters plus the zero make 2150 bytes, more than the 2048 that are read, so the
        // value must stay.
        text.resize(kAutostartValueBytes / sizeof(wchar_t) + 50, L' ');
        SetString(HKEY_CURRENT_USER, key, L"Zorvex", text);
        break;
    }

    // The expected folder also goes through ProgramFolderOf, so both sides of the comparison are
    // in long form.
    const std::wstring programFolder = ProgramFolderOf(program_ + L"\\zorvex.exe");
    EXPECT_EQ(FixAutostartEntry(HKEY_CURRENT_USER, key.c_str(), programFolder, L"Zorvex"), c.deleted);
    EXPECT_EQ(ValueExists(HKEY_CURRENT_USER, key, L"Zorvex"), !c.deleted);
}

// Kept: the program's own folder with arguments, a differing case, the 8.3 form, non-REG_SZ types
// and a value over 2048 bytes. Deleted: any other folder, whether quoted, unquoted or
// unterminated.
INSTANTIATE_TEST_SUITE_P(
    Values, AutostartEntry,
    testing::Values(
        AutostartCase{"QuotedWithMinimizedInTheProgramFolder", Stored::String, L"\"{P}\\zorvex.exe\" /minimized", false},
        AutostartCase{"QuotedWithMinimizedElsewhere", Stored::String, L"\"{O}\\zorvex.exe\" /minimized", true},
        AutostartCase{"UnquotedElsewhere", Stored::String, L"{O}\\zorvex.exe", true},
        AutostartCase{"CaseDiffers", Stored::String, L"{U}\\ZORVEX.EXE", false},
        AutostartCase{"ShortNameForm", Stored::String, L"\"{S}\" /minimized", false},
        AutostartCase{"NotAString", Stored::Dword, L"", false},
        AutostartCase{"ExpandableStringElsewhere", Stored::Expandable, L"{O}\\zorvex.exe", false},
        AutostartCase{"Unterminated2048BytesElsewhere", Stored::Unterminated2048, L"\"{O}\\zorvex.exe\" /minimized", true},
        AutostartCase{"Unterminated2048BytesInTheProgramFolder", Stored::Unterminated2048,
                      L"\"{P}\\zorvex.exe\" /minimized", false},
        AutostartCase{"LongerThan2048Bytes", Stored::Longer2048, L"\"{O}\\zorvex.exe\" /minimized", false}),
    [](const testing::TestParamInfo<AutostartCase>& p) { return std::string(p.param.label); });

TEST_F(AutostartEntry, ShortNameFormDiffersFromTheLongForm) {
    // Guards the ShortNameForm case: the file system must give a real 8.3 form.
    EXPECT_NE(Expand(L"{S}"), program_ + L"\\zorvex.exe");
}

TEST_F(AutostartEntry, MissingValueOrKeyIsLeftAlone) {
    // A missing key fails at the open, and a key without the value fails at the query; in both
    // cases the other value stays.
    EXPECT_FALSE(FixAutostartEntry(HKEY_CURRENT_USER, Key(L"Missing").c_str(), program_, L"Zorvex"));
    SetString(HKEY_CURRENT_USER, Key(L"Run"), L"Other", L"C:\\Elsewhere\\other.exe");
    EXPECT_FALSE(FixAutostartEntry(HKEY_CURRENT_USER, Key(L"Run").c_str(), program_, L"Zorvex"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, Key(L"Run"), L"Other"));
}

TEST(ProgramFolderOf, CutsAtTheLastBackslashAndKeepsADriveRoot) {
    EXPECT_EQ(ProgramFolderOf(L"C:\\zorvex.exe"), L"C:\\");
    EXPECT_EQ(ProgramFolderOf(L"C:\\Programs\\Zorvex\\zorvex.exe"), L"C:\\Programs\\Zorvex");
}

// ---- RunInstallFollowUp -------------------------------------------------------------------

class InstallFollowUp : public testing::Test {
protected:
    // Both start-up folders must be known. Each gets the program's shortcut, which must go, and
    // another shortcut, which must stay.
    void SetUp() override {
        for (SpecialFolders::Index i : {SpecialFolders::UserStartup, SpecialFolders::CommonStartup}) {
            const std::wstring& folder = SpecialFolders::Path(i);
            ASSERT_FALSE(folder.empty());
            // Creates the folder if it is missing; an existing folder is fine.
            SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            MakeFile(folder + L"\\Zorvex.lnk");
            MakeFile(folder + L"\\Other.lnk");
        }
    }
    void TearDown() override {
        for (SpecialFolders::Index i : {SpecialFolders::UserStartup, SpecialFolders::CommonStartup}) {
            DeleteFileW((SpecialFolders::Path(i) + L"\\Zorvex.lnk").c_str());
            DeleteFileW((SpecialFolders::Path(i) + L"\\Other.lnk").c_str());
        }
        // These are the real Run keys, so only the value the test wrote is removed.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kAutostartKey, kAutostartValue);
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAutostartKey, kAutostartValue);
    }
};

TEST_F(InstallFollowUp, RemovesStartupShortcutsAndForeignAutostartValues) {
    SetString(HKEY_CURRENT_USER, kAutostartKey, kAutostartValue, L"\"C:\\Elsewhere\\zorvex.exe\" /minimized");
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The machine value names this test program, whose folder is what ProgramFolder returns here,
    // so it must survive.
    SetString(HKEY_LOCAL_MACHINE, kAutostartKey, kAutostartValue, std::wstring(L"\"") + self + L"\" /minimized");

    RunInstallFollowUp();

    for (SpecialFolders::Index i : {SpecialFolders::UserStartup, SpecialFolders::CommonStartup}) {
        EXPECT_FALSE(Exists(SpecialFolders::Path(i) + L"\\Zorvex.lnk"));
        EXPECT_TRUE(Exists(SpecialFolders::Path(i) + L"\\Other.lnk"));
    }
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kAutostartKey, kAutostartValue));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kAutostartKey, kAutostartValue)) << "it names this program";
}

// ---- RemoveIndexFiles ---------------------------------------------------------------------

struct IndexFilesCase {
    const char* label;
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    std::set<std::wstring> left;  // empty: the data folder itself is gone
};

// The mixed case shows that the kept names match whatever their case.
const std::vector<std::wstring> kKept = {L"qor40.db", L"OPTIONS.DB", L"lh.db",      L"Picks.db",
                                         L"ml.db",    L"bfolders.db", L"Settings.db"};

std::vector<std::wstring> Plus(std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every entry of the folder except . and .., files and folders alike.
std::set<std::wstring> Listing(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.insert(data.cFileName);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

class IndexFiles : public testing::TestWithParam<IndexFilesCase> {
protected:
    TempDir dir_;
};

TEST_P(IndexFiles, KeepExactlyTheListsSettingsAndMainDatabase) {
    const IndexFilesCase& c = GetParam();
    const std::wstring data = dir_.File(L"Zorvex Data");
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
    for (const std::wstring& name : c.files) MakeFile(data + L"\\" + name);
    // A folder named like a database must not be deleted.
    for (const std::wstring& name : c.folders) ASSERT_TRUE(CreateDirectoryW((data + L"\\" + name).c_str(), nullptr));

    RemoveIndexFiles(data);

    if (c.left.empty()) {
        EXPECT_FALSE(Exists(data));
    } else {
        EXPECT_EQ(Listing(data), c.left);
    }
}

// Volume databases go whatever their case, while other extensions, qor40.db.old and the folder
// folder.db stay. A folder that holds only deletable files is removed along with them.
INSTANTIATE_TEST_SUITE_P(
    Folders, IndexFiles,
    testing::Values(
        IndexFilesCase{"OnlyKeptFiles", kKept, {}, {kKept.begin(), kKept.end()}},
        IndexFilesCase{"VolumeDatabasesGo",
                       Plus(kKept, {L"1{6f1c2a3e-0000-4000-8000-00000000000a}.db", L"2{77aa0001-0000-4000-8000-000000000001}.DB",
                                    L"qor1a2b.tmp", L"notes.txt", L"qor40.db.old"}),
                       {L"folder.db"},
                       {L"qor40.db", L"OPTIONS.DB", L"lh.db", L"Picks.db", L"ml.db", L"bfolders.db", L"Settings.db",
                        L"qor1a2b.tmp",
                        L"notes.txt", L"qor40.db.old", L"folder.db"}},
        IndexFilesCase{"NothingLeftRemovesTheFolder", {L"1{6f1c2a3e-0000-4000-8000-00000000000a}.db", L"3x.db"}, {}, {}}),
    [](const testing::TestParamInfo<IndexFilesCase>& p) { return std::string(p.param.label); });

TEST(IndexFilesMissing, AMissingDataFolderIsNoError) {
    TempDir dir;
    // Finding nothing and failing to remove the folder are both silent.
    RemoveIndexFiles(dir.File(L"missing"));
    EXPECT_FALSE(Exists(dir.File(L"missing")));
}

// ---- DeleteKeyTree ------------------------------------------------------------------------

TEST_F(RegistryTest, DeleteKeyTreeRemovesAllSubkeysAndKeepsTheParent) {
    // Creating the deepest values also creates every key on the way, down to three levels below
    // Zorvex.
    for (const wchar_t* path : {L"Zorvex\\Main", L"Zorvex\\Advanced\\Deeper\\Deepest", L"Zorvex\\Advanced\\Other"}) {
        SetString(HKEY_CURRENT_USER, Key(path), L"Value", L"text");
    }
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTestRoot, 0, KEY_READ, &parent), ERROR_SUCCESS);
    // Zorvex is deleted through its parent, the test key, which must stay.
    EXPECT_EQ(DeleteKeyTree(parent, L"Zorvex"), ERROR_SUCCESS);
    RegCloseKey(parent);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key(L"Zorvex")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kTestRoot));
}

// A subkey that cannot be deleted stays the first subkey for ever: the walk must end there.
TEST_F(RegistryTest, DeleteKeyTreeStopsAtAnUndeletableSubkey) {
    // The link is the undeletable subkey. Zafter is named to follow it and must survive, because
    // the walk ends at the first failure.
    MakeLinkKey(Key(L"Zorvex\\Stuck"), kLinkTarget);
    SetString(HKEY_CURRENT_USER, Key(L"Zorvex\\Zafter"), L"Value", L"text");
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTestRoot, 0, KEY_READ, &parent), ERROR_SUCCESS);
    EXPECT_NE(DeleteKeyTree(parent, L"Zorvex"), ERROR_SUCCESS);
    RegCloseKey(parent);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Zorvex")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Zorvex\\Zafter"))) << "nothing after the failure";
}

// ---- RemoveUserData and "/uninst" --------------------------------------------------------

class ScriptedPrompt : public UserPrompt {
public:
    // Answers every box with the same fixed answer.
    explicit ScriptedPrompt(int answer) : answer_(answer) {}
    int Show(const wchar_t* text, const wchar_t* caption, UINT type) override {
        // A null caption is kept as empty, so that the warning box compares equal to
        // kDataFolderWarning's empty caption.
        shown.push_back({text, caption ? caption : L"", type});
        return answer_;
    }
    // The uninstall path never opens an address, so any call fails the test.
    void OpenAddress(const wchar_t*) override { ADD_FAILURE() << "no address is opened here"; }

    struct Box {
        std::wstring text;
        std::wstring caption;
        UINT type;
        // Defaulted equality lets whole lists of shown boxes be compared.
        bool operator==(const Box&) const = default;
    };
    std::vector<Box> shown;

private:
    int answer_;
};

// Must match RemoveUserData's question exactly: its text, caption and style.
const ScriptedPrompt::Box kQuestion{L"移除 Zorvex 的所有设置和数据文件吗？", L"Zorvex 设置",
                                    MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TASKMODAL};
const ScriptedPrompt::Box kDataFolderWarning{L"移除 Zorvex 数据文件失败", L"", MB_OK | MB_ICONWARNING};

class Uninstall : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        Prepare();
    }
    // Settings in the test's key and a data folder with files and a subfolder.
    void Prepare() {
        // Two levels of subkeys below the settings key make DeleteKeyTree recurse.
        SetString(HKEY_CURRENT_USER, Key(L"Zorvex\\Main"), L"Value", L"text");
        SetString(HKEY_CURRENT_USER, Key(L"Zorvex\\Advanced\\Deeper"), L"Value", L"text");
        CreateDirectoryW(data_.c_str(), nullptr);
        CreateDirectoryW((data_ + L"\\sub").c_str(), nullptr);
        MakeFile(data_ + L"\\qor40.db");
        MakeFile(data_ + L"\\sub\\picks.db");
    }
    // The deepest key stands for the whole settings tree.
    bool SettingsExist() const { return KeyExists(HKEY_CURRENT_USER, Key(L"Zorvex\\Advanced\\Deeper")); }
    bool DataExists() const { return Exists(data_ + L"\\sub\\picks.db"); }

    // Starts the stand-in for the running instance and waits until its window exists.
    HWND StartInstance(Testing::ChildProcess& instance) {
        EXPECT_TRUE(instance.Start(Testing::ProgramBesideThisOne(L"fake_instance.exe"), L""));
        // Up to 3000 rounds, each waiting up to 10 ms for the child to end; a child that ends
        // early stops the polling.
        for (int i = 0; i < 3000; ++i) {
            if (HWND hwnd = FindWindowW(L"QOR40WndClass", nullptr)) return hwnd;
            DWORD code = 0;
            if (instance.Wait(10, code)) break;
        }
        ADD_FAILURE() << "the instance's window did not appear";
        return nullptr;
    }

    TempDir dir_;
    // dir_ is declared first, so it exists when data_ is made from it.
    std::wstring data_ = dir_.File(L"Zorvex Data");
    // The test key is this key's parent, so deleting the settings key must leave the test key in
    // place.
    const std::wstring settingsKey_ = Key(L"Zorvex");
};

TEST_F(Uninstall, ClosesTheRunningInstanceAndRemovesOnlyOnYes) {
    // IDNO runs first and must leave everything, so the IDYES round still finds the settings and
    // data to remove.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        Testing::ChildProcess instance;
        HWND hwnd = StartInstance(instance);
        ASSERT_NE(hwnd, nullptr);
        ScriptedPrompt prompt(answer);

        RunUninstall(hwnd, data_, prompt, settingsKey_);

        DWORD code = 0;
        // A zero timeout succeeds only if the process had already ended when RunUninstall
        // returned.
        ASSERT_TRUE(instance.Wait(0, code)) << "RunUninstall returns after the instance has ended";
        EXPECT_EQ(code, 7u) << "the instance was closed with WM_CLOSE";
        EXPECT_EQ(prompt.shown, std::vector<ScriptedPrompt::Box>{kQuestion});
        EXPECT_EQ(SettingsExist(), answer == IDNO);
        EXPECT_EQ(DataExists(), answer == IDNO);
        EXPECT_EQ(Exists(data_), answer == IDNO);
    }
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kTestRoot)) << "the maker's key stays";
}

TEST_F(Uninstall, WithoutARunningInstanceAsksAtOnce) {
    ScriptedPrompt prompt(IDYES);
    RunUninstall(nullptr, data_, prompt, settingsKey_);
    EXPECT_EQ(prompt.shown, std::vector<ScriptedPrompt::Box>{kQuestion});
    EXPECT_FALSE(SettingsExist());
    EXPECT_FALSE(Exists(data_));
}

TEST_F(Uninstall, ADataFolderThatCannotBeDeletedIsReported) {
    // A file held open without sharing cannot be deleted.
    HANDLE held = CreateFileW((data_ + L"\\sub\\picks.db").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ScriptedPrompt prompt(IDYES);
    RemoveUserData(data_, prompt, settingsKey_);
    // The handle is closed only after RemoveUserData, so the deletion runs into the held file.
    CloseHandle(held);
    EXPECT_EQ(prompt.shown, (std::vector<ScriptedPrompt::Box>{kQuestion, kDataFolderWarning}));
    // The registry step runs before the folder step, so the settings still go.
    EXPECT_FALSE(SettingsExist());
}

TEST_F(Uninstall, ASettingsKeyThatCannotBeDeletedIsLoggedAndTheDataStillGoes) {
    // A link below Advanced makes the settings tree undeletable partway down.
    MakeLinkKey(Key(L"Zorvex\\Advanced\\Stuck"), kLinkTarget);
    // The log's size before the call, as text; a missing log gives 0.
    const std::string logBefore = [] {
        WIN32_FILE_ATTRIBUTE_DATA a{};
        GetFileAttributesExW(System::ErrorLog::Path().c_str(), GetFileExInfoStandard, &a);
        return std::to_string(a.nFileSizeLow);
    }();
    ScriptedPrompt prompt(IDYES);
    RemoveUserData(data_, prompt, settingsKey_);

    EXPECT_EQ(prompt.shown, std::vector<ScriptedPrompt::Box>{kQuestion});
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(L"Zorvex\\Advanced"))) << "the walk stopped at the link";
    EXPECT_FALSE(Exists(data_));
    WIN32_FILE_ATTRIBUTE_DATA after{};
    GetFileAttributesExW(System::ErrorLog::Path().c_str(), GetFileExInfoStandard, &after);
    EXPECT_NE(std::to_string(after.nFileSizeLow), logBefore) << "an error-log entry was written";
}

// A portable program keeps its settings in its data folder: removing them takes the folder
// and leaves the registry key, which may belong to an installed copy, alone.
TEST_F(Uninstall, WithoutASettingsKeyTheRegistryStays) {
    ScriptedPrompt prompt(IDYES);
    // An empty path has no backslash, so the registry step is skipped.
    RemoveUserData(data_, prompt, L"");
    EXPECT_EQ(prompt.shown, std::vector<ScriptedPrompt::Box>{kQuestion});
    EXPECT_TRUE(SettingsExist());
    EXPECT_FALSE(Exists(data_));
}

// ---- "/FinishSetup" ----------------------------------------------------------------------

TEST(FirstRun, WithoutTheMainDatabaseOrWithFinishSetup) {
    TempDir dir;
    EXPECT_TRUE(IsFirstRun(dir.Path(), false));
    EXPECT_TRUE(IsFirstRun(dir.Path(), true));
    MakeFile(dir.File(L"qor40.db"));
    EXPECT_FALSE(IsFirstRun(dir.Path(), false));
    EXPECT_TRUE(IsFirstRun(dir.Path(), true));
}

// ---- The switches through zorvex.exe ----------------------------------------------------

// "/RemoveDB" and "/Install" run in the program before anything else and end it with 0.
TEST(ProgramSwitches, RemoveDbAndInstallRunThroughTheProgram) {
    // The real data folder is used, because zorvex.exe works out the folder by itself.
    const std::wstring data = DataFolderPath();
    SHCreateDirectoryExW(nullptr, data.c_str(), nullptr);
    // A volume database that must go, and options.db, which must stay.
    const std::wstring volume = data + L"\\1{6f1c2a3e-0000-4000-8000-0000000000ff}.db";
    MakeFile(volume);
    MakeFile(data + L"\\options.db");
    const std::wstring zorvex = Testing::ProgramBesideThisOne(L"zorvex.exe");
    DWORD code = 99;
    {
        Testing::ChildProcess program;
        ASSERT_TRUE(program.Start(zorvex, L"/RemoveDB"));
        ASSERT_TRUE(program.Wait(60000, code));
    }
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(Exists(volume));
    EXPECT_TRUE(Exists(data + L"\\options.db"));

    // A foreign autostart value in the real Run key, which /Install must delete.
    SetString(HKEY_CURRENT_USER, kAutostartKey, kAutostartValue, L"\"C:\\Elsewhere\\zorvex.exe\" /minimized");
    {
        Testing::ChildProcess program;
        ASSERT_TRUE(program.Start(zorvex, L"/Install"));
        ASSERT_TRUE(program.Wait(60000, code));
    }
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kAutostartKey, kAutostartValue));
}

}  // namespace
}  // namespace QOR40Lib::App
