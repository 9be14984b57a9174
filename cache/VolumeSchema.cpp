/*
 * Registers "db2_i", the folder schema, whose single String field "d" holds a record of at most
 * kMaxRecordCodeUnits code units.
 */
#include "VolumeSchema.h"

#include "DirectoryRecord.h"

namespace QOR40Lib::Cache {

void RegisterVolumeSchema(DB::QORDb2& database) {
    System::ObjectPtr<DB::DbSchema> schema = new DB::DbSchema(L"db2_i");
    schema->AddField(L"d", DB::DbFieldType::String, kMaxRecordCodeUnits);
    database.AddSchema(schema.Get());
}

}  // namespace QOR40Lib::Cache
