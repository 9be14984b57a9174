/*
 * Enables each snapshot volume whose upper-cased root letter appears in letters and excludes every
 * other one. Only volumes whose state changes are saved, and the root is read under the volume's
 * lock.
 */
#include "DriveChoice.h"

#include "IndexedVolume.h"

#include "Sync.h"

#include <cwctype>
#include <vector>

namespace QOR40Lib::Cache {

void ApplyDriveChoice(DriveIndexHost& host, const std::wstring& letters) {
    std::vector<IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        wchar_t letter;
        {
            System::ScopedLock lock(v->lock);
            letter = static_cast<wchar_t>(towupper(v->rootPath[0]));
        }
        const bool enable = letter != L'\0' && letters.find(letter) != std::wstring::npos;
        if (enable != v->IsEnabled()) {
            v->SetEnabled(enable);
            host.SaveVolumeEnabled(*v);
        }
    }
}

}  // namespace QOR40Lib::Cache
