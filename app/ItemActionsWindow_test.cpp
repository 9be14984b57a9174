// The item actions in the program's window over the real subsystems: a cache of the test drive
// T:, driven with commands, keys and menus as a user would drive them.
#include "AppTestSupport.h"
#include "Subsystems.h"

#include "MainResources.h"
#include "MainWindow.h"
#include "UiTestSupport.h"

#include "TestTempDir.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::App {
namespace {

using Testing::MessageBoxAnswerer;
using Testing::PumpUntil;
using Ui::MainWindow;

constexpr wchar_t kTestRegistry[] = L"Software\\Brambleworth\\ZorvexItemActionsTest";
constexpr DWORD kLongWait = 30000;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

BOOL CALLBACK FindOpenDialog(HWND hwnd, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t className[16] = {};
    if (process == GetCurrentProcessId() && IsWindowVisible(hwnd) && GetClassNameW(hwnd, className, 16) &&
        wcscmp(className, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The visible dialog of this process (a shell dialog the window opened), or nullptr.
HWND OpenDialog() {
    HWND found = nullptr;
    EnumWindows(FindOpenDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Holds a key down in this thread's keyboard state (what GetKeyState reports) while it lives.
class HeldKey {
public:
    explicit HeldKey(BYTE key) : key_(key) { Set(0x80); }
    ~HeldKey() { Set(0); }

private:
    void Set(BYTE state) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[key_] = state;
        SetKeyboardState(keys);
    }
    BYTE key_;
};

class ItemActionsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!Testing::TestDriveMapped()) GTEST_SKIP() << "the test drive T: is not mapped";
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        oleReady_ = true;
        accelerators_ = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    }

    void TearDown() override {
        if (window_ && window_->Handle()) Close();
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRegistry);
        if (oleReady_) OleUninitialize();
    }

    // The subsystems and the window as the program starts them, once the first pass over T: is
    // done and the interface enabled.
    void Start() {
        SubsystemOptions options;
        options.dataFolder = data_.Path();
        options.firstRun = true;
        options.driveLetters = L"T";
        options.registryPath = kTestRegistry;
        subsystems_ = std::make_unique<Subsystems>(std::move(options));
        subsystems_->LoadUserData();
        subsystems_->PreparePaths();
        window_ = std::make_unique<MainWindow>(*subsystems_);
        MainWindow::StartOptions start;
        start.postQuitOnDestroy = false;
        window_->CreateMain(start);
        subsystems_->StartWorkers(*window_);
        ASSERT_TRUE(Pump([&] { return window_->IsInterfaceEnabled(); }, kLongWait));
        ASSERT_TRUE(Pump([&] { return window_->ShownGeneration() == window_->SearchGeneration(); }, kLongWait));
        SetForegroundWindow(window_->Handle());
    }

    void Close() {
        PostMessageW(window_->Handle(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(Pump([&] { return window_->Handle() == nullptr; }, kLongWait));
    }

    bool Pump(const std::function<bool()>& done, DWORD timeoutMs) { return PumpUntil(done, timeoutMs, accelerators_); }

    // Runs text as a custom search from the search box (Enter) and waits for its set.
    void Search(const std::wstring& text) {
        SetWindowTextW(window_->SearchBox(), text.c_str());
        PostMessageW(window_->SearchBox(), WM_KEYDOWN, VK_RETURN, 0);
        Pump([&] { return window_->SearchGeneration() != window_->ShownGeneration(); }, 2000);
        ASSERT_TRUE(Pump([&] { return window_->ShownGeneration() == window_->SearchGeneration(); }, kLongWait));
    }
    // Searches again until the status begins with `status` (the cache follows changes a moment
    // after they happen).
    bool SearchUntil(const std::wstring& text, const std::wstring& status) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kLongWait) {
            Search(text);
            if (window_->StatusText().rfind(status, 0) == 0) return true;
            Pump([] { return false; }, 1000);
        }
        return false;
    }

    HWND Results() { return window_->Results().Handle(); }
    int Rows() { return static_cast<int>(SendMessageW(Results(), LVM_GETITEMCOUNT, 0, 0)); }
    std::wstring RowName(int row) {
        wchar_t text[MAX_PATH] = {};
        ListView_GetItemText(Results(), row, 0, text, MAX_PATH);
        return text;
    }
    int RowNamed(const std::wstring& name) {
        for (int row = 0; row < Rows(); ++row) {
            if (RowName(row) == name) return row;
        }
        return -1;
    }
    void FocusRow(int row) {
        SetFocus(Results());
        ListView_SetItemState(Results(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetItemState(Results(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    void SelectAll() {
        SetFocus(Results());
        ListView_SetItemState(Results(), -1, LVIS_SELECTED, LVIS_SELECTED);
    }

    QOR40Lib::Testing::TempDir data_;
    Testing::TestDriveFolder files_{L"zvitems"};
    std::unique_ptr<Subsystems> subsystems_;
    std::unique_ptr<MainWindow> window_;
    HACCEL accelerators_ = nullptr;
    bool oleReady_ = false;
};

class DeleteFromTheResults : public ItemActionsWindowTest, public testing::WithParamInterface<bool> {};

// Delete sends the selection to the recycle bin, Shift+Delete removes it for good; either way
// the rows leave the list at once and the cache follows the change.
TEST_P(DeleteFromTheResults, RowsLeaveTheListAndTheCacheFollows) {
    const bool permanent = GetParam();
    files_.AddFile(L"delme one.txt");
    files_.AddFile(L"sub\\delme two.txt");
    files_.AddFile(L"keepme.txt");
    Start();
    Search(L"delme");
    ASSERT_EQ(Rows(), 2);
    SelectAll();
    {
        MessageBoxAnswerer answerer(IDYES);
        std::unique_ptr<HeldKey> shift = permanent ? std::make_unique<HeldKey>(VK_SHIFT) : nullptr;
        PostMessageW(Results(), WM_KEYDOWN, VK_DELETE, 0);
        ASSERT_TRUE(Pump([&] { return Rows() == 0; }, kLongWait));
        EXPECT_EQ(answerer.Count(), 1) << "the shell asked once";
    }
    EXPECT_EQ(window_->StatusText(), L"0 项目 找到. 搜索 delme");
    EXPECT_FALSE(Exists(files_.Path() + L"\\delme one.txt"));
    EXPECT_FALSE(Exists(files_.Path() + L"\\sub\\delme two.txt"));
    EXPECT_TRUE(Exists(files_.Path() + L"\\keepme.txt"));
    EXPECT_TRUE(SearchUntil(L"delme", L"找到 0 项目")) << window_->StatusText();
    Search(L"keepme");
    EXPECT_EQ(window_->StatusText().rfind(L"找到 1 项目", 0), 0u) << window_->StatusText();
}

INSTANTIATE_TEST_SUITE_P(ItemActions, DeleteFromTheResults, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "ShiftDeleteIsPermanent" : "DeleteToTheRecycleBin";
                         });

TEST_F(ItemActionsWindowTest, CancellingTheShellsQuestionKeepsRowsAndFiles) {
    files_.AddFile(L"delme one.txt");
    Start();
    Search(L"delme");
    ASSERT_EQ(Rows(), 1);
    SelectAll();
    const std::wstring status = window_->StatusText();
    {
        MessageBoxAnswerer answerer(IDCANCEL);
        PostMessageW(Results(), WM_KEYDOWN, VK_DELETE, 0);
        ASSERT_TRUE(Pump([&] { return answerer.Count() == 1; }, kLongWait));
        Pump([] { return false; }, 500);
    }
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(window_->StatusText(), status);
    EXPECT_TRUE(Exists(files_.Path() + L"\\delme one.txt"));
}

TEST_F(ItemActionsWindowTest, CopyPathsOfThreeRowsGivesThreeLines) {
    for (const wchar_t* name : {L"copyme a.txt", L"b\\copyme b.txt", L"copyme c.txt"}) files_.AddFile(name);
    Start();
    Search(L"copyme");
    ASSERT_EQ(Rows(), 3);
    SelectAll();
    SendMessageW(Results(), WM_COMMAND, IDM_COPYPATHS, 0);

    ASSERT_TRUE(OpenClipboard(window_->Handle()));
    const HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    const HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    const std::wstring unicode = static_cast<const wchar_t*>(GlobalLock(wide));
    GlobalUnlock(wide);
    const std::string ansi = static_cast<const char*>(GlobalLock(narrow));
    GlobalUnlock(narrow);
    CloseClipboard();

    std::vector<std::wstring> lines;
    for (size_t start = 0, end; (end = unicode.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        lines.push_back(unicode.substr(start, end - start));
    }
    EXPECT_EQ(unicode.size() >= 2 ? unicode.substr(unicode.size() - 2) : L"", L"\r\n");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::wstring>{files_.Path() + L"\\b\\copyme b.txt", files_.Path() + L"\\copyme a.txt",
                                                files_.Path() + L"\\copyme c.txt"}));
    EXPECT_EQ(std::wstring(ansi.begin(), ansi.end()), unicode) << "the ANSI form holds the same lines";
}

// Alt+Enter shows the shell's properties: of the focused row, or for several selected rows the
// shell's multi-item sheet; where the shell has none (Wine 8 answers E_NOTIMPL), the program
// says that the shell refused.
TEST_F(ItemActionsWindowTest, PropertiesOfOneAndOfSeveralRows) {
    files_.AddFile(L"prop one.txt");
    files_.AddFile(L"prop two.txt");
    Start();
    Search(L"prop");
    ASSERT_EQ(Rows(), 2);
    for (const bool several : {false, true}) {
        if (several) {
            SelectAll();
        } else {
            FocusRow(0);
        }
        MessageBoxAnswerer answerer;
        PostMessageW(Results(), WM_COMMAND, IDM_PROPERTIES, 0);
        EXPECT_TRUE(Pump([&] { return answerer.Count() >= 1; }, kLongWait)) << several;
        const std::wstring text = answerer.Text();
        const bool refusal = text.rfind(L"Windows 打开指定项目失败。\r\n\r\n", 0) == 0;
        if (!several) {
            EXPECT_FALSE(refusal) << "one item's sheet is the shell's own";
        }
        if (refusal) {
            EXPECT_GT(text.size(), wcslen(L"Windows 打开指定项目失败。\r\n\r\n")) << "with the system's reason";
        }
        Pump([] { return false; }, 300);
    }
}

// Shift+F10 on a row opens the item's menu at the row; X opens its Explorer submenu, which the
// shell fills then; the shell's "Copy" chosen there by its mnemonic is carried out by the shell.
TEST_F(ItemActionsWindowTest, KeyboardMenuCarriesOutAnExplorerCommand) {
    files_.AddFile(L"menu item.txt");
    const std::wstring file = files_.Path() + L"\\menu item.txt";
    Start();
    Search(L"menu item");
    ASSERT_EQ(Rows(), 1);
    FocusRow(0);
    OleSetClipboard(nullptr);
    PostMessageW(Results(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Results()), static_cast<LPARAM>(-1));
    bool submenuOpened = false;
    ASSERT_TRUE(Ui::Test::Drive([&] {
        ASSERT_TRUE(Ui::Test::WaitFor([] { return Ui::Test::VisibleMenuWindow() != nullptr; }));
        HWND itemMenu = Ui::Test::VisibleMenuWindow();
        Ui::Test::PressKey('X');
        ASSERT_TRUE(Ui::Test::WaitFor([&] {
            HWND top = Ui::Test::VisibleMenuWindow();
            return top && top != itemMenu;
        }));
        submenuOpened = true;
        Ui::Test::PressKey('C');
        ASSERT_TRUE(Ui::Test::WaitFor([] { return Ui::Test::VisibleMenuWindow() == nullptr; }));
    }));
    EXPECT_TRUE(submenuOpened);
    IDataObject* raw = nullptr;
    ASSERT_EQ(OleGetClipboard(&raw), S_OK);
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    ASSERT_EQ(raw->GetData(&format, &medium), S_OK);
    wchar_t path[MAX_PATH] = {};
    DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0, path, MAX_PATH);
    EXPECT_EQ(std::wstring(path), file);
    ReleaseStgMedium(&medium);
    raw->Release();
}

// Blocking the folder of a row from a custom search hides that folder's items from the next
// run of the mode; the block is in the program's blocked folders (region of custom searches).
TEST_F(ItemActionsWindowTest, BlockingAFolderHidesItsItems) {
    files_.AddFile(L"blocked\\blk hide.txt");
    files_.AddFile(L"blk show.txt");
    Start();
    Search(L"blk");
    ASSERT_EQ(Rows(), 2);
    const int row = RowNamed(L"blk hide.txt");
    ASSERT_GE(row, 0);
    FocusRow(row);
    const std::wstring folder = files_.Path() + L"\\blocked";
    const DWORD generation = window_->SearchGeneration();
    PostMessageW(Results(), WM_COMMAND, IDM_BLOCKFOLDER, 0);
    ASSERT_TRUE(Ui::Test::Drive([&] {
        HWND browser = nullptr;
        ASSERT_TRUE(Ui::Test::WaitFor([&] { return (browser = OpenDialog()) != nullptr; }));
        PostMessageW(browser, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(Ui::Test::WaitFor([&] { return !IsWindow(browser); }));
    }));
    EXPECT_TRUE(subsystems_->Lists().blocked.IsBlocked(folder + L"\\blk hide.txt", UserData::BlockCustomSearch, false));
    EXPECT_FALSE(subsystems_->Lists().blocked.IsBlocked(folder + L"\\blk hide.txt", UserData::BlockMusic, false));
    ASSERT_TRUE(Pump([&] { return window_->SearchGeneration() != generation &&
                                  window_->ShownGeneration() == window_->SearchGeneration(); }, kLongWait));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(RowName(0), L"blk show.txt");
}

}  // namespace
}  // namespace QOR40Lib::App
