// Folder classes: the weight a result item gets from the folder it is in, and the places each
// category leaves out.
//
//   folder (equal to it or below it)        class   left out by
//   Windows folder                          49      music, video, pictures, documents, downloads
//   recent documents, internet cache        48      -
//   user's or common start menu             21800   -
//   temporary-files folder                  47      pictures, documents
//   program files (no class: 0, bonus -2)   0       pictures, documents
//   anything else                           0       -   (bonus +50 below the personal documents)
// The first row that holds decides.
#pragma once

#include "SearchRequest.h"

#include <string>
#include <string_view>

namespace QOR40Lib::Search {

struct FolderClass {
    RankWeight value = 0;  // 0, 47, 48, 49 or 21800
    RankWeight bonus = 0;  // +50 below the personal documents, -2 below program files (class 0 only)
    bool skipped = false;  // the mode leaves out every item of the folder
};

// The folders the classes are worked out from; an empty path never matches.
struct ClassFolders {
    std::wstring windows;
    std::wstring recent;
    std::wstring internetCache;
    std::wstring startMenu;
    std::wstring commonStartMenu;
    std::wstring temporary;
    std::wstring programFiles;
    std::wstring personal;

    // The shell's folders with the given temporary-files folder.
    static ClassFolders FromSystem(std::wstring temporaryFolder);
};

// The class of a folder path for a search of the given mode.
FolderClass ClassifyFolder(const ClassFolders& folders, std::wstring_view folder, SearchMode mode);

// The temporary-files folder: TMP, else TEMP, else the system's temporary path (raises
// "GetTempPath failed."), in its long form when that is available, without trailing backslash
// unless it is a drive root ("C:\").
std::wstring TemporaryFilesFolder();

}  // namespace QOR40Lib::Search
