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

// ClassifyFolder for the folders of one walk, asking the system's comparison again only when
// the part of the path that a test reads has changed. Whether a path is a class folder or
// below it depends only on the path's first n + 1 code units for a folder of n units (on the
// whole path when it is no longer), and in a depth-first walk that part stays the same across
// whole subtrees: the answer for the same units is the answer already found.
class FolderClassifier {
public:
    // folders must outlive the classifier.
    FolderClassifier(const ClassFolders& folders, SearchMode mode) : folders_(folders), mode_(mode) {}

    FolderClass Classify(std::wstring_view folder);

private:
    struct Answer {
        const std::wstring* folder = nullptr;
        std::wstring key;  // the units of the path that the answer was found for
        bool below = false;
    };

    bool SameOrBelow(std::wstring_view path, const std::wstring& folder);

    const ClassFolders& folders_;
    const SearchMode mode_;
    Answer answers_[8];  // one per folder of ClassFolders, filled on first use
};

// The temporary-files folder: TMP, else TEMP, else the system's temporary path (raises
// "GetTempPath failed."), in its long form when that is available, without trailing backslash
// unless it is a drive root ("C:\").
std::wstring TemporaryFilesFolder();

}  // namespace QOR40Lib::Search
