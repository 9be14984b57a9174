// The current paths behind the notices of a Wine subtree watch after folder renames.
//
// Wine 8 watches a subtree with one inotify watch per folder and names a notice by the folder's
// path as Wine recorded it when it began to watch that folder; a later rename or move does not
// change that record. So after a folder is renamed, every notice from inside it (and from the
// folders below it, including folders created there since) still carries the folder's old
// path, while the notice of the rename itself and of entries added, removed or renamed in a
// folder carry the names as they are now. Observed on the test drive (Wine 8.0), with a watch
// armed on T:\w and the folders opened as the watcher opens them:
//
//   mkdir A; mv A B                  -> added A; renamed A -> B
//   touch B\x; mkdir B\C; touch B\C\y -> added A\x; added A\C; added A\C\y
//   mv B\C B\D; touch B\D\z          -> renamed A\C -> A\D; added A\C\z
//   mv B\D pre\D; touch pre\D\w      -> renamed A\D -> pre\D; added A\C\w
//   mv B E; touch E\e1               -> renamed B -> E; added A\e1
//   mkdir A; touch A\n1; touch E\e2  -> added A; added A\n1; added A\e2   (two folders "A")
//
// Windows reports current paths throughout; there this class is not used.
//
// The translator keeps, per renamed folder, the path Wine knows it by ("recorded") and its
// path now ("current"), updated by every folder rename it sees and dropped when the folder is
// removed. A notice's folder part is replaced through the longest recorded path that it starts
// with; its last component is kept. When a folder is created under a recorded path that a
// renamed folder still answers to, notices under that path may come from either folder: the
// translator then gives both current paths, and a folder rename there becomes a removal and an
// addition in both, so that change application lists both folders rather than trusting a
// rename it cannot place. Where it cannot tell which folder a notice concerns, it keeps every
// translation that may hold: one too many costs a listing, one too few loses the changes of
// a folder until the next rebuild.
//
// Used on the watcher's thread only; paths are relative to the volume root, without a leading
// backslash.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Monitor {

struct TranslatedNotice {
    LONG action;
    std::wstring path;
};

class StalePathTranslator {
public:
    // Translates one notice, in the order of arrival, and learns from it (folderNotice: it came
    // from the folder-name read). out receives one notice or more.
    void Translate(LONG action, bool folderNotice, std::wstring_view path, std::vector<TranslatedNotice>& out);

    // Renamed folders now remembered.
    size_t RenamedFolders() const { return renamed_.size(); }

private:
    struct Renamed {
        std::wstring recorded;
        std::wstring current;
        // A folder created since answers to the same recorded path.
        bool shared = false;
    };

    // The current paths that a recorded folder path may stand for, translated through the
    // renamed folders recorded under paths shorter than limit.
    void CurrentFolders(std::wstring_view folder, std::vector<std::wstring>& out, size_t limit, int depth) const;
    void ForgetBelow(const std::wstring& current);
    void Rename(const std::wstring& recordedOld, const std::wstring& currentOld, const std::wstring& currentNew);
    // Adds a translation unless the same one is there.
    void Remember(Renamed renamed);
    // A rename that may or may not have happened: the folder is remembered at both places.
    void RenameEither(const std::wstring& recordedOld, const std::wstring& currentOld, const std::wstring& currentNew);

    std::vector<Renamed> renamed_;
    // The first half of a folder rename, waiting for its second.
    bool oldHalfSeen_ = false;
    std::wstring oldRecorded_;
    std::vector<std::wstring> oldCurrent_;
};

}  // namespace QOR40Lib::Monitor
