// Each dialog opened for real, owned by a plain window, and driven with messages.
#include "dialogs/AboutDialog.h"
#include "dialogs/BlockFolderPicker.h"
#include "dialogs/BlockedFoldersDialog.h"
#include "dialogs/DialogRules.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/DriveChooserDialog.h"
#include "dialogs/HtmlDialog.h"
#include "dialogs/NewFolderDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/RenameDialog.h"
#include "dialogs/SaveResultsDialog.h"
#include "dialogs/SaveSearchDialog.h"
#include "resources/DialogIds.h"

#include "CacheTestSupport.h"
#include "ErrorLog.h"
#include "Exception.h"
#include "File.h"
#include "SpecialFolders.h"
#include "TestTempDir.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace QOR40Lib::Ui::Dialogs {
namespace {

using namespace Testing;

// Stands in for the help system. ExchangeHelpContext stores the new topic and returns the old one,
// so tests can check that a dialog sets its topic on opening and restores the previous one on
// closing. The fields are atomic because the dialog thread writes them while the test thread
// reads.
class RecordingHelp : public DialogHelp {
public:
    int ExchangeHelpContext(int topic) override { return context.exchange(topic); }
    void ShowHelpTopic(int topic) override { shown = topic; }

    std::atomic<int> context{0};
    std::atomic<int> shown{0};
};

// Waits for a message box owned by the dialog, checks its caption and text, and answers it.
void ExpectMessage(DWORD thread, HWND dialog, const std::wstring& caption, const std::wstring& text, int answer = IDOK) {
    // A message box is a "#32770" window owned by the dialog, so it is found by owner; its caption
    // may be empty.
    HWND box = WaitForOwnedDialog(thread, dialog);
    ASSERT_NE(box, nullptr) << "no message box: " << text;
    EXPECT_EQ(WindowText(box), caption);
    // A substring match, so a test may give only the start of a longer message.
    EXPECT_NE(ChildTexts(box).find(text), std::wstring::npos) << ChildTexts(box);
    PostCommand(box, answer);
    // Waiting until the box has gone keeps the next lookup from finding this same box again.
    ASSERT_TRUE(WaitGone(box));
}

// ---- Rename ----

struct RenameCase {
    std::wstring typed;
    const wchar_t* message;  // null: accepted
    const wchar_t* textAfter;  // null: the text typed stays
};

class RenameTest : public testing::TestWithParam<RenameCase> {};

// Each case types a name and presses OK. It ends either accepted or, after a refusal, with the
// dialog still open and then cancelled, so Show returns false.
TEST_P(RenameTest, AcceptsValidNamesAndExplainsRefusals) {
    const RenameCase& c = GetParam();
    RenameDialog dialog(L"old.txt");
    bool accepted = false;
    DialogThread thread([&](HWND owner) { accepted = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"重命名(R)");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_RENAME_NAME)), L"old.txt");
    SetDlgItemTextW(dlg, IDC_RENAME_NAME, c.typed.c_str());
    PostCommand(dlg, IDOK);
    if (c.message) {
        ExpectMessage(thread.ThreadId(), dlg, kInvalidNameCaption, c.message);
        // After the message the field keeps the typed text, except an empty name, for which the
        // old name is put back.
        EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_RENAME_NAME)), c.textAfter ? std::wstring(c.textAfter) : c.typed);
        EXPECT_FALSE(thread.Finished());
        PostCommand(dlg, IDCANCEL);
    }
    ASSERT_TRUE(thread.Join());
    // Show is true only when OK was accepted; cancelling after a refusal gives false.
    EXPECT_EQ(accepted, c.message == nullptr);
    if (!c.message) {
        EXPECT_EQ(dialog.NewName(), c.typed);
    }
}

// 255 characters is the longest accepted name and 256 the shortest refused; the empty name has a
// message of its own.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameTest,
    testing::Values(RenameCase{std::wstring(255, L'n'), nullptr, L""},
                    RenameCase{L"新名字.txt", nullptr, L""},
                    RenameCase{std::wstring(256, L'n'), kInvalidNameText, nullptr},
                    RenameCase{L"a:b", kInvalidNameText, nullptr},
                    RenameCase{L"a?b", kInvalidNameText, nullptr},
                    RenameCase{L"", L"新名称不能为空", L"old.txt"}));

// ---- New folder ----

TEST(NewFolderDialog, CreatesNestedFoldersFromAFullPathAndRefusesASlash) {
    QOR40Lib::Testing::TempDir dir;
    NewFolderDialog dialog(dir.Path());
    bool created = false;
    DialogThread thread([&](HWND owner) { created = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"新建文件夹");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_NEW_FOLDER_PARENT)), dir.Path());

    // The empty field is refused first, then "a/b", which must not have created a folder "a" by
    // splitting at the slash.
    PostCommand(dlg, IDOK);
    ExpectMessage(thread.ThreadId(), dlg, kInvalidNameCaption, L"新的文件夹名不能为空。");
    SetDlgItemTextW(dlg, IDC_NEW_FOLDER_NAME, L"a/b");
    PostCommand(dlg, IDOK);
    ExpectMessage(thread.ThreadId(), dlg, kInvalidNameCaption, kInvalidNameText);
    EXPECT_EQ(GetFileAttributesW(dir.File(L"a").c_str()), INVALID_FILE_ATTRIBUTES);

    // dir.File gives a full path, so this text is taken as a full path, not a name, and both
    // missing levels are created.
    const std::wstring nested = dir.File(L"一") + L"\\二";
    SetDlgItemTextW(dlg, IDC_NEW_FOLDER_NAME, nested.c_str());
    PostCommand(dlg, IDOK);
    ASSERT_TRUE(thread.Join());
    EXPECT_TRUE(created);
    EXPECT_EQ(dialog.Created(), nested);
    EXPECT_NE(GetFileAttributesW(nested.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(NewFolderDialog, AnExistingNameKeepsTheDialogOpen) {
    QOR40Lib::Testing::TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"there").c_str(), nullptr));
    NewFolderDialog dialog(dir.Path());
    // Starts true so that false can only come from Show.
    bool created = true;
    DialogThread thread([&](HWND owner) { created = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"新建文件夹");
    ASSERT_NE(dlg, nullptr);
    SetDlgItemTextW(dlg, IDC_NEW_FOLDER_NAME, L"there");
    PostCommand(dlg, IDOK);
    // The already-exists message has an empty caption and leaves the dialog open for another name.
    ExpectMessage(thread.ThreadId(), dlg, L"", L"你指定的文件或文件夹名称已存在。请指定一个不同名称。");
    EXPECT_FALSE(thread.Finished());
    PostCommand(dlg, IDCANCEL);
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(created);
}

// ---- Options and blocked folders ----

class RecordingSchedule : public Cache::RefreshScheduleTarget {
public:
    // Keeps the last schedule set and counts the calls, so a test can prove the dialog wrote
    // nothing.
    void SetRefreshSchedule(LONG fixed, LONG net, const SYSTEMTIME& preferred) override {
        fixedSeconds = fixed;
        netSeconds = net;
        time = preferred;
        ++calls;
    }
    void GetRefreshSchedule(LONG& fixed, LONG& net, SYSTEMTIME& preferred) const override {
        fixed = fixedSeconds;
        net = netSeconds;
        preferred = time;
    }

    LONG fixedSeconds = 0;
    LONG netSeconds = 0;
    SYSTEMTIME time{};
    int calls = 0;
};

class OptionsTest : public testing::Test {
protected:
    // The settings use a temporary folder and an HKEY_CURRENT_USER key the destructor deletes, so
    // no test sees another's stored schedule.
    OptionsTest() : settings_(data_.Path(), kKey) {}
    ~OptionsTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

    // Stores the schedule as the program does at start-up.
    void Store(DWORD fixedHours, DWORD netHours, WORD hour, WORD minute) {
        SYSTEMTIME time{2026, 12, 0, 13, hour, minute, 0, 0};
        // Hours become the seconds the settings store; later checks look only at the hour and
        // minute of the time.
        settings_.SetRefresh(stored_, fixedHours * 3600, netHours * 3600, time);
    }

    static constexpr wchar_t kKey[] = L"Software\\ZorvexDialogTest";
    QOR40Lib::Testing::TempDir data_;
    UserData::Settings settings_;
    // stored_ receives only the start-up schedule; cache_ is handed to the dialog, so its calls
    // count only the dialog's writes.
    RecordingSchedule stored_;
    RecordingSchedule cache_;
    UserData::BlockedFolders blocked_;
    RecordingHelp help_;
};

// The stored 96 and 24 hours and 4:30 appear in the local edit box, the network up-down and the
// time picker. Zero, one past the top and an empty field each raise the same message without
// writing anything. Both bounds, 4320 typed and 1 set through the up-down, are then accepted and
// written in seconds to both the schedule and the registry settings.
TEST_F(OptionsTest, ShowsTheStoredScheduleAndRefusesIntervalsOutside1To4320) {
    Store(96, 24, 4, 30);
    OptionsDialog dialog(settings_, cache_, blocked_, &help_);
    bool confirmed = false;
    DialogThread thread([&](HWND owner) { confirmed = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"Zorvex Pro 选项");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(help_.context, HelpOptions);
    EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_OPTIONS_LOCAL_HOURS)), L"96");
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, IDC_OPTIONS_NET_SPIN), UDM_GETPOS32, 0, 0), 24);
    SYSTEMTIME shown{};
    SendMessageW(GetDlgItem(dlg, IDC_OPTIONS_TIME), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown.wHour, 4);
    EXPECT_EQ(shown.wMinute, 30);

    for (const wchar_t* refused : {L"0", L"4321", L""}) {
        SetDlgItemTextW(dlg, IDC_OPTIONS_LOCAL_HOURS, refused);
        PostCommand(dlg, IDOK);
        ExpectMessage(thread.ThreadId(), dlg, L"无效更新间隔。", L"无效值用于本地磁盘索引更新间隔。");
    }
    EXPECT_EQ(cache_.calls, 0);

    PostCommand(dlg, IDC_DIALOG_HELP);
    // The help button shows the options topic without closing the dialog.
    ASSERT_TRUE(WaitFor([&] { return help_.shown == HelpOptions; }));

    SetDlgItemTextW(dlg, IDC_OPTIONS_LOCAL_HOURS, L"4320");
    SendMessageW(GetDlgItem(dlg, IDC_OPTIONS_NET_SPIN), UDM_SETPOS32, 0, 1);
    PostCommand(dlg, IDOK);
    ASSERT_TRUE(thread.Join());
    EXPECT_TRUE(confirmed);
    // Closing restores the context set before opening, here 0.
    EXPECT_EQ(help_.context, 0);
    EXPECT_EQ(cache_.fixedSeconds, 4320 * 3600);
    EXPECT_EQ(cache_.netSeconds, 3600);
    EXPECT_EQ(cache_.time.wHour, 4);
    EXPECT_EQ(settings_.Registry().fixedDiskInterval, 4320u * 3600);
    EXPECT_EQ(settings_.Registry().netDriveInterval, 3600u);
}

// 5000 and 9000 stored hours open as 4320, so OK is accepted unedited and writes 4320 hours for
// both intervals.
TEST_F(OptionsTest, StoredIntervalsBeyondTheRangeAreClampedSoOkStillWorks) {
    Store(5000, 9000, 4, 0);
    OptionsDialog dialog(settings_, cache_, blocked_, nullptr);
    bool confirmed = false;
    DialogThread thread([&](HWND owner) { confirmed = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"Zorvex Pro 选项");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_OPTIONS_LOCAL_HOURS)), L"4320");
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, IDC_OPTIONS_NET_SPIN), UDM_GETPOS32, 0, 0), 4320);
    PostCommand(dlg, IDOK);
    ASSERT_TRUE(thread.Join());
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(cache_.fixedSeconds, 4320 * 3600);
    EXPECT_EQ(cache_.netSeconds, 4320 * 3600);
}

// The reset button asks first. Cancel keeps the one blocked folder, while OK unblocks everything
// at once and confirms. Cancelling the options afterwards still reports BlockedChanged, while Show
// returns false and no schedule is written.
TEST_F(OptionsTest, ResetUnblocksEverythingOnlyAfterOk) {
    Store(96, 24, 4, 0);
    blocked_.Block(L"C:\\x", UserData::BlockMusic, true);
    OptionsDialog dialog(settings_, cache_, blocked_, nullptr);
    bool confirmed = true;
    DialogThread thread([&](HWND owner) { confirmed = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"Zorvex Pro 选项");
    ASSERT_NE(dlg, nullptr);
    PostCommand(dlg, IDC_OPTIONS_RESET_BLOCKED);
    ExpectMessage(thread.ThreadId(), dlg, L"Zorvex", L"给所有屏蔽的文件夹解除屏蔽吗？", IDCANCEL);
    EXPECT_EQ(blocked_.Snapshot(UserData::BlockAllRegions).size(), 1u);
    PostCommand(dlg, IDC_OPTIONS_RESET_BLOCKED);
    ExpectMessage(thread.ThreadId(), dlg, L"Zorvex", L"给所有屏蔽的文件夹解除屏蔽吗？", IDOK);
    ExpectMessage(thread.ThreadId(), dlg, L"Zorvex", L"所有屏蔽的文件夹目前已经解除屏蔽。");
    EXPECT_TRUE(blocked_.Snapshot(UserData::BlockAllRegions).empty());
    PostCommand(dlg, IDCANCEL);
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(dialog.BlockedChanged());
    EXPECT_EQ(cache_.calls, 0);
}

// With a second window on the thread, the options dialog disables both while open. The nested list
// disables the options dialog and takes its own topic. Closing the list re-enables only the
// options dialog and gives back HelpOptions. Only when the options close are owner and extra
// enabled and the earlier context 55 restored; the waits cover re-enabling done on the dialog
// thread.
TEST_F(OptionsTest, NestedDialogLeavesTheOwnerDisabledAndEnablesOnlyWhatItDisabled) {
    Store(96, 24, 4, 0);
    OptionsDialog dialog(settings_, cache_, blocked_, &help_);
    help_.context = 55;
    DialogThread thread([&](HWND owner) { dialog.Show(owner); }, true);
    HWND options = WaitForDialog(thread.ThreadId(), L"Zorvex Pro 选项");
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(IsWindowEnabled(thread.Owner()));
    EXPECT_FALSE(IsWindowEnabled(thread.Extra()));

    PostCommand(options, IDC_OPTIONS_VIEW_BLOCKED);
    HWND list = WaitForDialog(thread.ThreadId(), L"屏蔽文件夹");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(help_.context, HelpBlockedFolders);
    EXPECT_FALSE(IsWindowEnabled(options));
    PostCommand(list, IDCANCEL);
    ASSERT_TRUE(WaitGone(list));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(options) && help_.context == HelpOptions; }));
    EXPECT_FALSE(IsWindowEnabled(thread.Owner()));
    EXPECT_FALSE(IsWindowEnabled(thread.Extra()));
    // Only viewing the list changes nothing.
    EXPECT_FALSE(dialog.BlockedChanged());

    PostCommand(options, IDCANCEL);
    ASSERT_TRUE(WaitGone(options));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(thread.Owner()) && IsWindowEnabled(thread.Extra()); }));
    ASSERT_TRUE(WaitFor([&] { return help_.context == 55; }));
    ASSERT_TRUE(thread.Join());
}

// The body disables the extra window before Show, so after closing the dialog must re-enable the
// owner but leave the extra window disabled.
TEST(ModalRules, AWindowDisabledBeforeTheDialogStaysDisabled) {
    AboutDialog dialog(AboutVersionLine(4, 0, 1));
    HWND extra = nullptr;
    DialogThread thread(
        [&](HWND owner) {
            // The lambda is built before thread exists, so it finds the extra window by class and
            // title instead.
            extra = FindWindowExW(nullptr, nullptr, L"ZorvexDialogTestOwner", L"extra");
            EnableWindow(extra, FALSE);
            dialog.Show(owner);
        },
        true);
    // The about dialog is found by its owner, not by caption.
    HWND about = WaitForOwnedDialog(thread.ThreadId(), thread.Owner());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(about, IDC_ABOUT_VERSION)), AboutVersionLine(4, 0, 1));
    PostCommand(about, IDOK);
    ASSERT_TRUE(WaitGone(about));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(thread.Owner()) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(thread.Extra()));
    ASSERT_TRUE(thread.Join());
}

class BlockedFoldersTest : public testing::Test {
protected:
    // One folder blocked in two regions with subfolders, another in a third region without.
    BlockedFoldersTest() {
        blocked_.Block(L"C:\\Shared", UserData::BlockMusic, true);
        blocked_.Block(L"C:\\Shared", UserData::BlockVideo, true);
        blocked_.Block(L"D:\\Only", UserData::BlockPictures, false);
    }

    // Reads the region, folder and subfolders columns of every row, each text followed by "|"; the
    // added-time column is left out.
    std::vector<std::wstring> Rows(HWND list) {
        std::vector<std::wstring> rows;
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            std::wstring row;
            for (int sub = 0; sub < 3; ++sub) {
                wchar_t text[300] = {};
                LVITEMW item{};
                item.iSubItem = sub;
                item.pszText = text;
                item.cchTextMax = 300;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                row += std::wstring(text) + L"|";
            }
            rows.push_back(row);
        }
        return rows;
    }

    UserData::BlockedFolders blocked_;
};

TEST_F(BlockedFoldersTest, UnblockingARowOfTheAllRegionsViewLeavesTheOtherRegions) {
    BlockedFoldersDialog dialog(blocked_, nullptr);
    bool removed = false;
    DialogThread thread([&](HWND owner) { removed = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"屏蔽文件夹");
    ASSERT_NE(dlg, nullptr);
    HWND list = GetDlgItem(dlg, IDC_BLOCKED_LIST);
    // Blocked subfolders show as "*", none as an empty cell.
    EXPECT_EQ(Rows(list),
              (std::vector<std::wstring>{L"音乐|C:\\Shared|*|", L"视频|C:\\Shared|*|", L"图片|D:\\Only||"}));
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, IDC_BLOCKED_REGION), CB_GETCOUNT, 0, 0), 10);

    // Nothing selected: nothing changes.
    PostCommand(dlg, IDC_BLOCKED_UNBLOCK);
    // The count is 3 even before the command is handled, so the store is checked as well to show
    // nothing was removed.
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    EXPECT_EQ(blocked_.Snapshot(UserData::BlockAllRegions).size(), 3u);

    // Row 1 is the video entry of C:\Shared; removing it must keep the music entry of the same
    // folder.
    ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    PostCommand(dlg, IDC_BLOCKED_UNBLOCK);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
    EXPECT_EQ(Rows(list), (std::vector<std::wstring>{L"音乐|C:\\Shared|*|", L"图片|D:\\Only||"}));
    EXPECT_EQ(blocked_.Snapshot(UserData::BlockMusic).size(), 1u);
    EXPECT_TRUE(blocked_.Snapshot(UserData::BlockVideo).empty());

    // The pictures region alone, then select all and unblock.
    HWND combo = GetDlgItem(dlg, IDC_BLOCKED_REGION);
    // Index 6 of the region choices is the pictures region; CB_SETCURSEL sends no CBN_SELCHANGE,
    // so the notification is posted by hand.
    SendMessageW(combo, CB_SETCURSEL, 6, 0);
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_BLOCKED_REGION, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 1; }));
    // The two posts are handled in order, so unblock sees every row selected.
    PostCommand(dlg, IDC_BLOCKED_SELECT_ALL);
    PostCommand(dlg, IDC_BLOCKED_UNBLOCK);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0; }));
    EXPECT_TRUE(blocked_.Snapshot(UserData::BlockPictures).empty());
    EXPECT_EQ(blocked_.Snapshot(UserData::BlockMusic).size(), 1u);

    PostCommand(dlg, IDCANCEL);
    ASSERT_TRUE(thread.Join());
    // Show reports whether anything was unblocked.
    EXPECT_TRUE(removed);
}

// An unblock with nothing selected followed by Cancel leaves all three entries and reports no
// change.
TEST_F(BlockedFoldersTest, ClosingWithoutUnblockingReportsNoChange) {
    BlockedFoldersDialog dialog(blocked_, nullptr);
    bool removed = true;
    DialogThread thread([&](HWND owner) { removed = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"屏蔽文件夹");
    ASSERT_NE(dlg, nullptr);
    PostCommand(dlg, IDC_BLOCKED_UNBLOCK);
    PostCommand(dlg, IDCANCEL);
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(removed);
    EXPECT_EQ(blocked_.Snapshot(UserData::BlockAllRegions).size(), 3u);
}

// ---- Drive chooser ----

class RecordingRefresh : public Cache::RefreshRequester {
public:
    void RequestRefresh() override { ++requests; }
    std::atomic<int> requests{0};
};

// Finds or creates the volume by key and sets its type and root under the volume's lock.
void AddVolume(Cache::DriveIndexHost& host, const std::wstring& key, LONG type, const wchar_t* root) {
    Cache::IndexedVolume& volume = host.FindOrCreateVolume(key);
    System::ScopedLock lock(volume.lock);
    volume.type = type;
    wcscpy_s(volume.rootPath, root);
}

// Exact match on the item text from the start of the list; -1 when no row has it.
int FindRow(HWND list, const std::wstring& text) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = text.c_str();
    return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// The two test volumes are listed in order and checked, the remote N and absent Q are left out,
// and the first row is selected. Unchecking T and pressing OK asks for one refresh and stores the
// flags.
TEST(DriveChooserDialog, ListsPresentLocalVolumesAndStoresTheChoice) {
    using Cache::Testing::kVolumeT;
    using Cache::Testing::kVolumeU;
    Cache::Testing::TestHost host({kVolumeT, kVolumeU});
    AddVolume(*host, L"400000000000000000000000000000000001", Cache::VolumeRemote, L"N:\\");
    AddVolume(*host, L"300000000000000000000000000000000002", Cache::VolumeNotPresent, L"Q:\\");
    RecordingRefresh refresh;
    RecordingHelp help;
    DriveChooserDialog dialog(*host, refresh, &help);
    bool confirmed = false;
    DialogThread thread([&](HWND owner) { confirmed = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"选择要搜索的驱动器");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(help.context, HelpDriveChooser);
    HWND list = GetDlgItem(dlg, IDC_DRIVES_LIST);
    const int t = FindRow(list, L"T:");
    const int u = FindRow(list, L"U:");
    ASSERT_GE(t, 0);
    ASSERT_GE(u, 0);
    EXPECT_LT(t, u);
    EXPECT_EQ(FindRow(list, L"N:"), -1);
    EXPECT_EQ(FindRow(list, L"Q:"), -1);
    EXPECT_TRUE(ListView_GetCheckState(list, t));
    EXPECT_TRUE(ListView_GetCheckState(list, u));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);

    ListView_SetCheckState(list, t, FALSE);
    PostCommand(dlg, IDOK);
    ASSERT_TRUE(thread.Join());
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(refresh.requests, 1);
    EXPECT_EQ(help.context, 0);

    // The flags as a new host reads them from the main database.
    const std::wstring data = host.DataFolder();
    // Closed first so a separate host reads the flags back from the same data folder.
    host.Close();
    Cache::DriveIndexHost reread(data);
    reread.Open(nullptr, nullptr);
    std::vector<Cache::IndexedVolume*> volumes;
    reread.SnapshotVolumes(volumes);
    int seen = 0;
    for (Cache::IndexedVolume* v : volumes) {
        const std::wstring root = v->rootPath;
        if (root == kVolumeT) {
            EXPECT_FALSE(v->IsEnabled());
            ++seen;
        } else if (root == kVolumeU) {
            EXPECT_TRUE(v->IsEnabled());
            ++seen;
        }
    }
    // Both volumes must be found, or the checks in the loop could pass without running.
    EXPECT_EQ(seen, 2);
    reread.Close();
}

// ---- Save results list ----

class RecordingWriter : public ResultListWriter {
public:
    // Called on the dialog thread, so paths and flags are guarded by the mutex the test also
    // takes; succeed is what the dialog is told.
    bool WriteResultList(const std::wstring& path, int listFlags) override {
        std::lock_guard<std::mutex> lock(mutex);
        paths.push_back(path);
        flags = listFlags;
        return succeed;
    }

    std::mutex mutex;
    std::vector<std::wstring> paths;
    int flags = -1;
    bool succeed = true;
};

TEST(SaveResultsDialog, ChecksFolderNameAndTargetBeforeWriting) {
    QOR40Lib::Testing::TempDir dir;
    // folder.txt is a directory and list.txt an empty file, so names typed later reach the two
    // different exists cases.
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"folder.txt").c_str(), nullptr));
    {
        System::File existing;
        existing.Create(dir.File(L"list.txt").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    }
    RecordingWriter writer;
    RecordingHelp help;
    // The description holds refused characters that the proposed name must show as underscores.
    SaveResultsDialog dialog(L"<a>/b", writer, &help);
    bool saved = false;
    DialogThread thread([&](HWND owner) { saved = dialog.Show(owner); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"保存结果列表");
    ASSERT_NE(dlg, nullptr);
    const DWORD tid = thread.ThreadId();
    EXPECT_EQ(help.context, HelpSaveResults);
    EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_SAVE_RESULTS_NAME)), L"搜索结果 - _a__b.txt");
    EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_SAVE_RESULTS_FOLDER)),
              System::SpecialFolders::Path(System::SpecialFolders::DesktopDirectory));
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_SAVE_RESULTS_WITH_LOCATIONS), BST_CHECKED);

    const wchar_t kBadFolder[] = L"无效文件夹路径。\r\n你必须指定一个完整的文件夹路径，例如 C:\\MyFolder";
    // A relative folder and a UNC share get the same full-path message.
    for (const wchar_t* folder : {L"MyFolder", L"\\\\server\\share"}) {
        SetDlgItemTextW(dlg, IDC_SAVE_RESULTS_FOLDER, folder);
        PostCommand(dlg, IDOK);
        ExpectMessage(tid, dlg, L"无效文件夹路径", kBadFolder);
    }
    SetDlgItemTextW(dlg, IDC_SAVE_RESULTS_FOLDER, dir.Path().c_str());
    SetDlgItemTextW(dlg, IDC_SAVE_RESULTS_NAME, L"a|b.txt");
    PostCommand(dlg, IDOK);
    ExpectMessage(tid, dlg, kInvalidNameCaption, kInvalidNameText);

    SetDlgItemTextW(dlg, IDC_SAVE_RESULTS_NAME, L"folder.txt");
    PostCommand(dlg, IDOK);
    // A name taken by a directory is refused outright; one taken by a file asks to overwrite, and
    // No keeps the dialog open with nothing written.
    ExpectMessage(tid, dlg, L"目标已存在", L"指定的文件名已经被一个存在的文件夹所使用。");

    SetDlgItemTextW(dlg, IDC_SAVE_RESULTS_NAME, L"list.txt");
    PostCommand(dlg, IDOK);
    ExpectMessage(tid, dlg, L"文件覆盖", L"一个相同名称的文件已存在，你要替换它吗？", IDNO);
    EXPECT_FALSE(thread.Finished());
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        EXPECT_TRUE(writer.paths.empty());
    }

    // A writer that fails (it has told the user) keeps the dialog open.
    writer.succeed = false;
    // Names only and selected only are chosen here; the flags the writer last receives are checked
    // at the end.
    CheckRadioButton(dlg, IDC_SAVE_RESULTS_WITH_LOCATIONS, IDC_SAVE_RESULTS_NAMES_ONLY, IDC_SAVE_RESULTS_NAMES_ONLY);
    CheckDlgButton(dlg, IDC_SAVE_RESULTS_SELECTED_ONLY, BST_CHECKED);
    PostCommand(dlg, IDOK);
    ExpectMessage(tid, dlg, L"文件覆盖", L"一个相同名称的文件已存在", IDYES);
    // The writer ran once and failed, and the dialog stays open for another try.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(writer.mutex);
        return writer.paths.size() == 1;
    }));
    EXPECT_FALSE(thread.Finished());

    writer.succeed = true;
    PostCommand(dlg, IDOK);
    ExpectMessage(tid, dlg, L"文件覆盖", L"一个相同名称的文件已存在", IDYES);
    ASSERT_TRUE(thread.Join());
    EXPECT_TRUE(saved);
    ASSERT_EQ(writer.paths.size(), 2u);
    // The target is folder, backslash and name; the flags combine both options.
    EXPECT_EQ(writer.paths[1], dir.Path() + L"\\list.txt");
    EXPECT_EQ(writer.flags, kResultListNamesOnly | kResultListSelectedOnly);
    EXPECT_EQ(help.context, 0);
}

// ---- Save search ----

HWND ChildWithText(HWND parent, const std::wstring& text) {
    // EnumChildWindows takes a plain callback, so the search state travels through LPARAM and the
    // lambda captures nothing.
    struct Find {
        const std::wstring* text;
        HWND found;
    } find{&text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<Find*>(param);
            // The first child in enumeration order whose text equals the given one ends the
            // search.
            if (WindowText(hwnd) != *f->text) return TRUE;
            f->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// The file dialog's name box is found by the proposed name, "<" already "_", polled because it is
// filled after the dialog appears; a full path typed there is returned as it is.
TEST(SaveSearchDialog, ProposesTheDescriptionAsFileNameAndReturnsTheChosenPath) {
    QOR40Lib::Testing::TempDir dir;
    RecordingHelp help;
    std::wstring chosen = L"unchanged";
    DialogThread thread([&](HWND owner) { chosen = AskSaveSearchPath(owner, L"名称开始于 a<b", &help); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"保存当前搜索到文件");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(help.context, HelpSaveSearch);
    HWND name = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (name = ChildWithText(dlg, L"保存搜索 - 名称开始于 a_b.zvs")) != nullptr; }));
    const std::wstring target = dir.File(L"mine.zvs");
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
    PostCommand(dlg, IDOK);
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(chosen, target);
    EXPECT_EQ(help.context, 0);
}

TEST(SaveSearchDialog, CancelReturnsNothing) {
    std::wstring chosen = L"unchanged";
    DialogThread thread([&](HWND owner) { chosen = AskSaveSearchPath(owner, L"x", nullptr); });
    HWND dlg = WaitForDialog(thread.ThreadId(), L"保存当前搜索到文件");
    ASSERT_NE(dlg, nullptr);
    PostCommand(dlg, IDCANCEL);
    ASSERT_TRUE(thread.Join());
    // Cancel gives an empty path, not the earlier value.
    EXPECT_EQ(chosen, L"");
}

// ---- Block-folder picker ----

TEST(BlockFolderPicker, OffersTheItemsFolderWithASubfolderCheckBox) {
    // On a test volume: the browser's tree does not list the hidden folders on the way to the
    // temporary folder.
    const std::wstring folder = std::wstring(Cache::Testing::kVolumeT) + L"要屏蔽的文件夹";
    Cache::Testing::MakeFolder(folder);
    RecordingHelp help;
    BlockFolderChoice choice;
    choice.path = L"unchanged";
    DialogThread thread([&](HWND owner) { choice = PickFolderToBlock(owner, folder, &help); });
    HWND browser = WaitForOwnedDialog(thread.ThreadId(), thread.Owner());
    ASSERT_NE(browser, nullptr);
    HWND check = nullptr;
    // The subfolder check box is added after the browser opens, so its lookup is polled.
    ASSERT_TRUE(WaitFor([&] { return (check = GetDlgItem(browser, IDC_PICKER_SUBFOLDERS)) != nullptr; }));
    EXPECT_EQ(help.context, HelpBlockedFolders);
    EXPECT_EQ(WindowText(check), L"屏蔽子文件夹(&S)");
    // Subfolders are included by default, and the OK button is relabelled.
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(WindowText(GetDlgItem(browser, IDOK)), L"屏蔽");
    // When that control exists it must be hidden.
    if (HWND newFolder = GetDlgItem(browser, 14150)) {
        EXPECT_FALSE(IsWindowVisible(newFolder));
    }
    // The check box must sit left of OK and overlap it vertically, on the same row.
    RECT checkRect, okRect;
    GetWindowRect(check, &checkRect);
    GetWindowRect(GetDlgItem(browser, IDOK), &okRect);
    EXPECT_TRUE(IsWindowVisible(check));
    EXPECT_LE(checkRect.right, okRect.left);
    EXPECT_LT(checkRect.top, okRect.bottom);
    EXPECT_GT(checkRect.bottom, okRect.top);

    // The browser shows the selected folder's name in its edit box once the selection is made.
    ASSERT_TRUE(WaitFor([&] { return ChildWithText(browser, L"要屏蔽的文件夹") != nullptr; })) << ChildTexts(browser);
    // Posted, so the click is handled on the dialog thread; its effect is then polled.
    PostMessageW(check, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));
    PostCommand(browser, IDOK);
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(choice.path, folder);
    EXPECT_FALSE(choice.includeSubfolders);
    EXPECT_EQ(help.context, 0);
}

// ---- Welcome page ----

TEST(WelcomePage, WithoutABrowserEngineTheFailureIsLoggedAndStartUpGoesOn) {
    // The error log's size in bytes (low 32 bits), or 0 while it does not exist.
    const auto logSize = [] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        return GetFileAttributesExW(System::ErrorLog::Path().c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    };
    const DWORD before = logSize();
    RecordingHelp help;
    help.context = 0;
    bool shown = true;
    // With a null second argument the page fails: it returns false, the log grows and the help
    // context is never changed.
    DialogThread thread([&](HWND owner) { shown = ShowWelcomePage(owner, nullptr, &help); });
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(shown);
    EXPECT_GT(logSize(), before);
    EXPECT_EQ(help.context, 0);
    EXPECT_EQ(WelcomePageAddress().rfind(L"res://", 0), 0u);
    EXPECT_NE(WelcomePageAddress().find(L"ui_test.exe/welcome.htm"), std::wstring::npos);
}


// ---- Screenshots (run by hand) ----

// Opens every dialog with sample content and saves a picture of each into the folder named by
// ZV_SHOT_DIR:
//   scripts/wine-run build build/ui/ui_test.exe --gtest_also_run_disabled_tests
//     --gtest_filter='DialogScreenshots.*'   (with DISPLAY, LANG=zh_CN.UTF-8 and ZV_SHOT_DIR set)
TEST(DialogScreenshots, DISABLED_EveryDialog) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"ZV_SHOT_DIR", folder, MAX_PATH), 0u) << "set ZV_SHOT_DIR";
    // Runs a body on its own DialogThread, finds the dialog with find, saves it as name.bmp in the
    // folder, then cancels it and joins.
    const auto shoot = [&](const std::function<void(HWND)>& body, const std::function<HWND(DialogThread&)>& find,
                           const wchar_t* name) {
        DialogThread thread(body);
        HWND dlg = find(thread);
        ASSERT_NE(dlg, nullptr) << name;
        SaveScreenshot(dlg, std::wstring(folder) + L"\\" + name + L".bmp");
        PostCommand(dlg, IDCANCEL);
        ASSERT_TRUE(thread.Join());
    };
    // Returns a finder that waits for a dialog with the captured caption.
    const auto byCaption = [](const wchar_t* caption) {
        return [caption](DialogThread& t) { return WaitForDialog(t.ThreadId(), caption); };
    };
    const auto byOwner = [](DialogThread& t) { return WaitForOwnedDialog(t.ThreadId(), t.Owner()); };

    QOR40Lib::Testing::TempDir data;
    UserData::Settings settings(data.Path(), L"Software\\ZorvexDialogShots");
    RecordingSchedule schedule;
    // The options dialog reads its schedule from these settings; their key is deleted once that
    // picture is taken.
    settings.SetRefresh(schedule, 96 * 3600, 24 * 3600, SYSTEMTIME{2026, 12, 0, 13, 4, 0, 0, 0});
    UserData::BlockedFolders blocked;
    blocked.Block(L"C:\\Windows\\Temp", UserData::BlockMusic, true);
    blocked.Block(L"C:\\Users\\王小明\\下载\\旧文件", UserData::BlockDownloads, false);
    blocked.Block(L"D:\\Backup", UserData::BlockCustomSearch, true);
    shoot([&](HWND o) { OptionsDialog(settings, schedule, blocked, nullptr).Show(o); }, byCaption(L"Zorvex Pro 选项"),
          L"options");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ZorvexDialogShots");
    shoot([&](HWND o) { BlockedFoldersDialog(blocked, nullptr).Show(o); }, byCaption(L"屏蔽文件夹"), L"blocked-folders");
    {
        Cache::Testing::TestHost host({Cache::Testing::kVolumeT, Cache::Testing::kVolumeU});
        RecordingRefresh refresh;
        shoot([&](HWND o) { DriveChooserDialog(*host, refresh, nullptr).Show(o); }, byCaption(L"选择要搜索的驱动器"),
              L"drive-chooser");
    }
    shoot([&](HWND o) { RenameDialog(L"年度报告 2026.docx").Show(o); }, byCaption(L"重命名(R)"), L"rename");
    {
        // The refusal box is shot on its own: an invalid name is submitted and the box owned by
        // the rename dialog saved before it is answered.
        DialogThread thread([&](HWND o) { RenameDialog(L"报告.txt").Show(o); });
        HWND dlg = WaitForDialog(thread.ThreadId(), L"重命名(R)");
        ASSERT_NE(dlg, nullptr);
        SetDlgItemTextW(dlg, IDC_RENAME_NAME, L"报告<1>.txt");
        PostCommand(dlg, IDOK);
        HWND box = WaitForOwnedDialog(thread.ThreadId(), dlg);
        ASSERT_NE(box, nullptr);
        SaveScreenshot(box, std::wstring(folder) + L"\\rename-invalid-name.bmp");
        PostCommand(box, IDOK);
        ASSERT_TRUE(WaitGone(box));
        PostCommand(dlg, IDCANCEL);
        ASSERT_TRUE(thread.Join());
    }
    shoot([&](HWND o) { NewFolderDialog(L"C:\\Users\\王小明\\文档").Show(o); }, byCaption(L"新建文件夹"), L"new-folder");
    RecordingWriter writer;
    shoot([&](HWND o) { SaveResultsDialog(L"名称开始于 report", writer, nullptr).Show(o); }, byCaption(L"保存结果列表"),
          L"save-results");
    shoot([&](HWND o) { AskSaveSearchPath(o, L"名称开始于 report", nullptr); }, byCaption(L"保存当前搜索到文件"),
          L"save-search");
    shoot([&](HWND o) { AboutDialog(AboutVersionLine(4, 0, 1)).Show(o); }, byOwner, L"about");

    const std::wstring pickFolder = std::wstring(Cache::Testing::kVolumeT) + L"要屏蔽的文件夹";
    Cache::Testing::MakeFolder(pickFolder);
    // The finder returns only after the browser shows the folder's name, so the picture shows the
    // selection.
    shoot([&](HWND o) { PickFolderToBlock(o, pickFolder, nullptr); },
          [](DialogThread& t) {
              HWND browser = WaitForOwnedDialog(t.ThreadId(), t.Owner());
              WaitFor([&] { return browser && ChildWithText(browser, L"要屏蔽的文件夹") != nullptr; });
              return browser;
          },
          L"block-folder-picker");
}

}  // namespace
}  // namespace QOR40Lib::Ui::Dialogs
