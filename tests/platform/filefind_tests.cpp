// CFileFind: NTFS order, what each entry is, names that are not UTF-8, patterns and errors.
#include "platform/core/filefind.h"
#include "platform/core/fsops.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#undef FindNextFile // the system's macro for FindNextFileW, not CFileFind's member
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class FileFindTest : public ScratchDir {
protected:
    // Every entry of `pattern`, visited the way the procedures loop.
    std::vector<CString> List(const CString& pattern, bool paths = false)
    {
        std::vector<CString> out;
        CFileFind finder;
        BOOL more = finder.FindFile(pattern);
        while (more) {
            more = finder.FindNextFile();
            out.push_back(paths ? finder.GetFilePath() : finder.GetFileName());
        }
        return out;
    }
};

} // namespace

TEST_F(FileFindTest, ListsInNtfsOrder)
{
    // Upper-cased units decide ("_" 0x5F after "Z" 0x5A; "é" sorts with "É" 0xC9; final sigma
    // with Σ), then the raw units break ties ("A" before "a"); shorter prefix first; beyond the
    // BMP the surrogate units compare as they are.
#ifdef _WIN32
    // Names that differ only in case are one name there: one of each, in the same order.
    const std::vector<std::u16string> expected = {
        u"1", u"10", u"a", u"AB", u"b", u"e", u"f", u"Z", u"zz", u"_x", u"\u00E9", u"\u03C3", u"\U0001F600", u"\uE000",
    };
#else
    const std::vector<std::u16string> expected = {
        u"1", u"10", u"A",  u"a",      u"AB",     u"aB",     u"ab",     u"b",      u"e",          u"f",
        u"Z", u"zz", u"_x", u"\u00C9", u"\u00E9", u"\u03A3", u"\u03C2", u"\u03C3", u"\U0001F600", u"\uE000",
    };
#endif
    // Created in reverse so that the directory's own order is unlikely to match by chance.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        WriteFile(*corvid::Utf16ToUtf8(*it), "x");
    }
    const std::vector<CString> listed = List(Path() + u"\\*.*");
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(corvid::Utf16ToUtf8Lossy(listed[i]), corvid::Utf16ToUtf8Lossy(expected[i])) << "position " << i;
    }
}

TEST(NtfsNameLess, IsAStrictOrder)
{
    struct Case {
        std::u16string a, b;
        bool less;
    };
    const Case cases[] =
        {
            {u"a", u"A", false},
            {u"A", u"a", true},
            {u"a", u"a", false},
            {u"abc", u"ABD", true},
            {u"ABD", u"abc", false},
            {u"Ab", u"aB", true},
            {u"_", u"z", false},
            {u"_", u"\u00E0", true},
            {u"", u"a", true},
            {u"\u00FF", u"\u0178", true},
            {u"\u0178", u"\u00FF", false}, // ÿ upper-cases to Ÿ; raw 0xFF wins
        };
    for (const Case& c : cases) {
        EXPECT_EQ(corvid::NtfsNameLess(c.a, c.b), c.less)
            << corvid::Utf16ToUtf8Lossy(c.a) << " < " << corvid::Utf16ToUtf8Lossy(c.b);
    }
}

TEST(NtfsUpcase, MapsUnitsAsTheFixedTableSays)
{
    // One unit from each kind of run in the table (consecutive, every other unit, one alone,
    // across blocks) and units it must leave alone: a wrong run would reorder trees on one
    // system only.
    struct Case {
        char16_t unit, upper;
    };
    const Case cases[] = {
        {u'a', u'A'},         {u'z', u'Z'},         {u'{', u'{'},         {0x00B5, 0x039C}, {0x00E0, 0x00C0},
        {0x00F7, 0x00F7},     {0x00FF, 0x0178},     {0x0100, 0x0100},     {0x0101, 0x0100}, {0x017F, 0x0053},
        {0x0131, 0x0049},     {0x0345, 0x0399},     {0x03C2, 0x03A3},     {0x0430, 0x0410}, {0x0561, 0x0531},
        {0x10D0, 0x1C90},     {0x1F80, 0x1F88},     {0x2170, 0x2160},     {0x24D0, 0x24B6}, {0x2D00, 0x10A0},
        {0xA641, 0xA640},     {0xFF41, 0xFF21},     {0x00DF, 0x00DF},     {0x0149, 0x0149}, {0x1E9E, 0x1E9E},
        {0xD800, 0xD800},     {0xDFFF, 0xDFFF},     {0x4E2D, 0x4E2D},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<unsigned>(corvid::NtfsUpcase(std::u16string(1, c.unit))[0]), static_cast<unsigned>(c.upper))
            << "unit " << std::hex << static_cast<unsigned>(c.unit);
    }
}

#ifndef _WIN32 // links, FIFOs, inodes and names that are not UTF-8: POSIX only
TEST_F(FileFindTest, TellsWhatEachEntryIs)
{
    WriteFile("file", "12345");
    MakeDir("dir");
    ASSERT_EQ(::symlink("dir", Native("link-to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("file", Native("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Native("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(Native("fifo").c_str(), 0666), 0);
    struct stat fileStat {};
    ASSERT_EQ(::stat(Native("file").c_str(), &fileStat), 0);

    struct Expect {
        const char16_t* name;
        CFileFind::Kind kind;
        std::uint64_t length;
        int statError;
    };
    const Expect expected[] = {
        {u"dangling", CFileFind::Kind::Broken, 0, ENOENT},
        {u"dir", CFileFind::Kind::Directory, 0, 0},
        {u"fifo", CFileFind::Kind::Other, 0, 0},
        {u"file", CFileFind::Kind::File, 5, 0},
        {u"link-to-dir", CFileFind::Kind::Directory, 0, 0},
        {u"link-to-file", CFileFind::Kind::File, 5, 0},
    };
    CFileFind finder;
    BOOL more = finder.FindFile(Path() + u"\\*.*");
    EXPECT_THROW(finder.GetFileName(), std::logic_error); // nothing current yet
    std::size_t i = 0;
    while (more) {
        more = finder.FindNextFile();
        ASSERT_LT(i, std::size(expected));
        const Expect& e = expected[i++];
        SCOPED_TRACE(corvid::Utf16ToUtf8Lossy(e.name));
        EXPECT_EQ(finder.GetFileName(), CString(e.name));
        EXPECT_EQ(finder.GetKind(), e.kind);
        EXPECT_EQ(finder.IsDirectory(), e.kind == CFileFind::Kind::Directory ? TRUE : FALSE);
        EXPECT_EQ(finder.GetLength(), e.length);
        EXPECT_EQ(finder.GetStatError(), e.statError);
        EXPECT_TRUE(finder.IsNameValid());
        EXPECT_FALSE(finder.IsDots());
        if (e.kind == CFileFind::Kind::File) { // links are followed to the file itself
            EXPECT_EQ(finder.GetDeviceId(), static_cast<std::uint64_t>(fileStat.st_dev));
            EXPECT_EQ(finder.GetInodeId(), static_cast<std::uint64_t>(fileStat.st_ino));
        }
    }
    EXPECT_EQ(i, std::size(expected));
    EXPECT_FALSE(finder.FindNextFile()); // past the end it stays FALSE
    EXPECT_EQ(finder.GetFileName(), CString(u"link-to-file"));
}

TEST_F(FileFindTest, FlagsNamesThatAreNotUtf8)
{
    WriteFile("bad\xFF", "x");
    WriteFile("good", "x");
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(Path() + u"\\*"));
    finder.FindNextFile();
    EXPECT_EQ(finder.GetFileName(), CString(u"bad\uFFFD"));
    EXPECT_FALSE(finder.IsNameValid());
    EXPECT_EQ(finder.GetKind(), CFileFind::Kind::File); // stat'ed by its raw name
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), CString(u"good"));
    EXPECT_TRUE(finder.IsNameValid());
}
#endif

TEST_F(FileFindTest, PatternsAndPaths)
{
    MakeDir("d");
    WriteFile("d/one", "1");
    const CString folder = Path("d");
    const CString patterns[] = {folder + u"\\*.*", folder + u"/*", folder + u"\\", folder + u"\\\\*.*",
                                folder + u"/*.*"};
    for (const CString& pattern : patterns) {
        SCOPED_TRACE(corvid::Utf16ToUtf8Lossy(pattern));
        EXPECT_EQ(List(pattern, true), std::vector<CString>{folder + u"\\one"});
    }
}

TEST_F(FileFindTest, EmptyMissingAndUnsupported)
{
    MakeDir("empty");
    WriteFile("file", "x");
    struct Case {
        CString pattern;
        int error;
    };
    const Case cases[] = {
        {Path("empty") + u"\\*.*", 0},
        {Path("missing") + u"\\*.*", ENOENT},
        {Path("file") + u"\\*.*", ENOTDIR},
        {Path() + u"\\*.txt", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(corvid::Utf16ToUtf8Lossy(c.pattern));
        CFileFind finder;
        SetLastError(12345);
        EXPECT_FALSE(finder.FindFile(c.pattern));
#ifdef _WIN32
        // Wine says ERROR_INVALID_NAME for a pattern below a file, where Windows says ERROR_DIRECTORY.
        if (c.error == ENOTDIR) {
            EXPECT_TRUE(finder.GetLastError() == ENOTDIR || finder.GetLastError() == EINVAL) << finder.GetLastError();
        } else {
            EXPECT_EQ(finder.GetLastError(), c.error);
        }
        // The thread's last error is the system's own code there; it tells failure as well.
        EXPECT_EQ(GetLastError() != 0, c.error != 0) << GetLastError();
#else
        EXPECT_EQ(finder.GetLastError(), c.error);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
#endif
        EXPECT_FALSE(finder.FindNextFile());
    }
}
