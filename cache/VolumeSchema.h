// The schema of a volume database (kFolderSchemaId): "db2_i" with the one String field "d" that holds a folder's
// DirectoryRecord. Registered first in a new file, so it gets id 2.
#pragma once

#include "QORDb2.h"

namespace QOR40Lib::Cache {

constexpr BYTE kFolderSchemaId = 2;

void RegisterVolumeSchema(DB::QORDb2& database);

}  // namespace QOR40Lib::Cache
