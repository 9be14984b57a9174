/*
 * Keeps one lazily resolved entry per SpecialFolders index, pairing the index with its CSIDL. The
 * path is resolved with SHGetFolderPathW the first time Path or RequirePath asks for it. Each
 * entry's once_flag lets concurrent callers share a single lookup, and the path and result never
 * change afterwards, so returned references stay valid for the process. RequirePath turns an empty
 * path into a raised Win32Exception, and CsidlName supplies the symbolic name for its message.
 */
#include "SpecialFolders.h"

#include "Exception.h"

#include <shlobj.h>

#include <mutex>

namespace QOR40Lib::System {

namespace {

struct Entry {
    explicit Entry(int c) : csidl(c) {}
    int csidl;
    std::wstring path;
    HRESULT result = S_OK;
    std::once_flag looked;
};

// The order must match the SpecialFolders::Index enumerators, because Csidl and Resolved index
// this array directly by enum value.
Entry g_entries[SpecialFolders::Count] = {
    Entry{CSIDL_APPDATA}, Entry{CSIDL_STARTUP}, Entry{CSIDL_COMMON_STARTUP}, Entry{CSIDL_WINDOWS},
    Entry{CSIDL_RECENT}, Entry{CSIDL_INTERNET_CACHE}, Entry{CSIDL_DESKTOPDIRECTORY},
    Entry{CSIDL_PROGRAM_FILES}, Entry{CSIDL_PROFILE}, Entry{CSIDL_PERSONAL},
    Entry{CSIDL_COMMON_STARTMENU}, Entry{CSIDL_STARTMENU}, Entry{CSIDL_SYSTEM}, Entry{CSIDL_HISTORY},
    Entry{CSIDL_COOKIES}, Entry{CSIDL_COMMON_DOCUMENTS}, Entry{CSIDL_COMMON_DESKTOPDIRECTORY},
};

// The known-folder errors report the line of the original folder-location wrapper.
constexpr int kFolderPathErrorLine = 1582;

Entry& Resolved(SpecialFolders::Index index) {
    Entry& e = g_entries[index];
    std::call_once(e.looked, [&e] {
        wchar_t buffer[MAX_PATH] = {};
        e.result = SHGetFolderPathW(nullptr, e.csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
        // On failure path stays empty, and result keeps the HRESULT for RequirePath to report.
        if (SUCCEEDED(e.result)) e.path = buffer;
    });
    return e;
}

}  // namespace

int SpecialFolders::Csidl(Index index) { return g_entries[index].csidl; }

const std::wstring& SpecialFolders::Path(Index index) { return Resolved(index).path; }

const std::wstring& SpecialFolders::RequirePath(Index index) {
    Entry& e = Resolved(index);
    if (e.path.empty()) {
        // A failed HRESULT is reported as it is. A success that still left no path is reported as
        // ERROR_PATH_NOT_FOUND.
        const DWORD code = FAILED(e.result) ? static_cast<DWORD>(e.result) : ERROR_PATH_NOT_FOUND;
        Raise(new Win32Exception(code, Format(L"SHGetFolderPath[0x%x %ls] failed.", e.csidl,
                                              CsidlName(e.csidl))),
              ModuleSystem, kFolderPathErrorLine);
    }
    return e.path;
}

const wchar_t* SpecialFolders::CsidlName(int csidl) {
    static const wchar_t* const kNames[] = {
        L"DESKTOP", L"INTERNET", L"PROGRAMS", L"CONTROLS", L"PRINTERS", L"PERSONAL",
        L"FAVORITES", L"STARTUP", L"RECENT", L"SENDTO", L"BITBUCKET", L"STARTMENU",
        L"MYDOCUMENTS", L"MYMUSIC", L"MYVIDEO", L"", L"DESKTOPDIRECTORY", L"DRIVES", L"NETWORK",
        L"NETHOOD", L"FONTS", L"TEMPLATES", L"COMMON_STARTMENU", L"COMMON_PROGRAMS",
        L"COMMON_STARTUP", L"COMMON_DESKTOPDIRECTORY", L"APPDATA", L"PRINTHOOD",
        L"LOCAL_APPDATA", L"ALTSTARTUP", L"COMMON_ALTSTARTUP", L"COMMON_FAVORITES",
        L"INTERNET_CACHE", L"COOKIES", L"HISTORY", L"COMMON_APPDATA", L"WINDOWS", L"SYSTEM",
        L"PROGRAM_FILES", L"MYPICTURES", L"PROFILE", L"SYSTEMX86", L"PROGRAM_FILESX86",
        L"PROGRAM_FILES_COMMON", L"PROGRAM_FILES_COMMONX86", L"COMMON_TEMPLATES",
        L"COMMON_DOCUMENTS", L"COMMON_ADMINTOOLS", L"ADMINTOOLS", L"CONNECTIONS", L"", L"", L"",
        L"COMMON_MUSIC", L"COMMON_PICTURES", L"COMMON_VIDEO", L"RESOURCES",
        L"RESOURCES_LOCALIZED", L"COMMON_OEM_LINKS", L"CDBURN_AREA", L"", L"COMPUTERSNEARME",
    };
    // Masking removes flag bits such as CSIDL_FLAG_CREATE, so a flagged CSIDL still finds its
    // name. A number past the table gives an empty string, as do the empty slots inside it.
    const int number = csidl & ~CSIDL_FLAG_MASK;
    if (number < 0 || number >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return L"";
    return kNames[number];
}

}  // namespace QOR40Lib::System
