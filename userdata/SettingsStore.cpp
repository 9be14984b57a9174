/*
 * Two stores for DWORD settings. RegistryStore opens HKEY_CURRENT_USER\keyPath\subkey anew on each
 * call and keeps no values. FileSettingsStore keeps a map from "subkey\name" to type and value; it
 * reads the map from its file on the first query or write, and writes the whole file again on
 * every SetDwords. Parse takes a file only when the version, checksum, count and exact length all
 * agree. SetDwords builds the new map to one side and keeps it only after the file has been
 * replaced.
 */
#include "SettingsStore.h"

#include "Checksum.h"
#include "RegistryKey.h"

namespace QOR40Lib::UserData {

namespace {

// The checksum covers everything from offset 8: the count and all values, but not the version or
// the checksum itself.
constexpr uint32_t kFileVersion = 1;
constexpr size_t kChecksumOffset = 4;
constexpr size_t kChecksumStart = 8;
constexpr size_t kHeaderSize = 8;
// u32 byte count, u32 type and u32 value around each name.
constexpr size_t kValueFixedBytes = 12;

class RegistryStore : public SettingsStore {
public:
    explicit RegistryStore(std::wstring keyPath) : keyPath_(std::move(keyPath)) {}

    bool QueryDword(const wchar_t* subkey, const wchar_t* name, DWORD& value, DWORD type) override {
        RegistryKey key;
        // Create rather than open, so a missing subkey is made even for a read; a subkey that
        // cannot be made reads as a missing value.
        if (key.Create(HKEY_CURRENT_USER, keyPath_ + L"\\" + subkey) != ERROR_SUCCESS) return false;
        return key.QueryDword(name, value, type);
    }

    void SetDwords(const wchar_t* subkey, const std::vector<std::pair<const wchar_t*, DWORD>>& values) override {
        RegistryKey key;
        key.CreateOrRaise(HKEY_CURRENT_USER, keyPath_ + L"\\" + subkey);
        for (const auto& [name, value] : values) key.SetDword(name, value);
    }

private:
    std::wstring keyPath_;
};

// Gives the map keys the same form as the file's names, for example "Main\RefreshSchedule".
std::wstring ValueName(const wchar_t* subkey, const wchar_t* name) { return std::wstring(subkey) + L"\\" + name; }

}  // namespace

std::unique_ptr<SettingsStore> MakeRegistryStore(std::wstring keyPath) {
    return std::make_unique<RegistryStore>(std::move(keyPath));
}

FileSettingsStore::FileSettingsStore(std::wstring path, TempStreamOpener open)
    : path_(std::move(path)), open_(std::move(open)) {}

void FileSettingsStore::Load() {
    if (loaded_) return;
    // Set before parsing, so a missing or bad file is read only once; the map then stays empty
    // until SetDwords writes a file.
    loaded_ = true;
    if (!ParseFile(path_, GENERIC_READ, [this](const BYTE* data, size_t size) { return Parse(data, size); })) {
        values_.clear();
    }
}

bool FileSettingsStore::Parse(const BYTE* data, size_t size) {
    // Version, checksum and count need 12 bytes, so an 11-byte file is refused.
    if (size < kHeaderSize + 4) return false;
    ByteReader header(data, size, 0);
    if (header.U32() != kFileVersion) return false;
    if (DB::Checksum(data + kChecksumStart, size - kChecksumStart) != header.U32()) return false;
    ByteReader in(data, size, kHeaderSize);
    const uint32_t count = in.U32();
    // Each entry takes at least kValueFixedBytes, so the count is checked against the bytes left
    // before the loop starts.
    if (!in.CanHold(count, kValueFixedBytes)) return false;
    Values values;
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        std::wstring name = in.String();
        const DWORD type = in.U32();
        const DWORD value = in.U32();
        // When a name appears twice, the later entry wins.
        values[std::move(name)] = Value{type, value};
    }
    // The entries must use up the file exactly; one byte too many fails here.
    if (!in.Ok() || in.Remaining() != 0) return false;
    values_ = std::move(values);
    return true;
}

std::vector<BYTE> FileSettingsStore::FileImage(const Values& values) const {
    ByteWriter out(kHeaderSize);
    out.PutU32At(0, kFileVersion);
    out.U32(static_cast<uint32_t>(values.size()));
    // Map order writes the names sorted, so the same values always give the same bytes.
    for (const auto& [name, value] : values) {
        out.String(name);
        out.U32(value.type);
        out.U32(value.data);
    }
    // Stores at offset 4 the checksum of the bytes from offset 8, the range that Parse checks.
    out.SealChecksum(kChecksumOffset, kChecksumStart);
    return std::move(out.Bytes());
}

bool FileSettingsStore::QueryDword(const wchar_t* subkey, const wchar_t* name, DWORD& value, DWORD type) {
    Load();
    const auto found = values_.find(ValueName(subkey, name));
    if (found == values_.end()) return false;
    // REG_NONE accepts any stored type.
    if (type != REG_NONE && found->second.type != type) return false;
    value = found->second.data;
    return true;
}

void FileSettingsStore::SetDwords(const wchar_t* subkey, const std::vector<std::pair<const wchar_t*, DWORD>>& values) {
    Load();
    Values changed = values_;
    for (const auto& [name, value] : values) changed[ValueName(subkey, name)] = Value{REG_DWORD, value};
    ReplaceFileContents(path_, FileImage(changed), open_);
    values_ = std::move(changed);
}

}  // namespace QOR40Lib::UserData
