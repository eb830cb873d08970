// NativePath, CFile (exclusive and shared opens, errors with path and errno) and ReplacingFile.
#include "platform/core/detail.h"
#include "platform/core/file.h"
#include "platform/core/folder_handle.h"
#include "platform/core/utf.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

class FileTest : public ScratchDir {};

int FilesIn(const std::string& folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

} // namespace

TEST(NativePath, ConvertsSeparatorsAndEncoding)
{
    EXPECT_EQ(NativePath(u"a\\b/c\\\u00E9.txt"), "a/b/c/\xC3\xA9.txt");
    EXPECT_EQ(NativePath(u"\\\\x"), "//x");
    EXPECT_EQ(NativePath(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(NativePath(u""), "");
}

TEST(NativePath, RejectsUnconvertiblePaths)
{
    const CString bad[] = {
        CString(std::u16string{u'a', char16_t(0xD800), u'b'}),
        CString(std::u16string{u'a', char16_t(0xDC00)}),
        CString(u"a\0b", 3),
    };
    for (const CString& path : bad) {
        try {
            NativePath(path);
            ADD_FAILURE() << "no exception";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.Operation(), "convert");
            EXPECT_EQ(e.OsError(), 0);
            EXPECT_EQ(e.Path(), path);
            EXPECT_FALSE(e.Reason().empty());
        }
    }
}

TEST_F(FileTest, WritesReadsSeeksAndMeasures)
{
    CFile out;
    ASSERT_TRUE(out.Open(Path("data.bin"), CFile::modeCreate | CFile::modeWrite));
    out.Write("hello world", 11);
    EXPECT_EQ(out.GetPosition(), 11u);
    EXPECT_EQ(out.GetLength(), 11u);
    out.Close();
    EXPECT_FALSE(out.IsOpen());

    CFile in;
    ASSERT_TRUE(in.Open(Path("data.bin"), CFile::modeRead));
    EXPECT_EQ(in.Seek(6, CFile::begin), 6u);
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 5u); // short only at the end of the file
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(in.Seek(-5, CFile::end), 6u);
    in.ReadExactly(buffer, 5);
    try {
        in.ReadExactly(buffer, 1);
        ADD_FAILURE() << "read past the end";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Operation(), "read");
        EXPECT_EQ(e.Path(), Path("data.bin"));
    }
}

TEST_F(FileTest, AppendFromCopiesARangeAtThePositionAndNamesWhoseFailureItIs)
{
    // Large enough for the system's copy to run in several steps, and odd-sized.
    std::string source(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 131 + i / 4093);
    WriteFile("source.bin", source);
    CFile in;
    ASSERT_TRUE(in.Open(Path("source.bin"), CFile::modeRead | CFile::shareDenyNone));

    struct Range {
        std::uint64_t offset;
        std::uint64_t count;
    };
    const Range ranges[] = {{0, 0}, {5, 1}, {100, 70000}, {1, source.size() - 1}, {source.size() - 3, 3}};
    CFile out;
    ASSERT_TRUE(out.Open(Path("out.bin"), CFile::modeCreate | CFile::modeWrite));
    out.Write("head", 4);
    std::string expected = "head";
    for (const Range& r : ranges) {
        out.AppendFrom(in, r.offset, r.count);
        expected += source.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.count));
        EXPECT_EQ(out.GetPosition(), expected.size()) << r.offset << "+" << r.count;
    }
    out.Write("tail", 4); // goes on where the copies ended
    expected += "tail";
#ifndef _WIN32                       // a positioned read moves a synchronous handle's position on Windows
    EXPECT_EQ(in.GetPosition(), 0u); // the source's position stays
#endif
    out.Close();
    EXPECT_TRUE(ReadFile("out.bin") == expected);

    // Past the source's end: its read fails, named after it, and what fitted was copied.
    CFile cut;
    ASSERT_TRUE(cut.Open(Path("cut.bin"), CFile::modeCreate | CFile::modeWrite));
    try {
        cut.AppendFrom(in, source.size() - 10, 11);
        ADD_FAILURE() << "a copy past the source's end succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Operation(), "read");
        EXPECT_EQ(e.Path(), Path("source.bin"));
    }
#ifndef _WIN32 // /dev/full: Linux only
    CFile full;
    ASSERT_TRUE(full.Open(u"\\dev\\full", CFile::modeWrite));
    try {
        full.AppendFrom(in, 0, 100000);
        ADD_FAILURE() << "a copy to /dev/full succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Operation(), "write");
        EXPECT_EQ(e.OsError(), ENOSPC);
        EXPECT_EQ(e.Path(), CString(u"\\dev\\full"));
    }
#endif
}

TEST_F(FileTest, OpenIsExclusiveAndAFailedCreateDoesNotEmptyTheHeldFile)
{
    WriteFile("held.txt", "precious");
    CFile holder;
    ASSERT_TRUE(holder.Open(Path("held.txt"), CFile::modeRead));

    const UINT modes[] = {CFile::modeRead, CFile::modeWrite, CFile::modeCreate | CFile::modeWrite,
                          CFile::modeCreate | CFile::modeReadWrite};
    for (UINT mode : modes) {
        SCOPED_TRACE(mode);
        CFile second;
        CFileException error;
        EXPECT_FALSE(second.Open(Path("held.txt"), mode, &error));
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(error.Operation(), "open");
        EXPECT_EQ(error.OsError(), EWOULDBLOCK);
        EXPECT_EQ(error.Reason(), "file is in use");
        EXPECT_EQ(error.Path(), Path("held.txt"));
    }
#ifdef _WIN32
    // Held without sharing, the file shuts out every other program too, this test's own reads.
    EXPECT_FALSE(std::ifstream(Native("held.txt")).is_open());
#else
    EXPECT_EQ(ReadFile("held.txt"), "precious");
#endif

    holder.Close();
    EXPECT_EQ(ReadFile("held.txt"), "precious");
    CFile after;
    ASSERT_TRUE(after.Open(Path("held.txt"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(after.GetLength(), 0u); // once free, modeCreate empties it
}

// Readers share a file: any number of them hold it at once, beside a reader that holds nothing,
// while every open that would write, and one without sharing, is shut out for as long as one of
// them holds it; a file held by a writer or without sharing shuts them out in turn.
TEST_F(FileTest, ReadersShareAFileThatWritersCannotOpen)
{
    WriteFile("shared.txt", "precious");
    constexpr UINT kReader = CFile::modeRead | CFile::shareDenyWrite;
    CFile first;
    CFile second;
    ASSERT_TRUE(first.Open(Path("shared.txt"), kReader));
    ASSERT_TRUE(second.Open(Path("shared.txt"), kReader));

    struct Case {
        const char* name;
        UINT mode;
        bool opens;
    };
    const Case cases[] = {
        {"a third reader", kReader, true},
        {"a reader that holds nothing", CFile::modeRead | CFile::shareDenyNone, true},
        {"a reader without sharing", CFile::modeRead, false},
        {"a writer", CFile::modeWrite, false},
        {"a writer asking to share", CFile::modeWrite | CFile::shareDenyWrite, false},
        {"a writer that empties the file", CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite, false},
        {"a reader and writer", CFile::modeReadWrite | CFile::shareDenyNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFile file;
        CFileException error;
        EXPECT_EQ(file.Open(Path("shared.txt"), c.mode, &error) != FALSE, c.opens);
        if (c.opens) continue;
        EXPECT_EQ(error.OsError(), EWOULDBLOCK);
        EXPECT_EQ(error.Reason(), "file is in use");
    }
    // One reader left still keeps writers out.
    first.Close();
    {
        CFile writer;
        EXPECT_FALSE(writer.Open(Path("shared.txt"), CFile::modeCreate | CFile::modeWrite));
    }
    second.Close();
    EXPECT_EQ(ReadFile("shared.txt"), "precious");

    for (const UINT holderMode : {UINT{CFile::modeWrite}, UINT{CFile::modeRead}}) {
        SCOPED_TRACE(holderMode);
        CFile holder;
        ASSERT_TRUE(holder.Open(Path("shared.txt"), holderMode));
        CFile reader;
        CFileException error;
        EXPECT_FALSE(reader.Open(Path("shared.txt"), kReader, &error));
        EXPECT_EQ(error.Reason(), "file is in use");
    }

#ifndef _WIN32
    // Another program's shared lock lets readers in and keeps writers out, as one of ours does.
    const int other = ::open(Native("shared.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    CFile reader;
    EXPECT_TRUE(reader.Open(Path("shared.txt"), kReader));
    CFile writer;
    EXPECT_FALSE(writer.Open(Path("shared.txt"), CFile::modeWrite));
    ::close(other);
#endif
}

TEST_F(FileTest, OpenFailuresAreReported)
{
    MakeDir("folder");
#ifndef _WIN32 // FIFOs: POSIX only
    ASSERT_EQ(::mkfifo(Native("fifo").c_str(), 0666), 0);
#endif
    struct Case {
        const char* name;
        UINT mode;
        int osError;
    };
    const Case cases[] = {
        {"missing", CFile::modeRead, ENOENT},
        {"folder", CFile::modeRead, EISDIR},
        {"folder", CFile::modeCreate | CFile::modeWrite, EISDIR},
#ifndef _WIN32
        {"fifo", CFile::modeRead, 0}, // refused, and without hanging for a writer
#endif
        {"missing/sub", CFile::modeCreate | CFile::modeWrite, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(Path(c.name), c.mode, &error));
        EXPECT_EQ(error.Operation(), "open");
        EXPECT_EQ(error.OsError(), c.osError);
        EXPECT_FALSE(error.Reason().empty());
        EXPECT_FALSE(file.Open(Path(c.name), c.mode)); // no error object: still just FALSE
    }
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(CString(std::u16string{u'x', char16_t(0xD800)}), CFile::modeRead, &error));
    EXPECT_EQ(error.Operation(), "convert");
}

#ifndef _WIN32 // /dev/full: Linux only
TEST(FileErrors, WriteFailureCarriesPathErrnoAndReason)
{
    CFile full;
    ASSERT_TRUE(full.Open(u"\\dev\\full", CFile::modeWrite));
    try {
        full.Write("x", 1);
        ADD_FAILURE() << "write to /dev/full succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Operation(), "write");
        EXPECT_EQ(e.OsError(), ENOSPC);
        EXPECT_EQ(e.Path(), CString(u"\\dev\\full"));
        EXPECT_FALSE(e.Reason().empty());
        const std::string what = e.what();
        EXPECT_NE(what.find("\\dev\\full"), std::string::npos);
        EXPECT_NE(what.find(e.Reason()), std::string::npos);
    }
}
#endif

TEST_F(FileTest, ReplacingFileCommitReplacesWithUsualPermissions)
{
    WriteFile("out.pak", "old");
#ifndef _WIN32
    const mode_t oldMask = ::umask(022);
#endif
    {
        ReplacingFile out;
        out.Create(Path("out.pak"));
        out.File().Write("new contents", 12);
        EXPECT_EQ(ReadFile("out.pak"), "old"); // untouched until Commit
        EXPECT_EQ(FilesIn(m_root), 2);
        out.Commit();
    }
    EXPECT_EQ(ReadFile("out.pak"), "new contents");
    EXPECT_EQ(FilesIn(m_root), 1);
#ifndef _WIN32 // modes: POSIX only
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(Native("out.pak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

TEST_F(FileTest, ReplacingFileWithoutCommitLeavesTheOldFile)
{
    WriteFile("out.pak", "old");
    {
        ReplacingFile out;
        out.Create(Path("out.pak"));
        out.File().Write("half", 4);
    }
    {
        ReplacingFile out;
        out.Create(Path("out.pak"));
        out.File().Write("half", 4);
        out.Discard();
        out.Discard(); // twice is harmless
    }
    EXPECT_EQ(ReadFile("out.pak"), "old");
    EXPECT_EQ(FilesIn(m_root), 1);
}

TEST_F(FileTest, ReplacingFileFailedCommitLeavesNoTemporary)
{
    // The final path is a non-empty folder: the rename fails, the temporary file goes.
    MakeDir("out.pak");
    WriteFile("out.pak/inner", "x");
    ReplacingFile out;
    out.Create(Path("out.pak"));
    out.File().Write("data", 4);
    try {
        out.Commit();
        ADD_FAILURE() << "rename over a folder succeeded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.Operation(), "rename");
        EXPECT_NE(e.OsError(), 0);
        EXPECT_EQ(e.Path(), Path("out.pak"));
    }
    EXPECT_EQ(FilesIn(m_root), 1);

    ReplacingFile nowhere;
    EXPECT_THROW(nowhere.Create(Path("missing/out.pak")), CFileException);
    EXPECT_EQ(FilesIn(m_root), 1);
}

TEST_F(FileTest, ReplacingFileHandlesLongFinalNames)
{
#ifdef _WIN32
    constexpr std::size_t kNameMax = 255; // UTF-16 units of one name on NTFS
#else
    constexpr std::size_t kNameMax = NAME_MAX;
#endif
    const std::string name(kNameMax - 4, 'n');
    WriteFile(name + ".pak", "old");
    ReplacingFile out;
    out.Create(Path(name + ".pak"));
    out.File().Write("new", 3);
    out.Commit();
    EXPECT_EQ(ReadFile(name + ".pak"), "new");
    EXPECT_EQ(FilesIn(m_root), 1);
}

// A file made without a name shows nowhere until CommitIfNew(); what stands at the final name
// decides whether it goes there at once (nothing), or waits for the caller's Commit() under a
// temporary name of its own (a file, a link, a folder), exactly as a named temporary would.
// What stands there is put there after the file was created, as a name that appears between a
// look and the commit: CommitIfNew() never replaces it, whichever way the file was made.
TEST_F(FileTest, CommitIfNewNeverReplacesWhatAppearedMeanwhile)
{
    enum class Standing { Nothing, OlderFile, LinkOutside, FullFolder };
    struct Case {
        const char* what;
        Standing standing; // what stands at "out.dat" once the file is written
        bool committedAtOnce;
        bool commitSucceeds; // of the Commit() that follows when it was not
    };
    const Case cases[] = {
        {"nothing there", Standing::Nothing, true, true},
        {"an older file", Standing::OlderFile, false, true},
#ifndef _WIN32 // links: POSIX only
        {"a link to a file outside", Standing::LinkOutside, false, true},
#endif
        {"a folder with a file in it", Standing::FullFolder, false, false},
    };
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? ", made unnamed" : ", made under a temporary name"));
            std::filesystem::remove_all(Native("out.dat"));
            std::filesystem::remove(Native("victim"));
            const int before = FilesIn(m_root);

            const FolderHandle folder = FolderHandle::Open(Path(), false);
            ReplacingFile out;
            if (unnamed) {
                out.CreateUnnamed(folder, u"out.dat", Path("out.dat"));
            } else {
                out.Create(folder, u"out.dat", Path("out.dat"));
            }
            out.File().Write("new", 3);
#ifndef _WIN32 // Windows has no unnamed files: there CreateUnnamed() is Create()
            if (unnamed) EXPECT_EQ(FilesIn(m_root), before); // nothing to see while it is written
#endif

            switch (c.standing) {
            case Standing::Nothing: break;
            case Standing::OlderFile: WriteFile("out.dat", "old"); break;
            case Standing::LinkOutside:
#ifndef _WIN32
                WriteFile("victim", "keep");
                ASSERT_EQ(::symlink(Native("victim").c_str(), Native("out.dat").c_str()), 0);
#endif
                break;
            case Standing::FullFolder:
                MakeDir("out.dat");
                WriteFile("out.dat/inner", "x");
                break;
            }

            EXPECT_EQ(out.CommitIfNew(), c.committedAtOnce);
            if (!c.committedAtOnce) {
                // Still there as it was.
                if (c.standing == Standing::OlderFile) EXPECT_EQ(ReadFile("out.dat"), "old");
                if (c.standing == Standing::LinkOutside) EXPECT_TRUE(std::filesystem::is_symlink(Native("out.dat")));
                if (c.commitSucceeds) {
                    out.Commit();
                } else {
                    EXPECT_THROW(out.Commit(), CFileException);
                }
            }
            out.Discard();
            if (c.commitSucceeds) {
                EXPECT_EQ(ReadFile("out.dat"), "new");
                EXPECT_FALSE(std::filesystem::is_symlink(Native("out.dat")));
            }
            if (std::filesystem::exists(Native("victim"))) EXPECT_EQ(ReadFile("victim"), "keep");
            // No temporary left: "out.dat" (and the link's target).
            EXPECT_EQ(FilesIn(m_root), before + (c.standing == Standing::LinkOutside ? 2 : 1));
        }
    }
}

TEST_F(FileTest, UnnamedFileDiscardedLeavesNothing)
{
    const FolderHandle folder = FolderHandle::Open(Path(), false);
    {
        ReplacingFile out;
        out.CreateUnnamed(folder, u"gone.dat", Path("gone.dat"));
        out.File().Write("half", 4);
    } // destroyed unfinished
    ReplacingFile out;
    out.CreateUnnamed(folder, u"gone.dat", Path("gone.dat"));
    out.File().Write("half", 4);
    out.Discard();
    EXPECT_EQ(FilesIn(m_root), 0);
}

namespace {

// Only the form our own temporaries have, so that nothing of the user's is taken for one.
TEST(TemporaryNameTest, MatchesOnlyTheFormOfOurTemporaries)
{
    const struct {
        std::u16string_view name;
        bool temporary;
    } cases[] = {
        {u".A.TXT.corvid-AbC123", true},    {u".x.corvid-000000", true}, {u"..corvid-ABCDEF.corvid-zzzzzz", true},
        {u"A.TXT.corvid-AbC123", false},    // no leading dot
        {u".corvid-AbC123", false},         // no final name
        {u".A.TXT.corvid-AbC12", false},    // five letters
        {u".A.TXT.corvid-AbC1234", false},  // seven letters
        {u".A.TXT.corvid-AbC_23", false},   // not a letter or digit
        {u"DATA.PAK.corvid-commit", false}, // a pack's commit record
        {u".A.TXT.Corvid-AbC123", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << corvid::Utf16ToUtf8Lossy(c.name);
    }
}

} // namespace

namespace {

// Sets a file's modification time `seconds` into the past, as a killed run's file would have.
void Age(const std::string& path, int seconds)
{
    const auto when = std::filesystem::last_write_time(path) - std::chrono::seconds(seconds);
    std::filesystem::last_write_time(path, when);
}

// Only what a killed run of ours left goes: our form of name, held by nobody, not written to
// lately; for one final name when asked.
TEST_F(FileTest, AbandonedTemporariesAreRemovedAndNothingElse)
{
    const struct {
        const char* name;
        bool old;
        bool removed; // by a clean-up for "DATA.PAK"
    } files[] = {
        {".DATA.PAK.corvid-AbC123", true, true},
        {".DATA.PAK.corvid-Fresh1", false, false}, // may be a writer's that is not locked yet
        {".OTHER.PAK.corvid-AbC123", true, false}, // another final name
        {".DATA.PAK.corvid-AbC12", true, false},   // not our form
        {"DATA.PAK", true, false},
        {"DATA.PAK.corvid-commit", true, false},
    };
    for (const auto& f : files) {
        // The record is a whole one (of another pair): one that cannot be read would keep the
        // sweep from taking anything, since what it names is unknown.
        WriteFile(f.name, std::string(f.name).ends_with("commit")
                              ? corvid::detail::EncodeRecord(
                                    {{".X.PAK.corvid-aaaaaa", "X.PAK"}, {".X.PAK.MAN.corvid-bbbbbb", "X.PAK.MAN"}})
                              : std::string("left"));
        if (f.old) Age(Native(f.name), 3600);
    }
    // One held by a running writer (an exclusive open) stays however old it is.
    WriteFile(".DATA.PAK.corvid-Held99", "held");
    Age(Native(".DATA.PAK.corvid-Held99"), 3600);
    CFile held;
    ASSERT_TRUE(held.Open(Path(".DATA.PAK.corvid-Held99"), CFile::modeRead));

    const FolderHandle folder = FolderHandle::Open(Path(), false);
    EXPECT_EQ(RemoveAbandonedTemporaries(folder, "DATA.PAK"), 1u);
    for (const auto& f : files) EXPECT_EQ(!std::filesystem::exists(Native(f.name)), f.removed) << f.name;
    EXPECT_TRUE(std::filesystem::exists(Native(".DATA.PAK.corvid-Held99")));

    // For any final name: the other one goes too; the held one stays until it is let go.
    EXPECT_EQ(RemoveAbandonedTemporaries(folder), 1u);
    EXPECT_FALSE(std::filesystem::exists(Native(".OTHER.PAK.corvid-AbC123")));
    held.Close();
    EXPECT_EQ(RemoveAbandonedTemporaries(folder), 1u);
    EXPECT_FALSE(std::filesystem::exists(Native(".DATA.PAK.corvid-Held99")));
}

#ifndef _WIN32 // a held file's time cannot be set on Windows, the hold shuts that out too
// A finished temporary file stays held after its close until it is renamed: a clean-up between
// the two (another run's) leaves it, however old it looks.
TEST_F(FileTest, AClosedTemporaryStaysHeldUntilItIsRenamed)
{
    const FolderHandle folder = FolderHandle::Open(Path(), false);
    ReplacingFile file;
    file.Create(folder, u"DATA.PAK", Path("DATA.PAK"));
    file.File().Write("data", 4);
    const std::string tempName = file.TempName();
    ReplacingFile::Detached detached = file.Detach();
    Age(Native(tempName), 3600);
    EXPECT_EQ(RemoveAbandonedTemporaries(folder, "DATA.PAK"), 0u);
    EXPECT_TRUE(std::filesystem::exists(Native(tempName)));
    detached.hold.Release(); // as if its writer were killed
    EXPECT_EQ(RemoveAbandonedTemporaries(folder, "DATA.PAK"), 1u);
    EXPECT_FALSE(std::filesystem::exists(Native(tempName)));
}
#endif

} // namespace
