// Failures of the database engine. The exception keeps the database object it happened on
// alive (through the common Object base, so this layer does not depend on the engine).
#pragma once

#include "Exception.h"

namespace QOR40Lib::DB {

enum DbStatus : DWORD {
    DbOpenFailed = 0x30001,
    DbFormatNotRecognised = 0x30002,
    DbAllocTooLarge = 0x30003,
    DbSchemaIdsExhausted = 0x30004,
    DbCursorAlreadyConnected = 0x30005,
    DbSchemaNotFound = 0x30006,
    DbSeekBadState = 0x30007,
    DbMoveNextBadState = 0x30008,
    DbReadBadState = 0x3000a,
    DbWriteBadState = 0x3000b,
    DbInsertBadState = 0x3000c,
    DbUpdateBadState = 0x3000d,
    DbCommitBadState = 0x3000e,
    DbDeleteBadState = 0x30012,
    DbUpdateNoWriteAccess = 0x30013,
    DbInsertNoWriteAccess = 0x30014,
    DbDeleteNodeRefused = 0x30015,
    DbReadBadFileMode = 0x30018,
    DbUpdateNoCurrentNode = 0x30019,
    DbReadInvalidPosition = 0x3001a,
    DbDeleteNoCurrentNode = 0x3001b,
    DbInsertPositionNotFound = 0x3001e,
    DbReadNoCurrentNode = 0x3001f,
    DbStringTypeExpected = 0x30020,
    DbFieldTypeMismatch = 0x30022,
    DbStringTooLong = 0x30023,
    DbNoWriteAccess = 0x30024,
    DbIntegrityCheckFailed = 0x30025,
};

class DbException : public System::Exception {
public:
    DbException(DWORD status, const std::wstring& message, System::Object* database = nullptr,
                System::Exception* inner = nullptr);

    // "DbException: " + message; the status is never printed.
    std::wstring Description() const override;

    System::Object* Database() const { return database_.Get(); }

private:
    System::ObjectPtr<System::Object> database_;
};

}  // namespace QOR40Lib::DB
