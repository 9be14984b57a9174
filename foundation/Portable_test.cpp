#include "Portable.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

using namespace QOR40Lib::System;
using QOR40Lib::Testing::TempDir;

namespace {

void MakeFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

// Only a file named "portable" in the program's own folder counts: a folder of that name, or a
// marker in the folder above, leaves the program installed-style.
TEST(PortableFolder, OnlyAMarkerFileBesideTheProgramCounts) {
    TempDir dir;
    const std::wstring program = dir.File(L"zorvex.exe");
    EXPECT_EQ(PortableFolderOf(program), L"");

    ASSERT_TRUE(CreateDirectoryW(dir.File(L"portable").c_str(), nullptr));
    EXPECT_EQ(PortableFolderOf(program), L"") << "a folder named portable is no marker";
    ASSERT_TRUE(RemoveDirectoryW(dir.File(L"portable").c_str()));

    ASSERT_TRUE(CreateDirectoryW(dir.File(L"bin").c_str(), nullptr));
    MakeFile(dir.File(L"PORTABLE"));
    EXPECT_EQ(PortableFolderOf(dir.Path() + L"\\bin\\zorvex.exe"), L"") << "the marker lies one folder up";
    EXPECT_EQ(PortableFolderOf(program), dir.Path()) << "names are compared as the file system does";
}

TEST(PortableFolder, TheRunningTestProgramHasNoMarker) {
    EXPECT_EQ(PortableFolder(), L"");
    EXPECT_EQ(PortableDataFolder(), L"");
}

}  // namespace
