// Attributes, one-level and many-level directory creation, the thread's last error.
#include "platform/core/folder_handle.h"
#include "platform/core/fsops.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The thread's last error for a failure: the errno value here, the system's own code on Windows.
#ifdef _WIN32
constexpr DWORD kNotFound = ERROR_FILE_NOT_FOUND;
constexpr DWORD kPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr DWORD kExists = ERROR_ALREADY_EXISTS;
constexpr DWORD kBadName = ERROR_INVALID_NAME;
constexpr int kFileInTheWay = ERROR_FILE_EXISTS;
constexpr int kLevelIsAFile = ERROR_PATH_NOT_FOUND;
#else
constexpr DWORD kNotFound = ENOENT;
constexpr DWORD kPathNotFound = ENOENT;
constexpr DWORD kExists = EEXIST;
constexpr DWORD kBadName = EINVAL;
constexpr int kFileInTheWay = ENOTDIR;
constexpr int kLevelIsAFile = ENOTDIR;
#endif

class FsOpsTest : public ScratchDir {
protected:
    bool IsDir(const std::string& name) const { return std::filesystem::is_directory(Native(name)); }
};

} // namespace

TEST_F(FsOpsTest, Attributes)
{
    WriteFile("file", "x");
#ifdef _WIN32 // the system's own attribute bits: the directory bit tells folders from files
    EXPECT_NE(GetFileAttributesW(Path()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesW(Path("file")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesW(Path("file")), INVALID_FILE_ATTRIBUTES);
#else
    EXPECT_EQ(GetFileAttributesW(Path()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(Path("file")), FILE_ATTRIBUTE_NORMAL);
#endif
#ifndef _WIN32 // links: POSIX only
    std::filesystem::create_directory_symlink(Native(), Native("link"));
    EXPECT_EQ(GetFileAttributesW(Path("link")), FILE_ATTRIBUTE_DIRECTORY);
#endif
    EXPECT_EQ(GetFileAttributesW(Path("missing")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), kNotFound);
    EXPECT_EQ(GetFileAttributesW(CString(std::u16string{u'x', char16_t(0xDC00)})), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), kBadName);
}

TEST_F(FsOpsTest, CreateDirectoryMakesOneLevel)
{
    EXPECT_TRUE(CreateDirectoryW(Path("one"), nullptr));
    EXPECT_TRUE(IsDir("one"));
    EXPECT_FALSE(CreateDirectoryW(Path("one"), nullptr));
    EXPECT_EQ(GetLastError(), kExists);
    EXPECT_FALSE(CreateDirectoryW(Path("a\\b"), nullptr));
    EXPECT_EQ(GetLastError(), kPathNotFound);
}

TEST_F(FsOpsTest, ShCreateDirectoryMakesEveryLevel)
{
    WriteFile("file", "x");
    struct Case {
        CString path;
        int result;
    };
    const Case cases[] = {
        {Path("a\\b/c\\d"), ERROR_SUCCESS},
        {Path("a\\b/c\\d"), ERROR_ALREADY_EXISTS},
        {Path("a\\b\\\\x\\"), ERROR_SUCCESS}, // doubled and trailing separators
        {Path("a"), ERROR_ALREADY_EXISTS},
        {Path("file"), kFileInTheWay},                    // the path itself is a file
        {Path("file\\sub\\deeper"), kLevelIsAFile}, // a level on the way is a file
        {CString(std::u16string{u'x', char16_t(0xD800)}), static_cast<int>(kBadName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(corvid::Utf16ToUtf8Lossy(c.path));
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path, nullptr), c.result);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result));
    }
    EXPECT_TRUE(IsDir("a/b/c/d"));
    EXPECT_TRUE(IsDir("a/b/x"));
    EXPECT_EQ(ReadFile("file"), "x");
}

#ifndef _WIN32 // on Windows it is the system's own last error, which any call may change
TEST(LastError, IsPerThread)
{
    SetLastError(7);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(9);
    }).join();
    EXPECT_EQ(GetLastError(), 7u);
}
#endif

#ifdef _WIN32 // share modes: Windows only
// A folder another program holds open without sharing writes (as the system holds one it is
// creating) is still one files can be made in: the check of a writable output folder must not
// call it unusable.
TEST_F(FsOpsTest, AFolderHeldWithoutSharingWritesIsStillWritable)
{
    MakeDir("out");
    const std::wstring native = std::filesystem::path(corvid::test::TempDir::Utf8(Native("out"))).wstring();
    const HANDLE held = ::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FolderHandle folder = FolderHandle::Open(Path("out"), false);
    EXPECT_NO_THROW(folder.CheckWritable());
    WriteFile("out/made.txt", "made");
    EXPECT_EQ(ReadFile("out/made.txt"), "made");
    ::CloseHandle(held);
}
#endif
