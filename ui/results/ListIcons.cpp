/*
 * Picks small-icon indices from the system image list for list rows, answering at once with a
 * placeholder while the real icon is requested through requests_. Load must run first: it takes
 * the image list and the placeholder indices and empties both caches. Folders and EXE, LNK and ICO
 * files get an icon per item, kept in the caller's slot. Other files share one icon per uppercase
 * extension in extensions_, and pendingExtensions_ keeps one request per extension in flight.
 */
#include "ListIcons.h"

#include "Exception.h"
#include "UpperCase.h"

#include <shellapi.h>

namespace QOR40Lib::Ui {

namespace {

int PlaceholderIndex(const wchar_t* name, DWORD attributes) {
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(name, attributes, &info, sizeof(info),
                        SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES)) {
        // On failure, index 0 of the image list stands in.
        return 0;
    }
    return info.iIcon;
}

bool ExtensionIs(std::wstring_view upper, const wchar_t* wanted) { return upper == wanted; }

}  // namespace

// Returns the text after the last dot, uppercased: "a.tar.gz" gives "GZ"; no dot or a trailing dot
// gives empty.
std::wstring UpperExtension(std::wstring_view name) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || dot + 1 >= name.size()) return {};
    return System::UpperCased(name.substr(dot + 1));
}

IconRequestKind IconKindOf(std::wstring_view name, bool isFolder) {
    if (isFolder) return IconRequestKind::Item;
    const std::wstring extension = UpperExtension(name);
    return ExtensionIs(extension, L"EXE") || ExtensionIs(extension, L"LNK") || ExtensionIs(extension, L"ICO")
               ? IconRequestKind::Item
               : IconRequestKind::Extension;
}

bool IsShortcutName(std::wstring_view name) {
    // The match ignores case; names shorter than four characters never match.
    return name.size() >= 4 && System::EqualNoCase(name.substr(name.size() - 4), L".LNK");
}

void ListIcons::Load() {
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the return value is the system image list handle, and the empty name
    // with file attributes yields the generic file's index.
    images_ = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"", FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
    if (!images_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"SHGetFileInfo failed.");
    document_ = info.iIcon;
    application_ = PlaceholderIndex(L".EXE", FILE_ATTRIBUTE_NORMAL);
    folder_ = PlaceholderIndex(L"", FILE_ATTRIBUTE_DIRECTORY);
    // Indices and pending marks gathered before are dropped, so every extension is requested
    // afresh.
    extensions_.clear();
    pendingExtensions_.clear();
}

int ListIcons::PlaceholderOf(std::wstring_view name, bool isFolder) const {
    if (isFolder) return folder_;
    return UpperExtension(name) == L"EXE" ? application_ : document_;
}

int ListIcons::IconFor(int list, int row, const UserData::ItemRef& item, int& slot) {
    const std::wstring_view name = item.Name();
    if (IconKindOf(name, item.IsFolder()) == IconRequestKind::Item) {
        // The slot is the row's state. A non-negative slot is the icon. kIconUnknown requests once
        // and becomes kIconPending, so later calls show the placeholder without asking again.
        // Without requests_ the slot stays unknown.
        if (slot >= 0) return slot;
        if (slot == kIconUnknown && requests_) {
            slot = kIconPending;
            requests_->Enqueue(IconRequest{list, row, requests_->Generation(list), IconRequestKind::Item, item.FullPath()});
        }
        return PlaceholderOf(name, item.IsFolder());
    }
    std::wstring extension = UpperExtension(name);
    if (const auto found = extensions_.find(extension); found != extensions_.end()) return found->second;
    // The insert succeeds only for an extension's first request, so rows sharing it wait on one
    // request; files without an extension share the empty key.
    if (requests_ && pendingExtensions_.insert(extension).second) {
        requests_->Enqueue(IconRequest{list, row, requests_->Generation(list), IconRequestKind::Extension,
                                       std::move(extension)});
    }
    return document_;
}

bool ListIcons::StoreExtension(const IconResult& result) {
    // A skipped result clears the pending mark, so a later IconFor can request again, and reports
    // no change.
    if (result.icon == kIconRowSkipped) {
        pendingExtensions_.erase(result.subject);
        return false;
    }
    pendingExtensions_.erase(result.subject);
    // A failed lookup (negative icon) caches the document placeholder, so that extension is not
    // asked again until Load.
    extensions_[result.subject] = result.icon >= 0 ? result.icon : document_;
    return true;
}

int ListIcons::ItemSlotValue(const IconResult& result, std::wstring_view name, bool isFolder) const {
    // A skipped row goes back to unknown and is requested anew; a failed one keeps its
    // placeholder.
    if (result.icon == kIconRowSkipped) return kIconUnknown;
    return result.icon >= 0 ? result.icon : PlaceholderOf(name, isFolder);
}

}  // namespace QOR40Lib::Ui
