#include "FolderRecordIo.h"

#include "DirectoryRecord.h"

#include "DbException.h"
#include "Exception.h"
#include "UpperCase.h"

namespace QOR40Lib::Monitor {

namespace {
constexpr int kFolderField = 0;
constexpr BYTE kFolderSchemaId = 2;
}  // namespace

ConnectedCursor::ConnectedCursor(DB::QORDb2& database) : cursor_(new DB::DbNodeCursor(DB::DbAccessReadWrite)) {
    cursor_->Connect(&database);
}

void ReadFolderRecord(DB::DbNodeCursor& cursor, DWORD node, std::wstring& text) {
    cursor.Seek(node);
    DB::DbSchema* schema = cursor.Read();
    cursor.ReadString(*schema->GetField(kFolderField), text);
    const Cache::DirectoryRecord record(text.data(), static_cast<DWORD>(text.size() * 2));
    if (!record.IsWellFormed()) {
        System::Raise(new DB::DbException(DB::DbIntegrityCheckFailed,
                                          System::Format(L"DirectoryRecord damaged at node 0x%x", node),
                                          cursor.Database()),
                      System::ModuleCacheMain, __LINE__);
    }
}

void WriteFolderRecord(DB::DbNodeCursor& cursor, DWORD node, const std::vector<wchar_t>& record) {
    cursor.Seek(node);
    cursor.BeginUpdate();
    cursor.SetString(L"d", record.data(), static_cast<int>(record.size()));
    cursor.Commit();
}

DWORD InsertEmptyFolderNode(DB::DbNodeCursor& cursor) {
    return cursor.InsertStandalone(kFolderSchemaId, [](DB::DbNodeCursor&) {});
}

int CompareUpper(std::wstring_view a, std::wstring_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t ua = System::UpperCaseTable::Map(a[i]);
        const wchar_t ub = System::UpperCaseTable::Map(b[i]);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path.append(name);
    return path;
}

}  // namespace QOR40Lib::Monitor
