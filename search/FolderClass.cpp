/*
 * Works out the weight class and skip flag of a folder for a search mode from a fixed set of shell
 * folders. It either compares the path afresh against each folder or, in FolderClassifier, caches
 * per folder the answer for the leading units that the comparison reads. Both entry points share
 * one ordered rule chain, so they differ only in how the same-or-below test is answered.
 * TemporaryFilesFolder supplies the temporary path that FromSystem takes in.
 */
#include "FolderClass.h"

#include "Exception.h"
#include "PathUtil.h"
#include "SpecialFolders.h"

#include <cstring>

namespace QOR40Lib::Search {

using System::PathUtil::IsSameOrBelow;
using System::SpecialFolders;

ClassFolders ClassFolders::FromSystem(std::wstring temporaryFolder) {
    ClassFolders f;
    f.windows = SpecialFolders::Path(SpecialFolders::Windows);
    f.recent = SpecialFolders::Path(SpecialFolders::Recent);
    f.internetCache = SpecialFolders::Path(SpecialFolders::InternetCache);
    f.startMenu = SpecialFolders::Path(SpecialFolders::StartMenu);
    f.commonStartMenu = SpecialFolders::Path(SpecialFolders::CommonStartMenu);
    f.temporary = std::move(temporaryFolder);
    f.programFiles = SpecialFolders::Path(SpecialFolders::ProgramFiles);
    f.personal = SpecialFolders::Path(SpecialFolders::Personal);
    return f;
}

namespace {

// The first row that holds decides; below(f) tells whether the folder is f or lies below it.
template <class Below>
FolderClass Classify(const ClassFolders& folders, SearchMode mode, Below below) {
    FolderClass c;
    const bool picturesOrDocuments = mode == ModePictures || mode == ModeDocuments;
    // Rows are tested in order and the first that holds wins: a temporary folder inside the
    // Windows folder, for example, gets 49, not 47.
    if (below(folders.windows)) {
        c.value = 49;
        c.skipped = mode == ModeMusic || mode == ModeVideo || mode == ModeDownloads || picturesOrDocuments;
    } else if (below(folders.recent) || below(folders.internetCache)) {
        c.value = 48;
    } else if (below(folders.startMenu) || below(folders.commonStartMenu)) {
        c.value = 21800;
    } else if (below(folders.temporary)) {
        c.value = 47;
        c.skipped = picturesOrDocuments;
    } else if (picturesOrDocuments && below(folders.programFiles)) {
        c.skipped = true;
    } else if (below(folders.personal)) {
        c.bonus = 50;
    } else if (below(folders.programFiles)) {
        c.bonus = -2;
    }
    return c;
}

}  // namespace

FolderClass ClassifyFolder(const ClassFolders& folders, std::wstring_view folder, SearchMode mode) {
    return Classify(folders, mode, [&](const std::wstring& f) { return IsSameOrBelow(folder, f); });
}

FolderClass FolderClassifier::Classify(std::wstring_view folder) {
    return Search::Classify(folders_, mode_, [&](const std::wstring& f) { return SameOrBelow(folder, f); });
}

// IsSameOrBelow reads the path's first folder.size() units and the unit after them, if any;
// for the same units it gives the same answer.
bool FolderClassifier::SameOrBelow(std::wstring_view path, const std::wstring& folder) {
    // substr clamps at the end of a short path. For folder C:\Windows (10 units) and path
    // C:\Windows\System32, the key is the 11 units C:\Windows\, which the whole subtree shares.
    const std::wstring_view key = path.substr(0, folder.size() + 1);
    Answer* answer = answers_;
    while (answer->folder && answer->folder != &folder) ++answer;  // one per member of folders_
    // The units are compared exactly, so c:\WINDOWS after C:\Windows is a miss and asks the system
    // again; a miss overwrites the folder's one slot.
    if (answer->folder && answer->key.size() == key.size() &&
        std::memcmp(answer->key.data(), key.data(), key.size() * sizeof(wchar_t)) == 0)
        return answer->below;
    answer->folder = &folder;
    answer->key.assign(key);
    answer->below = IsSameOrBelow(key, folder);
    return answer->below;
}

std::wstring TemporaryFilesFolder() {
    wchar_t buffer[MAX_PATH + 1];
    std::wstring path;
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
        // A result above MAX_PATH is the size the value would need, so a value too long for the
        // buffer falls through to TEMP or the system path.
        const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH + 1);
        if (n > 0 && n <= MAX_PATH) {
            path.assign(buffer, n);
            break;
        }
    }
    if (path.empty()) {
        const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        if (n == 0 || n > MAX_PATH) QOR_RAISE_LAST_ERROR(System::ModuleNone, L"GetTempPath failed.");
        path.assign(buffer, n);
    }
    wchar_t longPath[MAX_PATH];
    const DWORD n = GetLongPathNameW(path.c_str(), longPath, MAX_PATH);
    if (n > 0 && n < MAX_PATH) path.assign(longPath, n);
    // "C:\" stays a drive root: without its backslash it would name the drive's current folder.
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return path;
}

}  // namespace QOR40Lib::Search
