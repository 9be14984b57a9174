/*
 * Turns paths into location texts by replacing a known shell folder at their start with its label,
 * and a drive root with the shell's drive name. SystemFolders builds the ordered folder table once
 * from SpecialFolders and the shell's display names, dropping any folder that raises.
 * KnownFolderLabels::System holds that table with a ShellDriveNames cache and answers LocationText
 * and FriendlyName from it. Shell failures are raised for the log, then caught, so the caller gets
 * the path unchanged.
 */
#include "KnownFolders.h"

#include "Exception.h"
#include "PathUtil.h"
#include "SpecialFolders.h"

#include <shlobj.h>
#include <shellapi.h>

#include <mutex>

namespace QOR40Lib::Ui {

namespace {

using System::SpecialFolders;

// The known-folder errors report the lines of the original user-interface wrappers.
constexpr int kFolderLocationErrorLine = 809;

// The shell's display name of a known folder, through its identifier list.
std::wstring FolderDisplayName(SpecialFolders::Index index) {
    const int csidl = SpecialFolders::Csidl(index);
    PIDLIST_ABSOLUTE pidl = nullptr;
    const HRESULT hr = SHGetFolderLocation(nullptr, csidl, nullptr, 0, &pidl);
    // The raise carries the shell's HRESULT, or E_FAIL when the call succeeded without giving an
    // identifier list, so it always holds a failure code.
    if (FAILED(hr) || !pidl) {
        System::Raise(new System::Win32Exception(static_cast<DWORD>(FAILED(hr) ? hr : E_FAIL),
                                                 System::Format(L"SHGetFolderLocation[0x%x %ls] failed.", csidl,
                                                                SpecialFolders::CsidlName(csidl))),
                      System::ModuleUi, kFolderLocationErrorLine);
    }
    SHFILEINFOW info{};
    const DWORD_PTR ok = SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof(info),
                                        SHGFI_PIDL | SHGFI_DISPLAYNAME);
    // The identifier list is freed before either return, once the display name has been read.
    CoTaskMemFree(pidl);
    // An empty display name counts as failure; the last component of the folder's path is returned
    // instead.
    if (!ok || info.szDisplayName[0] == L'\0') {
        // The folder's own name is what the shell would show.
        std::wstring folder, name;
        System::PathUtil::SplitPath(SpecialFolders::Path(index), folder, name);
        return name;
    }
    return info.szDisplayName;
}

// The name of the folder that holds the common start menu: the all-users profile folder.
std::wstring AllUsersName() {
    // The common start menu's path is split twice, so name ends as the last component of the
    // folder that holds the start menu: for X\Y\Start Menu it is Y. A missing common start menu
    // raises out of here.
    std::wstring parent, name, profile;
    System::PathUtil::SplitPath(SpecialFolders::RequirePath(SpecialFolders::CommonStartMenu), parent, name);
    System::PathUtil::SplitPath(parent, profile, name);
    return name;
}

class ShellDriveNames : public KnownFolderLabels::DriveNames {
public:
    std::wstring DisplayName(wchar_t letter) const override {
        // Only ASCII letters are folded. Anything outside A to Z returns the letter followed by
        // ":\" without asking the shell.
        const wchar_t upper = letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
        if (upper < L'A' || upper > L'Z') return std::wstring(1, letter) + L":\\";
        // The lock spans the cache lookup and the shell call, so a letter whose name was stored is
        // not asked again, even from several threads.
        std::lock_guard<std::mutex> lock(lock_);
        std::wstring& cached = names_[upper - L'A'];
        if (!cached.empty()) return cached;
        const wchar_t root[] = {upper, L':', L'\\', L'\0'};
        SHFILEINFOW info{};
        if (!SHGetFileInfoW(root, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), SHGFI_DISPLAYNAME) ||
            info.szDisplayName[0] == L'\0') {
            // Raised once, for the log; the root then shows its path.
            cached = root;
            QOR_RAISE_LAST_ERROR(System::ModuleUi, System::Format(L"SHGetFileInfo %lc:\\ failed.", upper));
        }
        cached = info.szDisplayName;
        return cached;
    }

private:
    mutable std::mutex lock_;
    // One slot per uppercase letter, empty until first asked. It is mutable because lookups happen
    // through a const method.
    mutable std::wstring names_[26];
};

std::vector<KnownFolderLabels::Folder> SystemFolders() {
    struct Wanted {
        SpecialFolders::Index folder;
        int labelKind;  // 0 its display name, 1 the start-menu label, 2 the desktop label
    };
    // The order is LocationText's comparison order, first match winning. Kinds 1 and 2 label the
    // common folders with the user folder's display name plus the all-users folder name.
    static constexpr Wanted kOrder[] = {
        {SpecialFolders::Personal, 0},       {SpecialFolders::CommonDocuments, 0},
        {SpecialFolders::StartMenu, 0},      {SpecialFolders::CommonStartMenu, 1},
        {SpecialFolders::CommonDesktopDirectory, 2}, {SpecialFolders::Recent, 0},
        {SpecialFolders::DesktopDirectory, 0},
    };
    std::vector<KnownFolderLabels::Folder> folders;
    for (const Wanted& wanted : kOrder) {
        // A folder whose path or name raises is skipped on its own, and the other folders stay in
        // the table.
        try {
            KnownFolderLabels::Folder f;
            f.path = SpecialFolders::RequirePath(wanted.folder);
            switch (wanted.labelKind) {
            case 1:
                f.label = System::Format(L"%ls (%ls)", FolderDisplayName(SpecialFolders::StartMenu).c_str(),
                                         AllUsersName().c_str());
                break;
            case 2:
                f.label = System::Format(L"%ls (%ls)", FolderDisplayName(SpecialFolders::DesktopDirectory).c_str(),
                                         AllUsersName().c_str());
                break;
            default:
                f.label = FolderDisplayName(wanted.folder);
                break;
            }
            folders.push_back(std::move(f));
        } catch (const System::RootExceptionPtr&) {
            // Logged by its raise; paths in this folder are shown as they are.
        }
    }
    return folders;
}

}  // namespace

bool LiesInFolder(std::wstring_view path, std::wstring_view folder) {
    // An empty folder never matches. A path shorter than the folder, or differing in its leading
    // characters, fails at once; the comparison is case-sensitive.
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    // After the shared prefix the path must end or continue with a backslash, unless the folder
    // itself ends in one. So "C:\a" lies in "C:\", but "C:\ab" does not lie in "C:\a".
    return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

KnownFolderLabels::KnownFolderLabels(std::vector<Folder> folders, const DriveNames* drives)
    : folders_(std::move(folders)), drives_(drives) {}

// drives is declared first, so it is constructed before the table that points at it and destroyed
// after it; both are built on the first call.
const KnownFolderLabels& KnownFolderLabels::System() {
    static const ShellDriveNames drives;
    static const KnownFolderLabels labels(SystemFolders(), &drives);
    return labels;
}

std::wstring KnownFolderLabels::LocationText(std::wstring_view path) const {
    for (const Folder& f : folders_) {
        // The label replaces the matched prefix and the rest follows with its backslash:
        // Desktop\a\b becomes label\a\b.
        if (LiesInFolder(path, f.path)) return f.label + std::wstring(path.substr(f.path.size()));
    }
    if (drives_ && System::PathUtil::IsDriveRoot(path)) {
        try {
            // The drive is asked with the path's first character as written. A raised failure is
            // caught, and the root falls through to its path.
            return drives_->DisplayName(path[0]);
        } catch (const System::RootExceptionPtr&) {
            // Logged by its raise.
        }
    }
    return std::wstring(path);
}

bool KnownFolderLabels::FriendlyName(std::wstring_view path, std::wstring& name) const {
    for (const Folder& f : folders_) {
        // Only whole-path, case-sensitive equality counts; a path inside a known folder gets no
        // name.
        if (path == f.path) {
            name = f.label;
            return true;
        }
    }
    return false;
}

}  // namespace QOR40Lib::Ui
