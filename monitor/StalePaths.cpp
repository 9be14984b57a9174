#include "StalePaths.h"

#include "PathUtil.h"

#include <algorithm>

namespace QOR40Lib::Monitor {

namespace PathUtil = System::PathUtil;

namespace {

// Levels of shared recorded paths followed for one notice (each level is a path that folders
// created since took over); beyond that the candidates found so far stand for the rest.
constexpr int kMaxSharedDepth = 16;

void Split(std::wstring_view path, std::wstring_view& folder, std::wstring_view& name) {
    const size_t cut = path.rfind(L'\\');
    if (cut == std::wstring_view::npos) {
        folder = {};
        name = path;
    } else {
        folder = path.substr(0, cut);
        name = path.substr(cut + 1);
    }
}

std::wstring Join(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (!path.empty()) path += L'\\';
    path += name;
    return path;
}

}  // namespace

void StalePathTranslator::CurrentFolders(std::wstring_view folder, std::vector<std::wstring>& out, size_t limit,
                                         int depth) const {
    size_t longest = 0;
    bool found = false;
    for (const Renamed& r : renamed_) {
        if (r.recorded.size() < limit && (!found || r.recorded.size() > longest) && PathUtil::IsSameOrBelow(folder, r.recorded)) {
            longest = r.recorded.size();
            found = true;
        }
    }
    auto add = [&out](std::wstring path) {
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
    };
    if (!found) {
        add(std::wstring(folder));
        return;
    }
    // Several folders renamed away from one recorded path, or a folder created there since:
    // each of them may have sent the notice.
    bool shared = false;
    for (const Renamed& r : renamed_) {
        if (r.recorded.size() != longest || !PathUtil::IsSameOrBelow(folder, r.recorded)) continue;
        add(r.current + std::wstring(folder.substr(longest)));
        shared = shared || r.shared;
    }
    if (shared && depth < kMaxSharedDepth) CurrentFolders(folder, out, longest, depth + 1);
}

void StalePathTranslator::ForgetBelow(const std::wstring& current) {
    renamed_.erase(std::remove_if(renamed_.begin(), renamed_.end(),
                                  [&](const Renamed& r) { return PathUtil::IsSameOrBelow(r.current, current); }),
                   renamed_.end());
}

void StalePathTranslator::Rename(const std::wstring& recordedOld, const std::wstring& currentOld,
                                 const std::wstring& currentNew) {
    bool known = false;
    for (Renamed& r : renamed_) {
        known = known || (r.current.size() == currentOld.size() && PathUtil::IsSameOrBelow(r.current, currentOld));
        PathUtil::ReplaceFolderPrefix(r.current, currentOld, currentNew);
    }
    // A folder renamed for the first time is recorded under the path it had.
    if (!known) renamed_.push_back({recordedOld, currentNew, false});
    // A folder back under the path Wine knows it by needs no translation.
    renamed_.erase(std::remove_if(renamed_.begin(), renamed_.end(),
                                  [](const Renamed& r) { return !r.shared && r.current == r.recorded; }),
                   renamed_.end());
}

void StalePathTranslator::RenameEither(const std::wstring& recordedOld, const std::wstring& currentOld,
                                       const std::wstring& currentNew) {
    const size_t count = renamed_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!PathUtil::IsSameOrBelow(renamed_[i].current, currentOld)) continue;
        renamed_[i].shared = true;
        Renamed moved = renamed_[i];
        PathUtil::ReplaceFolderPrefix(moved.current, currentOld, currentNew);
        Remember(std::move(moved));
    }
    Remember({recordedOld, currentNew, true});
}

void StalePathTranslator::Remember(Renamed renamed) {
    for (Renamed& r : renamed_) {
        if (r.recorded == renamed.recorded && r.current == renamed.current) {
            r.shared = r.shared || renamed.shared;
            return;
        }
    }
    renamed_.push_back(std::move(renamed));
}

void StalePathTranslator::Translate(LONG action, bool folderNotice, std::wstring_view path,
                                    std::vector<TranslatedNotice>& out) {
    out.clear();
    std::wstring_view folder, name;
    Split(path, folder, name);
    std::vector<std::wstring> folders;
    if (folder.empty()) {
        folders.emplace_back();
    } else {
        CurrentFolders(folder, folders, std::wstring::npos, 0);
    }
    const bool shared = folders.size() > 1;
    for (const std::wstring& f : folders) {
        LONG translated = action;
        // A rename that cannot be placed: both folders are listed again.
        if (shared && folderNotice && action == FILE_ACTION_RENAMED_OLD_NAME) translated = FILE_ACTION_REMOVED;
        if (shared && folderNotice && action == FILE_ACTION_RENAMED_NEW_NAME) translated = FILE_ACTION_ADDED;
        out.push_back({translated, Join(f, name)});
    }
    if (action != FILE_ACTION_RENAMED_NEW_NAME) oldHalfSeen_ = false;
    if (!folderNotice) return;

    switch (action) {
        case FILE_ACTION_ADDED:
            // The new folder is recorded under this path: a renamed folder recorded under the
            // same path now shares it.
            for (Renamed& r : renamed_)
                if (r.recorded.size() == path.size() && PathUtil::EqualNoCase(r.recorded, path)) r.shared = true;
            break;
        case FILE_ACTION_REMOVED:
            // Which of two folders sharing a path went is unknown: both stay remembered (a
            // translation too many costs a listing, one too few loses the folder's changes).
            if (out.size() == 1) {
                ForgetBelow(out.front().path);
                // The folder created under a recorded path is gone again.
                for (Renamed& r : renamed_)
                    if (r.recorded.size() == path.size() && PathUtil::EqualNoCase(r.recorded, path)) r.shared = false;
            }
            break;
        case FILE_ACTION_RENAMED_OLD_NAME:
            oldHalfSeen_ = true;
            oldRecorded_.assign(path);
            oldCurrent_.clear();
            for (const TranslatedNotice& n : out) oldCurrent_.push_back(n.path);
            break;
        case FILE_ACTION_RENAMED_NEW_NAME:
            if (oldHalfSeen_) {
                oldHalfSeen_ = false;
                if (oldCurrent_.size() == 1 && out.size() == 1) {
                    Rename(oldRecorded_, oldCurrent_.front(), out.front().path);
                } else {
                    // Which folder moved is unknown: each may have, and the translations of
                    // both places are kept.
                    std::wstring_view oldFolder, oldName;
                    Split(oldRecorded_, oldFolder, oldName);
                    const bool sameFolder = oldFolder.size() == folder.size() &&
                                            (folder.empty() || PathUtil::EqualNoCase(oldFolder, folder)) &&
                                            oldCurrent_.size() == out.size();
                    for (size_t i = 0; i < oldCurrent_.size(); ++i)
                        for (size_t j = 0; j < out.size(); ++j)
                            if (!sameFolder || i == j) RenameEither(oldRecorded_, oldCurrent_[i], out[j].path);
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace QOR40Lib::Monitor
