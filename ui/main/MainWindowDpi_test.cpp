// The main window at a high DPI, and what it tells accessibility clients.
//
// Wine takes the DPI from the registry when a process starts (HKCU\Control Panel\Desktop
// "LogPixels", before HKLM\...\Hardware Profiles\Current\Software\Fonts "LogPixels"): the
// 144-DPI test sets the value, runs this program again as a child that lays the window out
// there and checks its figures, and puts the value back.
#include "MainWindow.h"

#include "DpiScale.h"
#include "MainResources.h"
#include "UiTestSupport.h"
#include "WindowDpi.h"

#include "TestChildProcess.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <optional>
#include <string>
#include <vector>

namespace QOR40Lib::Ui {
namespace {

namespace UiTest = QOR40Lib::Ui::Test;

constexpr wchar_t kRegistryPath[] = L"Software\\Brambleworth\\ZorvexDpiTest";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

class NoIcons : public IconRequests {
public:
    void Enqueue(IconRequest) override {}
    DWORD Generation(int) const override { return 0; }
    DWORD BumpGeneration(int) override { return 0; }
};

class Services final : public MainWindowServices {
public:
    explicit Services(const std::wstring& folder) : settings_(folder, kRegistryPath), host_(folder) {}
    UserData::Settings& Settings() override { return settings_; }
    UserData::UserLists& Lists() override { return lists_; }
    Cache::DriveIndexHost& CacheHost() override { return host_; }
    IconRequests& Icons() override { return icons_; }
    void StartSearch(const Search::SearchRequest&) override {}
    void RequestRefresh() override {}
    void RequestReset() override {}
    bool SchedulerReady() override { return false; }
    bool IsFirstRun() override { return true; }
    void PublishSearchBox(HWND) override {}
    void SaveLists() override {}
    void StopWorkers() override {}
    void FinalCleanup() override {}
    void InstanceEnding() override {}

private:
    UserData::Settings settings_;
    UserData::UserLists lists_;
    Cache::DriveIndexHost host_;
    NoIcons icons_;
};

// The main window over a temporary data folder, closed at the end.
class WindowFixture {
public:
    WindowFixture() : services_(data_.Path()), window_(services_) {
        MainWindow::StartOptions start;
        start.postQuitOnDestroy = false;
        window_.CreateMain(start);
    }
    ~WindowFixture() {
        Close();
        RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryPath);
    }
    void Close() {
        if (!window_.Handle()) return;
        PostMessageW(window_.Handle(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(UiTest::PumpUntil([&] { return window_.Handle() == nullptr; }));
    }
    MainWindow& Window() { return window_; }
    UserData::Settings& Settings() { return services_.Settings(); }

private:
    Testing::TempDir data_;
    Services services_;
    MainWindow window_;
};

// Sets HKCU\Control Panel\Desktop "LogPixels" for the life of the object, then puts back what
// was there.
class LogPixelsScope {
public:
    explicit LogPixelsScope(DWORD dpi) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        DWORD old = 0;
        DWORD size = sizeof(old);
        if (RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old), &size) ==
            ERROR_SUCCESS) {
            old_ = old;
        }
        EXPECT_EQ(RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)),
                  ERROR_SUCCESS);
    }
    ~LogPixelsScope() {
        if (old_) {
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*old_), sizeof(*old_));
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
    }

private:
    HKEY key_ = nullptr;
    std::optional<DWORD> old_;
};

RECT WindowRectIn(HWND hwnd, HWND parent) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(MainWindowDpi, TheWindowIsLaidOutForTheDpiItStartsAt) {
    LogPixelsScope dpi(144);
    EXPECT_EQ(Testing::RunSelfAsChild(L"--gtest_filter=MainWindowAt144Dpi.*"), 0u)
        << "the figures at 144 DPI (the child's output above)";
}

// Runs only as the child of the test above.
TEST(MainWindowAt144Dpi, FontsRowsPicturesAndSizesFollowTheDpi) {
    std::vector<std::wstring> arguments;
    if (!Testing::ChildArguments(arguments)) GTEST_SKIP() << "run by MainWindowDpi at 144 DPI";
    ASSERT_EQ(SystemDpi(), 144u) << "Wine did not take LogPixels";

    WindowFixture fixture;
    MainWindow& window = fixture.Window();
    ASSERT_EQ(window.Dpi(), 144u);

    // The default client area of a first run: 600 x 410 at 96 DPI.
    RECT client;
    GetClientRect(window.Handle(), &client);
    EXPECT_EQ(client.right, 900);
    EXPECT_EQ(client.bottom, 615);

    // The smallest size the user can drag the window to: 400 x 200 at 96 DPI.
    MINMAXINFO limits{};
    SendMessageW(window.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 600);
    EXPECT_EQ(limits.ptMinTrackSize.y, 300);

    // Fonts made for 144 DPI: the GUI font, 11 or 12 pixels high at 96 DPI, is 17 or 18 here.
    const HFONT guiFont = reinterpret_cast<HFONT>(SendMessageW(window.SearchBox(), WM_GETFONT, 0, 0));
    LOGFONTW font{};
    ASSERT_TRUE(GetObjectW(guiFont, sizeof(font), &font));
    EXPECT_LE(font.lfHeight, -17);
    const int textHeight = TextHeightOf(guiFont);

    // The results rows hold the 24-pixel small icons of 144 DPI and the list font's line.
    ResultsList& results = window.Results();
    EXPECT_EQ(results.IconSize(), GetSystemMetrics(SM_CYSMICON));
    EXPECT_EQ(results.IconSize(), 24);
    int rowWidth = 0;
    int rowHeight = 0;
    ASSERT_TRUE(ImageList_GetIconSize(ListView_GetImageList(results.Handle(), LVSIL_SMALL), &rowWidth, &rowHeight));
    EXPECT_EQ(rowHeight, results.RowHeightNow());
    EXPECT_EQ(rowHeight, RowHeight(TextHeightOf(results.ListFont()), results.Detailed(), 24));
    EXPECT_GE(rowHeight, 24);

    // The menu bar's buttons fit the 144-DPI text (at 96 DPI they are about 22 pixels high).
    RECT button{};
    ASSERT_TRUE(SendMessageW(window.Bar()->Toolbar(), TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&button)));
    EXPECT_GE(button.bottom - button.top, textHeight + 4);
    EXPECT_GE(WindowRectIn(window.Bar()->Toolbar(), window.TopRebar()).bottom -
                  WindowRectIn(window.Bar()->Toolbar(), window.TopRebar()).top,
              button.bottom - button.top);

    // The mode toolbar shows the pictures drawn at 24 pixels.
    const auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(window.ModeBar(), TB_GETIMAGELIST, 0, 0));
    int imageWidth = 0;
    int imageHeight = 0;
    ASSERT_TRUE(ImageList_GetIconSize(images, &imageWidth, &imageHeight));
    EXPECT_EQ(imageWidth, 24);
    EXPECT_EQ(imageHeight, 24);
    EXPECT_EQ(window.ModeImageSize(), 24);

    // The splitter: 6 pixels between the results list and the side panel.
    const RECT list = WindowRectIn(results.Handle(), window.Handle());
    const RECT side = WindowRectIn(window.SideRebar(), window.Handle());
    EXPECT_EQ(side.left - list.right, 6);

    // The side captions' strip is the caption's text height and 6 pixels.
    REBARBANDINFOW band{};
    band.cbSize = sizeof(band);
    band.fMask = RBBIM_HEADERSIZE;
    ASSERT_TRUE(SendMessageW(window.SideRebar(), RB_GETBANDINFOW, 0, reinterpret_cast<LPARAM>(&band)));
    EXPECT_EQ(static_cast<int>(band.cxHeader), textHeight + 6);

    // Closed, the window keeps its size in 96-DPI units.
    RECT frame;
    GetWindowRect(window.Handle(), &frame);
    fixture.Close();
    const UserData::WindowPlacementOption placement = fixture.Settings().Options().WindowPlacement();
    ASSERT_TRUE(placement.saved);
    EXPECT_EQ(placement.width, ScaleFromDpi(frame.right - frame.left, 144));
    EXPECT_EQ(placement.height, ScaleFromDpi(frame.bottom - frame.top, 144));
}

// What an accessibility client reads of a window's client area.
struct Read {
    std::wstring name;
    long role = 0;
    long children = -1;
};

UniqueCom<IAccessible> ObjectOf(HWND hwnd) {
    UniqueCom<IAccessible> object;
    EXPECT_EQ(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible), object.OutVoid()), S_OK);
    return object;
}

std::wstring NameOf(IAccessible& object, long child) {
    VARIANT id{};
    id.vt = VT_I4;
    id.lVal = child;
    BSTR name = nullptr;
    if (object.get_accName(id, &name) != S_OK || !name) return L"(none)";
    std::wstring text(name, SysStringLen(name));
    SysFreeString(name);
    return text;
}

long RoleOf(IAccessible& object, long child) {
    VARIANT id{};
    id.vt = VT_I4;
    id.lVal = child;
    VARIANT role;
    VariantInit(&role);
    if (object.get_accRole(id, &role) != S_OK || role.vt != VT_I4) return -1;
    return role.lVal;
}

class AccessibilityTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(AccessibilityTest, TheControlsTheWindowDrawsTellTheirNamesAndRoles) {
    WindowFixture fixture;
    MainWindow& window = fixture.Window();
    struct Case {
        HWND hwnd;
        std::wstring name;
        long role;
    };
    window.SetStatusText(L"找到 3 项目");
    const Case cases[] = {
        {window.Bar()->Toolbar(), L"菜单栏", ROLE_SYSTEM_MENUBAR},
        {window.MonitorList(), L"搜索监视", ROLE_SYSTEM_LIST},
        {window.FavoritesList(), L"我的收藏", ROLE_SYSTEM_LIST},
        {window.SearchBox(), L"查找", ROLE_SYSTEM_TEXT},
        {GetDlgItem(window.TopRebar(), IDC_STATUSBAND), L"找到 3 项目", ROLE_SYSTEM_STATUSBAR},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.hwnd, nullptr);
        UniqueCom<IAccessible> object = ObjectOf(c.hwnd);
        ASSERT_TRUE(object);
        EXPECT_EQ(NameOf(*object.Get(), CHILDID_SELF), c.name);
        EXPECT_EQ(RoleOf(*object.Get(), CHILDID_SELF), c.role) << testing::PrintToString(c.name);
    }
    // The status band's name follows the status text.
    UniqueCom<IAccessible> status = ObjectOf(GetDlgItem(window.TopRebar(), IDC_STATUSBAND));
    window.SetStatusText(L"就绪。");
    EXPECT_EQ(NameOf(*status.Get(), CHILDID_SELF), L"就绪。");
}

TEST_F(AccessibilityTest, TheMenuBarsMenusAreItemsWithTheirKeysAndPlaces) {
    WindowFixture fixture;
    MainWindow& window = fixture.Window();
    const HWND toolbar = window.Bar()->Toolbar();
    UniqueCom<IAccessible> bar = ObjectOf(toolbar);
    ASSERT_TRUE(bar);
    long count = 0;
    ASSERT_EQ(bar->get_accChildCount(&count), S_OK);
    ASSERT_EQ(count, 5);
    const wchar_t* names[] = {L"文件(F)", L"编辑(E)", L"查看(V)", L"工具(T)", L"帮助(H)"};
    const wchar_t* keys[] = {L"Alt+F", L"Alt+E", L"Alt+V", L"Alt+T", L"Alt+H"};
    for (long child = 1; child <= count; ++child) {
        EXPECT_EQ(NameOf(*bar.Get(), child), names[child - 1]);
        EXPECT_EQ(RoleOf(*bar.Get(), child), ROLE_SYSTEM_MENUITEM);
        VARIANT id{};
        id.vt = VT_I4;
        id.lVal = child;
        BSTR key = nullptr;
        ASSERT_EQ(bar->get_accKeyboardShortcut(id, &key), S_OK);
        EXPECT_EQ(std::wstring(key, SysStringLen(key)), keys[child - 1]);
        SysFreeString(key);
        VARIANT state;
        VariantInit(&state);
        ASSERT_EQ(bar->get_accState(id, &state), S_OK);
        EXPECT_TRUE(state.lVal & STATE_SYSTEM_HASPOPUP);
        EXPECT_FALSE(state.lVal & STATE_SYSTEM_UNAVAILABLE);

        // Its place is its button's, and a hit test there finds it.
        RECT button{};
        SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(child - 1), reinterpret_cast<LPARAM>(&button));
        MapWindowPoints(toolbar, nullptr, reinterpret_cast<POINT*>(&button), 2);
        long left = 0, top = 0, width = 0, height = 0;
        ASSERT_EQ(bar->accLocation(&left, &top, &width, &height, id), S_OK);
        EXPECT_EQ(left, button.left);
        EXPECT_EQ(top, button.top);
        EXPECT_EQ(width, button.right - button.left);
        EXPECT_EQ(height, button.bottom - button.top);
        VARIANT hit;
        ASSERT_EQ(bar->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
        EXPECT_EQ(hit.vt, VT_I4);
        EXPECT_EQ(hit.lVal, child);
    }
    VARIANT beyond{};
    beyond.vt = VT_I4;
    beyond.lVal = count + 1;
    BSTR name = nullptr;
    EXPECT_EQ(bar->get_accName(beyond, &name), E_INVALIDARG);

    // A client that keeps the object after the window is gone is told so, not crashed.
    fixture.Close();
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    EXPECT_EQ(bar->get_accName(self, &name), RPC_E_DISCONNECTED);
}

}  // namespace
}  // namespace QOR40Lib::Ui
