// Helpers of the user-data tests: whole-file reads and writes, a clock the test sets, and a
// temporary-file stream that fails after a given number of bytes, as a full disk would.
#pragma once

#include "Clock.h"
#include "Exception.h"
#include "File.h"
#include "ListFile.h"
#include "TimeConv.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Testing {

inline void WriteBytes(const std::wstring& path, const std::vector<BYTE>& bytes) {
    System::File f;
    f.Create(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (!bytes.empty()) f.Write(bytes.data(), static_cast<LONGLONG>(bytes.size()));
    f.Close();
}

inline std::vector<BYTE> ReadBytes(const std::wstring& path) {
    System::File f;
    f.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    std::vector<BYTE> bytes(static_cast<size_t>(f.GetLength()));
    if (!bytes.empty()) f.Read(bytes.data(), static_cast<LONGLONG>(bytes.size()));
    return bytes;
}

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A clock standing at a time in seconds since 1970 that the test moves.
class FixedClock : public Cache::Clock {
public:
    explicit FixedClock(LONGLONG seconds) : seconds_(seconds) {}
    void Set(LONGLONG seconds) { seconds_ = seconds; }
    FILETIME NowUtc() const override { return System::SecondsToFileTime(seconds_); }
    SYSTEMTIME NowLocal() const override {
        SYSTEMTIME st{};
        const FILETIME ft = NowUtc();
        FileTimeToSystemTime(&ft, &st);
        return st;
    }
    FILETIME UtcToLocal(const FILETIME& utc) const override { return utc; }

private:
    LONGLONG seconds_;
};

// A real temporary file that takes only the first `limit` bytes written to it and then raises
// the disk-full error, as WriteFile does when the disk fills up.
class ShortWriteFile : public System::File {
public:
    explicit ShortWriteFile(LONGLONG limit) : left_(limit) {}
    void Write(const void* buffer, LONGLONG count) override {
        const LONGLONG taken = count < left_ ? count : left_;
        if (taken > 0) System::File::Write(buffer, taken);
        left_ -= taken;
        if (taken < count)
            QOR_RAISE(System::ModuleSystem, new System::Win32Exception(ERROR_DISK_FULL, L"File.Write failed. (WriteFile)"));
    }

private:
    LONGLONG left_;
};

inline UserData::TempStreamOpener FailAfter(LONGLONG limit) {
    return [limit](const std::wstring& tempPath) -> std::unique_ptr<System::Stream> {
        auto file = std::make_unique<ShortWriteFile>(limit);
        file->Create(tempPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        return file;
    };
}

}  // namespace QOR40Lib::Testing
