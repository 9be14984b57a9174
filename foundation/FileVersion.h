// The fixed version information record (VS_FIXEDFILEINFO) of an executable file.
#pragma once

#include <windows.h>

namespace QOR40Lib::System {

// Raises "GetFileVersionInfoSize failed.", "GetFileVersionInfo failed." or "VerQueryValue failed.".
VS_FIXEDFILEINFO GetFixedFileVersion(const wchar_t* path);

}  // namespace QOR40Lib::System
