// The drive choice of --drives: the volumes whose drive letters are listed are enabled, every
// other volume is excluded and the choice is saved, as the drive chooser would do it.
#pragma once

#include "DriveIndexHost.h"

#include <string>

namespace QOR40Lib::Cache {

// letters: upper-case drive letters. Call on the thread that owns the host, after Open.
void ApplyDriveChoice(DriveIndexHost& host, const std::wstring& letters);

}  // namespace QOR40Lib::Cache
