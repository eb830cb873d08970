// Faults from outside the archive: writes that fail part-way through (RLIMIT_FSIZE, a full
// tmpfs), output folders that cannot be created because a file is in the way, and files of a
// pack that vanish or shrink between the listing and the read. For each: what existed before
// is kept, no half-written or temporary file is left, one clear message, a non-zero exit.
#include "archive_builder.h"
#include "corvidpak_runner.h"
#include "recording_boxes.h"

#include "pack/pack_archive.h"
#include "platform/core/utf.h"
#include "platform/core/window.h"
#include "res/strings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

#ifndef _WIN32
#include <sys/mount.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Lossy(text); }

struct Result {
    int exitCode = -1;
    std::string err;
};

// Runs corvidpak with stdin and stdout empty and stderr into `errFile`; with `fileSizeLimit`
// the child gets that RLIMIT_FSIZE and ignores SIGXFSZ, so a write past it fails with EFBIG.
Result Corvidpak(const std::vector<std::string>& args, const fs::path& errFile, std::uint64_t fileSizeLimit = 0)
{
    RunOptions options;
    options.fileSizeLimit = fileSizeLimit;
    const RunResult run = RunCorvidpak(CORVIDPAK_PATH, args, errFile.parent_path(), options);
    WriteText(errFile, run.err);
    return {run.exitCode, run.err};
}

// Bytes that deflate barely compresses, so the data file is about as large as the tree.
std::string Noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

#ifndef _WIN32 // a tmpfs mount: Linux only
// A file system of `size` bytes mounted over `where` while the object lives. Needs root (or
// CAP_SYS_ADMIN); Mounted() tells whether it worked.
class TinyFileSystem {
public:
    // `inodes`: the most files and folders it holds (0: tmpfs's default).
    TinyFileSystem(const fs::path& where, const std::string& size, int inodes = 0) : m_where(where)
    {
        fs::create_directories(where);
        std::string options = "size=" + size + ",mode=0755";
        if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
        if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            m_mounted = true;
        } else {
            m_error = std::strerror(errno);
        }
    }
    ~TinyFileSystem()
    {
        if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }

private:
    fs::path m_where;
    bool m_mounted = false;
    std::string m_error;
};
#endif

class FaultTest : public ::testing::Test {
public: // the parameterised cases build their archives through these
    const fs::path& Root() const { return m_tmp.Path(); }
    fs::path Err() const { return Root() / "stderr.txt"; }

    // src/ holds a tree of `files` incompressible files of `size` bytes.
    void MakeSource(int files, std::size_t size)
    {
        fs::create_directories(Root() / "src" / "SUB");
        for (int i = 0; i < files; ++i) {
            const fs::path where = Root() / "src" / (i % 2 ? "SUB" : "") / ("F" + std::to_string(i) + ".DAT");
            WriteText(where, Noise(size, static_cast<unsigned>(i)));
        }
    }

    // arc/DATA.PAK: MEDIA/ holds A.TXT, OLD.DAT (`bigSize` bytes of noise) and B.TXT.
    void WriteArchive(const Bytes& manifest, const DataFileBuilder& data)
    {
        fs::create_directories(Root() / "arc");
        WriteBytes(Root() / "arc" / "DATA.PAK", data.Data());
        WriteBytes(Root() / "arc" / "DATA.PAK.MAN", manifest);
    }

    void MakeArchive(std::size_t bigSize)
    {
        DataFileBuilder data;
        const std::uint32_t big = data.Add(Noise(bigSize, 7));
        const std::uint32_t a = data.Add("aaaa");
        const std::uint32_t b = data.Add("bb");
        fs::create_directories(Root() / "arc");
        WriteBytes(Root() / "arc" / "DATA.PAK", data.Data());
        WriteBytes(Root() / "arc" / "DATA.PAK.MAN", ManifestBuilder()
                                                        .Folder(u"MEDIA/", 3)
                                                        .File(u"A.TXT", a, 4)
                                                        .File(u"OLD.DAT", big, static_cast<std::uint32_t>(bigSize))
                                                        .File(u"B.TXT", b, 2)
                                                        .Data());
    }

    // The archive, and an output folder where OLD.DAT is already there with other contents.
    void MakeArchiveOverOldFile(const fs::path& out, std::size_t bigSize)
    {
        MakeArchive(bigSize);
        fs::create_directories(out / "MEDIA");
        WriteText(out / "MEDIA" / "OLD.DAT", "the old file");
    }

    // Expects a failed pack: exit 2, one failure message naming the target, the old archive
    // untouched and nothing else beside it.
    void ExpectFailedPackKeptOldArchive(const Result& run, const fs::path& targetDir, const Tree& oldArchive)
    {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(Count(run.err, Utf8(text::kPackFailed)), 1u) << run.err;
        EXPECT_NE(run.err.find(Utf8(text::kReasonCreateOutput)), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(Utf8(text::kPackFinished)), std::string::npos) << run.err;
        EXPECT_EQ(Snapshot(targetDir), oldArchive) << "an old archive stays, no temporary file is left";
    }

    // Expects an unpack that failed on OLD.DAT alone: exit 1, the old file kept whole, the small
    // files written, no temporary file left, the failure reported with its reason and counted once.
    void ExpectUnpackKeptOldFile(const Result& run, const fs::path& out, const std::string& reason)
    {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(
            Snapshot(out),
            (Tree{{"MEDIA/", ""}, {"MEDIA/A.TXT", "aaaa"}, {"MEDIA/B.TXT", "bb"}, {"MEDIA/OLD.DAT", "the old file"}}));
        EXPECT_NE(run.err.find("MEDIA/OLD.DAT: " + reason), std::string::npos) << run.err;
        // The failure is told once, and the summary counts it.
        std::string summary = Utf8(text::kCliUnpackFailedCount);
        summary.replace(summary.find("%1"), 2, "1");
        EXPECT_EQ(Count(run.err, summary), 1u) << run.err;
        EXPECT_EQ(Count(run.err, "MEDIA/OLD.DAT: "), 1u) << run.err;
        EXPECT_EQ(run.err.find(Utf8(text::kUnpackFinished)), std::string::npos) << run.err;
    }

private:
    TempDir m_tmp;
};

// POSIX only: Windows has neither a file-size limit for a process nor a tmpfs to mount.
#ifndef _WIN32
// Which of the pack's two files runs into the limit: the data file (large files) or only the
// manifest (many empty files with long names, whose data file stays small).
struct PackLimitCase {
    const char* name;
    int files;
    std::size_t fileSize;
    std::size_t nameLength;
};

void PrintTo(const PackLimitCase& c, std::ostream* os) { *os << c.name; }

class PackFileSizeLimitTest : public FaultTest, public ::testing::WithParamInterface<PackLimitCase> {};

TEST_P(PackFileSizeLimitTest, FailsAndKeepsTheOldArchive)
{
    const PackLimitCase& c = GetParam();
    constexpr std::uint64_t kLimit = 64 * 1024;
    fs::create_directories(Root() / "src");
    for (int i = 0; i < c.files; ++i) {
        std::string name = std::to_string(i);
        name.resize(c.nameLength, 'n');
        WriteText(Root() / "src" / name, Noise(c.fileSize, static_cast<unsigned>(i)));
    }
    fs::create_directories(Root() / "out");
    WriteText(Root() / "out" / "old.pak", "old data file");
    WriteText(Root() / "out" / "old.pak.MAN", "old manifest");
    const Tree old = Snapshot(Root() / "out");

    const Result run =
        Corvidpak({"pack", (Root() / "src").string(), (Root() / "out" / "old.pak").string()}, Err(), kLimit);
    ExpectFailedPackKeptOldArchive(run, Root() / "out", old);

    // Without the limit the same pack succeeds: the failure came from the limit alone.
    const Result again = Corvidpak({"pack", (Root() / "src").string(), (Root() / "out" / "old.pak").string()}, Err());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_GT(fs::file_size(Root() / "out" / (c.files * c.fileSize > kLimit ? "old.pak" : "old.pak.MAN")), kLimit);
}

INSTANTIATE_TEST_SUITE_P(WhichFile, PackFileSizeLimitTest,
                         ::testing::Values(PackLimitCase{"DataFile", 4, 48 * 1024, 8},
                                           PackLimitCase{"ManifestOnly", 400, 0, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, PackOntoAFullFileSystemKeepsTheOldArchive)
{
    TinyFileSystem tiny(Root() / "tiny", "256k");
    if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << tiny.Error();
    MakeSource(6, 64 * 1024);
    WriteText(Root() / "tiny" / "old.pak", "old data file");
    WriteText(Root() / "tiny" / "old.pak.MAN", "old manifest");
    const Tree old = Snapshot(Root() / "tiny");

    const Result run = Corvidpak({"pack", (Root() / "src").string(), (Root() / "tiny" / "old.pak").string()}, Err());
    ExpectFailedPackKeptOldArchive(run, Root() / "tiny", old);
    EXPECT_NE(run.err.find(std::strerror(ENOSPC)), std::string::npos) << run.err;
}

// An archive whose records declare more than the output's file system holds is refused before
// anything is written: one message with both figures, exit 2. The bomb's records are tiny; only
// their declared sizes (4 GiB - 1 each) are large. The figure needed counts each file in whole
// blocks of the tmpfs (4 KiB) and the folder MEDIA as one.
struct SpaceCase {
    const char* name;
    std::function<void(FaultTest&)> makeArchive;
    std::string declared; // the figure the message gives
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }

class UnpackSpaceTest : public FaultTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(UnpackSpaceTest, RefusedBeforeAnythingIsWritten)
{
    TinyFileSystem tiny(Root() / "tiny", "256k");
    if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << tiny.Error();
    GetParam().makeArchive(*this);
    fs::create_directories(Root() / "tiny" / "MEDIA");
    WriteText(Root() / "tiny" / "MEDIA" / "OLD.DAT", "the old file");
    const Tree before = Snapshot(Root() / "tiny");

    const Result run = Corvidpak({"unpack", (Root() / "arc" / "DATA.PAK").string(), (Root() / "tiny").string()}, Err());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(Utf8(text::kOutputTooSmall)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("需要 " + GetParam().declared + " 字节"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("可用 "), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(Root() / "tiny"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, UnpackSpaceTest,
    ::testing::Values(SpaceCase{"LargerThanTheDisk", [](FaultTest& t) { t.MakeArchive(512 * 1024); }, "536576"},
                      SpaceCase{"DeclaredBomb",
                                [](FaultTest& t) {
                                    DataFileBuilder data;
                                    ManifestBuilder manifest;
                                    manifest.Folder(u"MEDIA/", 5);
                                    const Bytes body = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
                                    for (char16_t n = u'1'; n <= u'5'; ++n) {
                                        const std::uint32_t at = data.AddRaw(0xFFFFFFFFu, 8, body);
                                        manifest.File(std::u16string(u"BOMB") + n, at, 0xFFFFFFFFu);
                                    }
                                    t.WriteArchive(manifest.Data(), data);
                                },
                                "21474840576"}),
    [](const auto& info) { return std::string(info.param.name); });

// With -k a file already in place is kept, not written, and needs no room: unpacking an archive
// again over its own unpacked tree passes the space check (and writes back only the file that
// went missing), where an unpack that would replace the files is refused as before.
TEST_F(FaultTest, KeptFilesNeedNoSpace)
{
    TinyFileSystem tiny(Root() / "tiny", "256k");
    if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << tiny.Error();
    MakeArchive(160 * 1024);
    const std::string pak = (Root() / "arc" / "DATA.PAK").string();
    const std::string out = (Root() / "tiny").string();
    ASSERT_EQ(Corvidpak({"unpack", "-q", pak, out}, Err()).exitCode, 0);
    const Tree unpacked = Snapshot(Root() / "tiny");
    fs::remove(Root() / "tiny" / "MEDIA" / "A.TXT");

    // -v names each file kept.
    const Result kept = Corvidpak({"unpack", "-k", "-v", pak, out}, Err());
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(Count(kept.err, Utf8(text::kCliKeptExisting)), 2u) << kept.err;
    // Compared whole but not printed: OLD.DAT is 160 KiB of noise.
    EXPECT_TRUE(Snapshot(Root() / "tiny") == unpacked) << "A.TXT written back, the rest kept";

    const Result replaced = Corvidpak({"unpack", pak, out}, Err());
    EXPECT_EQ(replaced.exitCode, 2) << replaced.err;
    EXPECT_NE(replaced.err.find(Utf8(text::kOutputTooSmall)), std::string::npos) << replaced.err;
    EXPECT_TRUE(Snapshot(Root() / "tiny") == unpacked);
}

// Many empty files and folders take next to no bytes but one inode each: an archive of more of
// them than the file system can still make is refused before the first, with both figures,
// instead of failing file by file once the inodes run out.
TEST_F(FaultTest, EmptyFilesAndFoldersNeedInodes)
{
    TinyFileSystem tiny(Root() / "tiny", "1m", 64);
    if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << tiny.Error();
    DataFileBuilder data;
    const std::uint32_t empty = data.Add("");
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 60);
    for (int f = 0; f < 60; ++f) manifest.File(Utf8ToUtf16Lossy("E" + std::to_string(f)), empty, 0);
    for (int d = 0; d < 30; ++d) manifest.Folder(Utf8ToUtf16Lossy("MEDIA/D" + std::to_string(d) + "/"), 0);
    fs::create_directories(Root() / "arc");
    WriteBytes(Root() / "arc" / "DATA.PAK", data.Data());
    WriteBytes(Root() / "arc" / "DATA.PAK.MAN", manifest.Data());

    const Result run = Corvidpak({"unpack", (Root() / "arc" / "DATA.PAK").string(), (Root() / "tiny").string()}, Err());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(Count(run.err, Utf8(text::kOutputTooSmall)), 1u) << run.err;
    EXPECT_NE(run.err.find("需要创建 91 个文件和文件夹"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(Root() / "tiny"));
}

// A write that fails part-way (a file-size limit) keeps the older file whole and goes on.
TEST_F(FaultTest, UnpackOverTheFileSizeLimitKeepsTheOldFile)
{
    MakeArchiveOverOldFile(Root() / "out", 512 * 1024);
    const Result run =
        Corvidpak({"unpack", (Root() / "arc" / "DATA.PAK").string(), (Root() / "out").string()}, Err(), 64 * 1024);
    ExpectUnpackKeptOldFile(run, Root() / "out", Utf8(text::kReasonWriteFile));
    EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
}
#endif

// Where a folder has to be made, a file stands. The file stays as it was, the run fails with
// a message giving the reason, nothing is created in its place.
struct BlockedFolderCase {
    const char* name;
    const char* blocker; // the file in the way, relative to the scratch folder
    std::function<std::vector<std::string>(const fs::path&)> args;
    int exitCode;
    const char16_t* reason;
};

void PrintTo(const BlockedFolderCase& c, std::ostream* os) { *os << c.name; }

class BlockedFolderTest : public FaultTest, public ::testing::WithParamInterface<BlockedFolderCase> {};

TEST_P(BlockedFolderTest, FailsAndLeavesTheFileAlone)
{
    const BlockedFolderCase& c = GetParam();
    MakeArchive(1000);
    MakeSource(2, 100);
    fs::create_directories((Root() / c.blocker).parent_path());
    WriteText(Root() / c.blocker, "in the way");
    const Tree before = Snapshot(Root());

    const Result run = Corvidpak(c.args(Root()), Err());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(Utf8(c.reason)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(Utf8(text::kUnpackFinished)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(Utf8(text::kPackFinished)), std::string::npos) << run.err;
    fs::remove(Err());
    EXPECT_EQ(Snapshot(Root()), before) << "nothing created, nothing changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedFolderTest,
    ::testing::Values(
        BlockedFolderCase{
            "UnpackOutputFolderIsAFile", "out",
            [](const fs::path& r) {
                return std::vector<std::string>{"unpack", (r / "arc/DATA.PAK").string(), (r / "out").string()};
            },
            2, text::kOutputFolderUnusable},
        BlockedFolderCase{
            "UnpackRootFolderIsAFile", "out/MEDIA",
            [](const fs::path& r) {
                return std::vector<std::string>{"unpack", (r / "arc/DATA.PAK").string(), (r / "out").string()};
            },
            1, u"“MEDIA/”不是文件夹"},
        BlockedFolderCase{
            "PackTargetFolderIsAFile", "target",
            [](const fs::path& r) {
                return std::vector<std::string>{"pack", (r / "src").string(), (r / "target/new.pak").string()};
            },
            2, text::kReasonCreateOutput}),
    [](const auto& info) { return std::string(info.param.name); });

// The pack's files change under it: the pack's events hear of each file after it has been
// opened and before it is read, which is where another program would strike.
class Saboteur : public PackEvents {
public:
    explicit Saboteur(std::function<void(const std::string&)> strike) : m_strike(std::move(strike)) {}
    void FileStarted(const CString& path, std::uint64_t) override { m_strike(Utf8(path)); }
    void Refused(const PackRefusal& refusal) override { refusals.push_back(refusal); }

    std::vector<PackRefusal> refusals;

private:
    std::function<void(const std::string&)> m_strike;
};

struct VanishCase {
    const char* name;
    // Called with the path of each file as its read begins and the scratch folder.
    std::function<void(const std::string&, const fs::path&)> strike;
    const char* namedPath; // relative to src/
    const char16_t* reason;
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.name; }

class VanishingInputTest : public FaultTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishingInputTest, PackFailsNamingTheFileAndKeepsTheOldArchive)
{
    const VanishCase& c = GetParam();
    // src/A.TXT, src/B.TXT, src/C/D.TXT, listed in that order.
    fs::create_directories(Root() / "src" / "C");
    WriteText(Root() / "src" / "A.TXT", "aaaa");
    WriteText(Root() / "src" / "B.TXT", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    WriteText(Root() / "src" / "C" / "D.TXT", "dddd");
    fs::create_directories(Root() / "out");
    WriteText(Root() / "out" / "old.pak", "old data file");
    WriteText(Root() / "out" / "old.pak.MAN", "old manifest");
    const Tree old = Snapshot(Root() / "out");

    RecordingBoxes boxes;
    MessageBoxSink* previous = SetMessageBoxSink(&boxes);
    const fs::path root = Root();
    Saboteur saboteur([&c, root](const std::string& path) { c.strike(path, root); });
    PackRequest request;
    request.folder = CString(*Utf8ToUtf16((Root() / "src").string()));
    request.target = CString(*Utf8ToUtf16((Root() / "out" / "old.pak").string()));
    const std::atomic<bool> stop{false};
    const PackResult result = PackArchive(request, saboteur, stop);
    SetMessageBoxSink(previous);

    EXPECT_FALSE(result.written);
    EXPECT_TRUE(boxes.texts.empty()) << "the core shows no message box";
    ASSERT_EQ(saboteur.refusals.size(), 1u);
    const PackRefusal& refusal = saboteur.refusals[0];
    EXPECT_EQ(refusal.kind, PackRefusal::Kind::Failed);
    EXPECT_NE(Utf8(ShownPath(refusal.path)).find(c.namedPath), std::string::npos) << Utf8(refusal.path);
    EXPECT_NE(Utf8(refusal.reason).find(Utf8(c.reason)), std::string::npos) << Utf8(refusal.reason);
    EXPECT_EQ(Snapshot(Root() / "out"), old);
}

INSTANTIATE_TEST_SUITE_P(Cases, VanishingInputTest,
                         ::testing::Values(
                             // Removed after the folder was listed, before its turn came.
                             VanishCase{"FileRemovedAfterListing",
                                        [](const std::string& path, const fs::path& root) {
                                            if (path.ends_with("A.TXT")) fs::remove(root / "src" / "B.TXT");
                                        },
                                        "B.TXT", text::kReasonCannotReadFile},
#ifndef _WIN32 // on Windows the pack's open shuts out every change to the file                                        \
    // Cut short between its open and its read.
                             VanishCase{"FileShrinksWhileRead",
                                        [](const std::string& path, const fs::path& root) {
                                            if (path.ends_with("B.TXT")) fs::resize_file(root / "src" / "B.TXT", 3);
                                        },
                                        "B.TXT", text::kReasonFileChanged},
#endif
                             // A subfolder removed after its parent was listed.
                             VanishCase{"FolderRemovedAfterListing",
                                        [](const std::string& path, const fs::path& root) {
                                            if (path.ends_with("A.TXT")) fs::remove_all(root / "src" / "C");
                                        },
                                        "C", text::kReasonCannotList}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvid::test
