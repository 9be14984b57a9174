// The item actions that meet the shell: the context menus' rules, the drag data and drop
// source, the Explorer menu of an item and the properties sheets.
#include "ItemActions.h"
#include "ItemDataObject.h"
#include "ItemMenus.h"
#include "ShellContextMenu.h"

#include "CacheTestSupport.h"
#include "MainResources.h"
#include "UiTestSupport.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace QOR40Lib::Ui::Actions {
namespace {

using Cache::Testing::EmptyFolder;
using Cache::Testing::MakeFile;
using Cache::Testing::MakeFolder;

// OLE for the test's thread, as the program has it on its main thread.
class OleScope {
public:
    // A second OleInitialize on the same thread returns S_FALSE, which also counts as success and
    // is balanced by its own OleUninitialize.
    OleScope() : result_(OleInitialize(nullptr)) {}
    ~OleScope() {
        if (SUCCEEDED(result_)) OleUninitialize();
    }
    bool Ready() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

// One of the program's menu resources, with its single popup.
class MenuResource {
public:
    // Loads the menu from the running executable, so the test binary must carry the program's menu
    // resources; menu_ is null when the id is missing.
    explicit MenuResource(UINT id) : menu_(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id))) {}
    ~MenuResource() {
        if (menu_) DestroyMenu(menu_);
    }
    // Null when the load failed, which the tests assert against before using it.
    HMENU Popup() const { return menu_ ? GetSubMenu(menu_, 0) : nullptr; }

private:
    HMENU menu_;
};

// GetMenuState returns (UINT)-1 when no item has the id.
bool Has(HMENU popup, UINT id) { return GetMenuState(popup, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }

// Longer labels are cut to 63 characters, and an absent id gives an empty string.
std::wstring TextOf(HMENU popup, UINT id) {
    wchar_t text[64] = {};
    GetMenuStringW(popup, id, text, 64, MF_BYCOMMAND);
    return text;
}

// The menu from top to bottom: 0 for a separator, the id (or -1 for a submenu) otherwise.
std::vector<int> Layout(HMENU popup) {
    std::vector<int> layout;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
        GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &item);
        // The Explorer submenu has no command id of its own, so it is listed as -1 rather than by
        // its id.
        layout.push_back((item.fType & MFT_SEPARATOR) ? 0 : item.hSubMenu ? -1 : static_cast<int>(item.wID));
    }
    return layout;
}

// Checks the same three rules RemoveMenuItems enforces: no leading separator, no trailing
// separator, and no two separators in a row.
void ExpectTidySeparators(HMENU popup) {
    const std::vector<int> layout = Layout(popup);
    ASSERT_FALSE(layout.empty());
    EXPECT_NE(layout.front(), 0);
    EXPECT_NE(layout.back(), 0);
    // The streamed index points to the second separator of a doubled pair.
    for (size_t i = 1; i < layout.size(); ++i) EXPECT_FALSE(layout[i] == 0 && layout[i - 1] == 0) << i;
}

// what labels failures; shown ids must survive the removals and removed ids must be gone, while
// ids in neither list go unchecked.
struct MenuCase {
    const char* what;
    ItemMenuFacts facts;
    std::vector<UINT> shown;
    std::vector<UINT> removed;
};

class ItemMenuRules : public testing::TestWithParam<MenuCase> {};

// Each case loads a fresh copy of the resource, so one case's removals never affect another's.
TEST_P(ItemMenuRules, RemovesWhatDoesNotApply) {
    const MenuCase& c = GetParam();
    MenuResource menu(IDR_ITEMMENU);
    ASSERT_NE(menu.Popup(), nullptr);
    RemoveMenuItems(menu.Popup(), ItemMenuRemovals(c.facts));
    for (const UINT id : c.shown) EXPECT_TRUE(Has(menu.Popup(), id)) << c.what << ": " << id;
    for (const UINT id : c.removed) EXPECT_FALSE(Has(menu.Popup(), id)) << c.what << ": " << id;
    ExpectTidySeparators(menu.Popup());
    // The removals never take position 0, which must still hold the Explorer submenu.
    EXPECT_NE(GetSubMenu(menu.Popup(), 0), nullptr) << "the Explorer submenu stays first";
}

// Pinned stays false: the pin flag only changes the item's text, never the removals.
constexpr ItemMenuFacts Facts(ActionList list, bool isFolder, bool folderBrowse = false, bool showAll = false) {
    ItemMenuFacts facts;
    facts.list = list;
    facts.isFolder = isFolder;
    facts.resultsFolderBrowse = folderBrowse;
    facts.resultsShowAll = showAll;
    return facts;
}

// Example: a favourite folder during a folder browse has no list removals, loses block-folder
// because of the folder browse, and loses browse both for being a folder and for the browse, so
// the id appears twice and the second delete fails harmlessly.
INSTANTIATE_TEST_SUITE_P(
    ItemActions, ItemMenuRules,
    testing::Values(
        MenuCase{"a file in the results",
                 Facts(ActionList::Results, false),
                 {IDM_ITEMOPEN, IDM_ITEMBROWSE, IDM_ITEMREVEAL, IDM_COMMANDWINDOW, IDM_COPYPATHS, IDM_DELETEITEMS,
                  IDM_RENAMEITEM, IDM_BLOCKFOLDER, IDM_NEWFOLDER, IDM_ITEMPROPERTIES},
                 {IDM_REMOVEENTRIES, IDM_CLEARLIST, IDM_SHOWDRIVES, IDM_PINENTRIES}},
        MenuCase{"a folder in the results is not browsed to its parent",
                 Facts(ActionList::Results, true),
                 {IDM_ITEMOPEN, IDM_BLOCKFOLDER},
                 {IDM_ITEMBROWSE, IDM_PINENTRIES}},
        MenuCase{"a file of a folder browse",
                 Facts(ActionList::Results, false, true),
                 {IDM_ITEMOPEN, IDM_NEWFOLDER},
                 {IDM_ITEMBROWSE, IDM_BLOCKFOLDER}},
        MenuCase{"show-all blocks nothing",
                 Facts(ActionList::Results, false, false, true),
                 {IDM_ITEMBROWSE},
                 {IDM_BLOCKFOLDER}},
        MenuCase{"a search-monitor entry",
                 Facts(ActionList::Monitor, false),
                 {IDM_REMOVEENTRIES, IDM_CLEARLIST, IDM_BLOCKFOLDER, IDM_ITEMBROWSE},
                 {IDM_SHOWDRIVES, IDM_PINENTRIES}},
        MenuCase{"a favourite",
                 Facts(ActionList::Favourites, false),
                 {IDM_REMOVEENTRIES, IDM_CLEARLIST, IDM_SHOWDRIVES, IDM_PINENTRIES, IDM_BLOCKFOLDER},
                 {}},
        MenuCase{"a favourite folder while the results browse a folder",
                 Facts(ActionList::Favourites, true, true),
                 {IDM_PINENTRIES, IDM_SHOWDRIVES},
                 {IDM_ITEMBROWSE, IDM_BLOCKFOLDER}}));

TEST(ItemMenus, APinnedFavouriteOffersUnpinning) {
    // Both the one-item and the several-items menus carry the pin item.
    for (const UINT resource : {IDR_ITEMMENU, IDR_SELECTIONMENU}) {
        for (const bool pinned : {false, true}) {
            // Reloaded for each value, so the text is always set starting from the resource's own
            // label.
            MenuResource menu(resource);
            ASSERT_NE(menu.Popup(), nullptr);
            SetPinText(menu.Popup(), pinned);
            EXPECT_EQ(TextOf(menu.Popup(), IDM_PINENTRIES), pinned ? kUnpinText : kPinText) << resource;
        }
    }
    // Pins the constant's literal value, so an edit to kUnpinText also shows up here.
    EXPECT_STREQ(kUnpinText, L"取消总在最前面");
}

TEST(ItemMenus, SeveralSelectedOfferOnlyTheListsOwnEntryCommands) {
    struct Case {
        ActionList list;
        bool removeEntries;
        bool pin;
    };
    // Results rows lose both entry commands, monitor entries lose only pinning, and favourites
    // keep both.
    for (const Case& c : {Case{ActionList::Results, false, false}, Case{ActionList::Monitor, true, false},
                          Case{ActionList::Favourites, true, true}}) {
        MenuResource menu(IDR_SELECTIONMENU);
        ASSERT_NE(menu.Popup(), nullptr);
        RemoveMenuItems(menu.Popup(), SelectionMenuRemovals(Facts(c.list, false)));
        EXPECT_EQ(Has(menu.Popup(), IDM_REMOVEENTRIES), c.removeEntries);
        EXPECT_EQ(Has(menu.Popup(), IDM_PINENTRIES), c.pin);
        EXPECT_TRUE(Has(menu.Popup(), IDM_COPYPATHS));
        EXPECT_TRUE(Has(menu.Popup(), IDM_DELETEITEMS));
        EXPECT_TRUE(Has(menu.Popup(), IDM_ITEMPROPERTIES));
        ExpectTidySeparators(menu.Popup());
    }
}

// The empty-area menus are shown as they are with nothing removed, so their exact layout,
// separators (0) included, is the contract.
TEST(ItemMenus, EmptyAreaMenus) {
    MenuResource favourites(IDR_FAVOURITESAREAMENU);
    EXPECT_EQ(Layout(favourites.Popup()), (std::vector<int>{IDM_CLEARLIST, IDM_SHOWDRIVES}));
    MenuResource monitor(IDR_MONITORAREAMENU);
    EXPECT_EQ(Layout(monitor.Popup()), (std::vector<int>{IDM_CLEARLIST}));
    MenuResource folder(IDR_FOLDERMENU);
    EXPECT_EQ(Layout(folder.Popup()), (std::vector<int>{IDM_ITEMREVEAL, IDM_COMMANDWINDOW, IDM_COPYPATHS, 0,
                                                         IDM_NEWFOLDER, 0, IDM_ITEMPROPERTIES}));
}

TEST(ItemMenus, BlockedFolderRegionByListAndMode) {
    struct Case {
        ActionList list;
        ViewMode mode;
        UserData::BlockRegion region;
    };
    // The first two cases pair each side list with an unrelated mode, to show the mode is ignored
    // there.
    for (const Case& c : {Case{ActionList::Monitor, ModeMusic, UserData::BlockMonitorList},
                          Case{ActionList::Favourites, ModeSearch, UserData::BlockFavourites},
                          Case{ActionList::Results, ModeMusic, UserData::BlockMusic},
                          Case{ActionList::Results, ModeVideo, UserData::BlockVideo},
                          Case{ActionList::Results, ModePictures, UserData::BlockPictures},
                          Case{ActionList::Results, ModePrograms, UserData::BlockPrograms},
                          Case{ActionList::Results, ModeDocuments, UserData::BlockDocuments},
                          Case{ActionList::Results, ModeDownloads, UserData::BlockDownloads},
                          Case{ActionList::Results, ModeSearch, UserData::BlockCustomSearch},
                          Case{ActionList::Results, ModeShowAll, UserData::BlockAllRegions}}) {
        EXPECT_EQ(BlockRegionFor(c.list, c.mode), c.region) << static_cast<int>(c.list) << " " << c.mode;
    }
}

// A non-ASCII name with a space and an extensionless name exercise the UTF-16 encoding; the items
// are parsed from their paths, so nothing needs to exist on T:.
const std::vector<std::wstring> kDragged = {L"T:\\drag\\one.txt", L"T:\\drag\\两个 文件.doc", L"T:\\drag\\sub"};

// lindex -1 asks for all of the data, and a null ptd asks for no device target.
FORMATETC Request(CLIPFORMAT format, DWORD aspect = DVASPECT_CONTENT, DWORD tymed = TYMED_HGLOBAL) {
    return FORMATETC{format, nullptr, aspect, -1, tymed};
}

TEST(ItemDragData, HDropListsEveryPathAfterTheHeader) {
    OleScope ole;
    ASSERT_TRUE(ole.Ready());
    UniqueCom<IDataObject> data = CreateItemDataObject(kDragged);
    FORMATETC format = Request(CF_HDROP);
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    // The DROPFILES header sits at offset 0, and the paths follow at the offset it names.
    const auto* header = static_cast<const DROPFILES*>(GlobalLock(medium.hGlobal));
    EXPECT_EQ(header->pFiles, 20u);
    EXPECT_TRUE(header->fWide);
    GlobalUnlock(medium.hGlobal);
    const auto drop = static_cast<HDROP>(medium.hGlobal);
    // An index of 0xFFFFFFFF makes DragQueryFileW return the number of files instead of copying a
    // name.
    ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), kDragged.size());
    for (UINT i = 0; i < kDragged.size(); ++i) {
        wchar_t path[MAX_PATH];
        DragQueryFileW(drop, i, path, MAX_PATH);
        EXPECT_EQ(std::wstring(path), kDragged[i]);
    }
    // Each request gets its own copy, which the receiver frees.
    STGMEDIUM again{};
    ASSERT_EQ(data->GetData(&format, &again), S_OK);
    // Distinct handles show that each request gets its own copy; both are released, because the
    // receiver owns each one.
    EXPECT_NE(again.hGlobal, medium.hGlobal);
    ReleaseStgMedium(&again);
    ReleaseStgMedium(&medium);
}

TEST(ItemDragData, IdListArrayHasTheDesktopThenEachItem) {
    OleScope ole;
    ASSERT_TRUE(ole.Ready());
    UniqueCom<IDataObject> data = CreateItemDataObject(kDragged);
    FORMATETC format = Request(IdListArrayFormat());
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(medium.hGlobal));
    const auto* cida = reinterpret_cast<const CIDA*>(bytes);
    ASSERT_EQ(cida->cidl, kDragged.size());
    // aoffset[0] holds the parent, so the items sit at aoffset[1] through aoffset[cidl].
    const auto* parent = reinterpret_cast<const ITEMIDLIST*>(bytes + cida->aoffset[0]);
    EXPECT_EQ(parent->mkid.cb, 0) << "the parent is the desktop";
    for (UINT i = 0; i < cida->cidl; ++i) {
        const auto* item = reinterpret_cast<const ITEMIDLIST*>(bytes + cida->aoffset[i + 1]);
        wchar_t path[MAX_PATH] = {};
        // The parent is the desktop, so each item's list is already absolute and resolves straight
        // back to its path.
        ASSERT_TRUE(SHGetPathFromIDListW(item, path)) << i;
        EXPECT_EQ(std::wstring(path), kDragged[i]);
    }
    // The last item's identifier must start inside the block.
    EXPECT_GE(GlobalSize(medium.hGlobal), cida->aoffset[cida->cidl]);
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
}

TEST(ItemDragData, OffersOnlyItsTwoFormatsInGlobalMemoryForReading) {
    OleScope ole;
    ASSERT_TRUE(ole.Ready());
    UniqueCom<IDataObject> data = CreateItemDataObject(kDragged);
    FORMATETC hdrop = Request(CF_HDROP);
    FORMATETC idList = Request(IdListArrayFormat());
    FORMATETC text = Request(CF_UNICODETEXT);
    // A CF_HDROP request fails when its aspect or medium does not match, so only the exact pair of
    // content and global memory is accepted.
    FORMATETC icon = Request(CF_HDROP, DVASPECT_ICON);
    FORMATETC stream = Request(CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM);
    EXPECT_EQ(data->QueryGetData(&hdrop), S_OK);
    EXPECT_EQ(data->QueryGetData(&idList), S_OK);
    EXPECT_EQ(data->QueryGetData(&text), DV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(&icon), DV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(&stream), DV_E_FORMATETC);
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
    // medium is still empty here; SetData refuses before looking at it.
    EXPECT_EQ(data->SetData(&hdrop, &medium, FALSE), E_NOTIMPL);
    DWORD connection = 0;
    EXPECT_EQ(data->DAdvise(&hdrop, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);

    IEnumFORMATETC* raw = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &raw), E_NOTIMPL);
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &raw), S_OK);
    UniqueCom<IEnumFORMATETC> formats(raw);
    FORMATETC listed[3] = {};
    ULONG fetched = 0;
    // Asking for three entries when only two exist returns S_FALSE, as IEnumFORMATETC requires for
    // a short fetch.
    EXPECT_EQ(formats->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(listed[0].cfFormat, CF_HDROP);
    EXPECT_EQ(listed[1].cfFormat, IdListArrayFormat());
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(listed[i].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
        EXPECT_EQ(listed[i].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    }
}

TEST(ItemDragData, TheDropSourceEndsTheDragByItsButton) {
    struct Case {
        bool rightButton;
        BOOL escape;
        DWORD keys;
        HRESULT expected;
    };
    // Left drag: continues while left is held, drops on release, and cancels on Esc or when the
    // right button is pressed too; a right drag mirrors this with the buttons swapped.
    for (const Case& c : {Case{false, FALSE, MK_LBUTTON, S_OK}, Case{false, FALSE, 0, DRAGDROP_S_DROP},
                          Case{false, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
                          Case{false, FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
                          Case{true, FALSE, MK_RBUTTON, S_OK}, Case{true, FALSE, MK_LBUTTON, DRAGDROP_S_CANCEL},
                          Case{true, FALSE, 0, DRAGDROP_S_DROP}}) {
        UniqueCom<IDropSource> source = CreateItemDropSource(c.rightButton);
        EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.rightButton << " " << c.keys;
        // Only the copy effect is probed; it must leave the cursors to OLE.
        EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    }
}

// A shell menu object that records what the program asks of it. Its commands take the ids
// from idCmdFirst on, as the shell's do on Windows ("Open" first).
class RecordingContextMenu final : public IContextMenu3 {
public:
    // When third is false, the object refuses IContextMenu3, so the program's fallback to
    // IContextMenu2 can be tested.
    explicit RecordingContextMenu(bool third) : third_(third) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IContextMenu || iid == IID_IContextMenu2 ||
            (third_ && iid == IID_IContextMenu3)) {
            *object = static_cast<IContextMenu3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the stack and Release never deletes it; the count is just a number, and
    // the holder's final Release is harmless.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    // Inserts two commands at first and first + 1, and returns 2 as the success code: one more
    // than the highest offset used, as the shell's menus report it.
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT position, UINT first, UINT last, UINT flags) override {
        queriedFlags = flags;
        lastId = last;
        InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, first, L"&Open");
        InsertMenuW(menu, position + 1, MF_BYPOSITION | MF_STRING, first + 1, L"&Copy");
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
    }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        const auto* extended = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
        // The program's call sets CMIC_MASK_UNICODE (checked below), so the info is read as the
        // extended form to get its wide verb and invoke point; a string verb records -1.
        invokedVerb = IS_INTRESOURCE(extended->lpVerbW) ? static_cast<int>(reinterpret_cast<UINT_PTR>(extended->lpVerbW)) : -1;
        invokedMask = info->fMask;
        invokedAt = extended->ptInvoke;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg(UINT message, WPARAM, LPARAM) override {
        handled.push_back(message);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg2(UINT message, WPARAM, LPARAM, LRESULT* result) override {
        handled.push_back(message);
        // The marker value lets the test confirm that the result from HandleMenuMsg2 reaches the
        // caller.
        if (result) *result = 0x1234;
        return S_OK;
    }

    // Public, so the tests can read what the program asked for.
    UINT queriedFlags = 0;
    UINT lastId = 0;
    int invokedVerb = -1;
    DWORD invokedMask = 0;
    POINT invokedAt{};
    std::vector<UINT> handled;

private:
    bool third_;
    ULONG references_ = 1;
};

TEST(ShellContextMenu, TheFirstCommandIsInvokedWithOffsetZero) {
    RecordingContextMenu shell(true);
    // ShellContextMenu's holder releases this reference when it goes away; the test's own count
    // starts at 1.
    shell.AddRef();  // the holder's reference
    ShellContextMenu menu{UniqueCom<IContextMenu>(&shell)};
    HMENU popup = CreatePopupMenu();
    ASSERT_NE(popup, nullptr);
    menu.Fill(popup, 0, true);
    // Fill's true argument must request the extended verbs.
    EXPECT_EQ(shell.queriedFlags & CMF_EXTENDEDVERBS, static_cast<UINT>(CMF_EXTENDEDVERBS));
    EXPECT_EQ(shell.lastId, kLastShellCommand);
    const UINT first = GetMenuItemID(popup, 0);
    EXPECT_EQ(first, kFirstShellCommand);

    // Invoke converts the menu id into offset 0 from the first shell id, and the two set modifiers
    // come through as the shift and control flags, alongside the invoke point.
    EXPECT_EQ(menu.Invoke(nullptr, first, POINT{12, 34}, Modifiers{true, true, false}), S_OK);
    EXPECT_EQ(shell.invokedVerb, 0);
    EXPECT_EQ(shell.invokedAt.x, 12);
    EXPECT_EQ(shell.invokedAt.y, 34);
    const DWORD expectedMask = CMIC_MASK_UNICODE | CMIC_MASK_PTINVOKE | CMIC_MASK_SHIFT_DOWN | CMIC_MASK_CONTROL_DOWN;
    EXPECT_EQ(shell.invokedMask & expectedMask, expectedMask);
    EXPECT_EQ(menu.Invoke(nullptr, GetMenuItemID(popup, 1), POINT{}, Modifiers{}), S_OK);
    EXPECT_EQ(shell.invokedVerb, 1);
    // Reset so the next check can tell whether the shell was called at all.
    shell.invokedVerb = -1;
    // An id outside the shell range is refused without reaching the shell object.
    EXPECT_EQ(menu.Invoke(nullptr, IDM_COPYPATHS, POINT{}, Modifiers{}), E_INVALIDARG) << "the program's own ids";
    EXPECT_EQ(shell.invokedVerb, -1);
    DestroyMenu(popup);
}

TEST(ShellContextMenu, MenuMessagesGoToTheShellFirst) {
    struct Case {
        bool third;
        UINT message;
        UINT itemId;  // for WM_MEASUREITEM
        bool forwarded;
    };
    // With IContextMenu3, the init-popup and menu-char messages and the measuring of a shell id
    // are all forwarded, while the measuring of a program id and WM_COMMAND are not. Without it,
    // WM_MENUCHAR stays with the program, because only HandleMenuMsg2 can return its result.
    for (const Case& c : {Case{true, WM_INITMENUPOPUP, 0, true}, Case{true, WM_MENUCHAR, 0, true},
                          Case{true, WM_MEASUREITEM, kFirstShellCommand + 1, true},
                          Case{true, WM_MEASUREITEM, IDM_ITEMOPEN, false}, Case{true, WM_COMMAND, 0, false},
                          Case{false, WM_INITMENUPOPUP, 0, true}, Case{false, WM_MENUCHAR, 0, false},
                          Case{false, WM_MEASUREITEM, kFirstShellCommand, true}}) {
        RecordingContextMenu shell(c.third);
        shell.AddRef();
        ShellContextMenu menu{UniqueCom<IContextMenu>(&shell)};
        MEASUREITEMSTRUCT measure{};
        measure.CtlType = ODT_MENU;
        measure.itemID = c.itemId;
        // Only WM_MEASUREITEM gets a pointer, to the structure whose itemID decides whether the
        // message is forwarded.
        const LPARAM lParam = c.message == WM_MEASUREITEM ? reinterpret_cast<LPARAM>(&measure) : 0;
        LRESULT result = -1;
        EXPECT_EQ(menu.HandleMenuMessage(c.message, 0, lParam, result), c.forwarded) << c.third << " " << c.message;
        EXPECT_EQ(shell.handled.size(), c.forwarded ? 1u : 0u) << c.third << " " << c.message;
        // Only the HandleMenuMsg2 path writes a result, so the marker is checked only with the
        // third interface.
        if (c.forwarded && c.third) {
            EXPECT_EQ(result, 0x1234);
        }
    }
}

class ShellMenuOnTestDrive : public testing::Test {
protected:
    // The folder is created and then emptied, so each test starts from an empty folder even after
    // an earlier run stopped part way.
    void SetUp() override {
        MakeFolder(kRoot);
        EmptyFolder(kRoot);
    }
    void TearDown() override { EmptyFolder(kRoot); }

    static constexpr const wchar_t* kRoot = L"T:\\shellmenu";
};

// The real shell's menu of a file: its commands take ids of the program's range only, and a
// command chosen by its text is carried out by the shell ("Copy" puts the file on the
// clipboard).
TEST_F(ShellMenuOnTestDrive, TheShellsCommandsRunWhenChosen) {
    OleScope ole;
    ASSERT_TRUE(ole.Ready());
    const std::wstring file = std::wstring(kRoot) + L"\\copy me.txt";
    MakeFile(file, 5);
    // This constructor builds the real shell's menu for a file that exists on disk.
    ShellContextMenu menu(file);
    HMENU popup = CreatePopupMenu();
    ASSERT_NE(popup, nullptr);
    menu.Fill(popup, 0, false);
    UINT copy = 0;
    int commands = 0;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        const UINT id = GetMenuItemID(popup, i);
        // Separators report id 0 and submenus report -1; neither is a command.
        if (id == 0 || id == static_cast<UINT>(-1)) continue;
        ++commands;
        EXPECT_TRUE(IsShellCommand(id)) << id;
        wchar_t text[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        // Either of the two labels is accepted for the Copy command.
        if (wcscmp(text, L"&Copy") == 0 || wcscmp(text, L"复制(&C)") == 0) copy = id;
    }
    EXPECT_GT(commands, 0);
    ASSERT_NE(copy, 0u) << "no Copy command";
    // Clearing the clipboard first means the file found afterwards can only have come from the
    // invoked command.
    OleSetClipboard(nullptr);
    EXPECT_EQ(menu.Invoke(nullptr, copy, POINT{}, Modifiers{}), S_OK);
    IDataObject* raw = nullptr;
    ASSERT_EQ(OleGetClipboard(&raw), S_OK);
    UniqueCom<IDataObject> clip(raw);
    FORMATETC format = Request(CF_HDROP);
    STGMEDIUM medium{};
    ASSERT_EQ(clip->GetData(&format, &medium), S_OK);
    wchar_t path[MAX_PATH] = {};
    // The clipboard's CF_HDROP must name the file that was copied.
    DragQueryFileW(static_cast<HDROP>(medium.hGlobal), 0, path, MAX_PATH);
    EXPECT_EQ(std::wstring(path), file);
    ReleaseStgMedium(&medium);
    DestroyMenu(popup);
}

TEST_F(ShellMenuOnTestDrive, AMissingItemHasNoMenu) {
    OleScope ole;
    ASSERT_TRUE(ole.Ready());
    // For an item that does not exist, the constructor throws rather than producing an empty menu.
    EXPECT_THROW(ShellContextMenu(std::wstring(kRoot) + L"\\gone.txt"), System::RootExceptionPtr);
}

}  // namespace
}  // namespace QOR40Lib::Ui::Actions
