// The nodes of a folder path in a volume database, as ResolvePath finds them.
#pragma once

#include "DirectoryRecord.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::Cache {

struct PathChain {
    // Paths are shorter than 260 characters, so at most 129 folders deep.
    static constexpr int kMaxDepth = 129;

    // nodes[0] is the root folder's node, nodes[k] the node of the path's k-th folder.
    DWORD nodes[kMaxDepth] = {};
    // The last folder's "d", as read.
    std::wstring recordText;
    // Number of valid node ids.
    BYTE depth = 0;
    // The last folder's "d" is not empty.
    BYTE hasRecord = 0;

    DirectoryRecord Record() const {
        return DirectoryRecord(recordText.data(), static_cast<DWORD>(recordText.size() * 2));
    }
};

}  // namespace QOR40Lib::Cache
