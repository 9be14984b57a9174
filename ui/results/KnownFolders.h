// Location texts: a path shown with the display names of known shell folders.
//
// The folders are compared in this order, the first match winning: the user's documents, the
// common documents, the user's start menu, the common start menu (labelled "%s (%s)": the start
// menu's display name and the name of the all-users profile folder), the common desktop
// (labelled likewise with the desktop directory's display name), the recent-documents folder,
// the desktop directory. A folder matches a path that equals it or continues after it with a
// backslash ("...\\My Documents2" is not inside "...\\My Documents"); the comparison is
// case-sensitive, as the shell spells both.
//   prefix mode (locations)      the label followed by the rest of the path ("%s%s")
//   exact mode (display names)   the folder itself only
// A drive root that matched nothing shows the shell's display name of the drive; any other path
// is shown unchanged.
//
// The program's table is built once, on first use, on the main thread; a folder the shell
// cannot locate is left out (its error is in the log).
#pragma once

#include "ItemRef.h"

#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Ui {

class KnownFolderLabels : public UserData::ShellFolderNames {
public:
    struct Folder {
        std::wstring path;
        std::wstring label;
    };
    // Drive display names; the program's asks the shell once per letter.
    class DriveNames {
    public:
        // The display name of the drive root ("C:\\"). Raises "SHGetFileInfo %c:\\ failed."
        virtual std::wstring DisplayName(wchar_t letter) const = 0;

    protected:
        ~DriveNames() = default;
    };

    // folders in the order of comparison; drives may be null (roots then show their path).
    KnownFolderLabels(std::vector<Folder> folders, const DriveNames* drives);

    // The program's table (SpecialFolders and the shell's display names).
    static const KnownFolderLabels& System();

    // Prefix mode, and a drive root's display name.
    std::wstring LocationText(std::wstring_view path) const;
    // Exact mode.
    bool FriendlyName(std::wstring_view path, std::wstring& name) const override;

private:
    std::vector<Folder> folders_;
    const DriveNames* drives_;
};

// Whether path equals folder or continues after it with a backslash (case-sensitive).
bool LiesInFolder(std::wstring_view path, std::wstring_view folder);

}  // namespace QOR40Lib::Ui
