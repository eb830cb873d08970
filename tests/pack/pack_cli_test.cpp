// corvidpak pack as a user runs it: the real binary in its own process, its exit status and
// what it prints. 0 when the archive was written, 2 for bad usage and for every failure.
#include "pack_fixture.h"

#include <algorithm>

#include "archive_readback.h"
#include "corvidpak_runner.h"
#include "formats/data_record.h"

#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

struct Outcome {
    int exitCode = -1;
    std::string err;
};

class PackCliTest : public PackTest {
protected:
    // Runs corvidpak with stdin empty and stdout and stderr into files (so neither is a terminal).
    Outcome Corvidpak(const std::vector<std::string>& args)
    {
        const corvid::test::RunResult run = corvid::test::RunCorvidpak(CORVIDPAK_PATH, args, m_dir.Path());
        return {run.exitCode, run.err};
    }
};

TEST_F(PackCliTest, PackWritesTheArchiveAndExitsZero)
{
    WriteFile("MEDIA/A.DDS", "texture");
    WriteFile("MEDIA/UI/B.PNG", "image");
    const Outcome run = Corvidpak({"pack", Native("MEDIA"), Native("data")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // No progress line (stderr is no terminal); the closing line names both files.
    EXPECT_EQ(run.err, "新的pak包已经创建！\n已写出“" + Native("data.PAK") + "”和“" + Native("data.PAK.MAN") +
                           "”：2 个文件，12 B\n");
    const readback::Archive archive = readback::Read(ReadFile("data.PAK.MAN"), ReadFile("data.PAK"));
    EXPECT_EQ(archive.files.size(), 2u);
}

TEST_F(PackCliTest, ThreadCountChangesNoByteAndZeroIsRefused)
{
    for (int i = 0; i < 40; ++i)
        WriteFile("MEDIA/S/F" + std::to_string(i) + ".LUA", std::string(100 * i, static_cast<char>('a' + i % 26)));
    WriteFile("MEDIA/BIG.DAT", std::string(3 << 20, 'x') + "end");
    ASSERT_EQ(Corvidpak({"pack", "-j", "1", Native("MEDIA"), Native("one")}).exitCode, 0);
    ASSERT_EQ(Corvidpak({"pack", "--threads", "3", Native("MEDIA"), Native("three")}).exitCode, 0);
    EXPECT_TRUE(ReadFile("three.PAK") == ReadFile("one.PAK"));
    EXPECT_TRUE(ReadFile("three.PAK.MAN") == ReadFile("one.PAK.MAN"));

    MakeDir("out");
    EXPECT_EQ(Corvidpak({"pack", "-j", "0", Native("MEDIA"), Native("out/zero")}).exitCode, 2);
    EXPECT_TRUE(Names("out").empty());
}

// Written, but not quite the tree as given: the archive is made, what differs is said, exit 1.
// A temporary file a killed run of ours left is no part of the tree; a folder holding nothing
// but MEDIA gives an archive of MEDIA/MEDIA/..., which no game reads.
TEST_F(PackCliTest, WarningsStillWriteTheArchiveAndExitOne)
{
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files; // below "in/"
        std::set<std::string> packed;                           // below the archive's root
        std::vector<std::string> said;                          // on stderr, in order
        int exitCode;
    } cases[] = {
        {"temporary",
         {{"UI/A.TXT", "a"}, {"UI/.A.TXT.corvid-AbC123", "half"}, {".corvid-keep", "k"}, {"x.corvid-AbC123", "x"}},
         {"UI/A.TXT", ".corvid-keep", "x.corvid-AbC123"},
         {"新的pak包已经创建！\n警告：", "in/UI/.A.TXT.corvid-AbC123: 这是 Corvid 上次运行被中断时留下的临时文件"},
         1},
        {"folder above MEDIA",
         {{"Media/UI/A.TXT", "a"}},
         {"Media/UI/A.TXT"},
         {"警告：“", "in”中只有一个 MEDIA 文件夹，包里将是 MEDIA/MEDIA/…", "要打包的应是“", "in/Media”",
          "新的pak包已经创建！\n"},
         1},
        {"MEDIA beside a file", {{"MEDIA/A.TXT", "a"}, {"B.TXT", "b"}}, {"MEDIA/A.TXT", "B.TXT"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(Native("in"));
        for (const auto& [name, content] : c.files) WriteFile("in/" + name, content);
        const Outcome run = Corvidpak({"pack", Native("in"), Native("data")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        std::size_t at = 0;
        for (std::string part : c.said) {
#ifdef _WIN32
            // Paths are shown the system's way (the path ends where the text goes on).
            const std::size_t pathEnd = std::min(part.find("\xE2\x80\x9D"), part.find(':'));
            std::replace(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(std::min(pathEnd, part.size())), '/',
                         '\\');
#endif
            at = run.err.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in " << run.err;
        }
        if (c.said.empty()) {
            EXPECT_EQ(run.err, "新的pak包已经创建！\n已写出“" + Native("data.PAK") + "”和“" + Native("data.PAK.MAN") +
                                   "”：2 个文件，2 B\n");
        }
        const readback::Archive archive = readback::Read(ReadFile("data.PAK.MAN"), ReadFile("data.PAK"));
        std::set<std::string> packed;
        for (const auto& [path, content] : archive.files) packed.insert(path);
        EXPECT_EQ(packed, c.packed);
    }
}

TEST_F(PackCliTest, EveryFailureExitsTwoAndWritesNothing)
{
    WriteFile("MEDIA/A.DDS", "texture");
    MakeDir("out");
#ifndef _WIN32 // a FIFO: POSIX only
    ASSERT_EQ(::mkfifo(Native("MEDIA/pipe").c_str(), 0600), 0);
    const Outcome broken = Corvidpak({"pack", Native("MEDIA"), Native("out/data.pak")});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.err.find("pipe"), std::string::npos) << broken.err;
    EXPECT_EQ(broken.err.find("新的pak包已经创建！"), std::string::npos) << broken.err;
#endif

    const Outcome missing = Corvidpak({"pack", Native("nope"), Native("out/data.pak")});
    EXPECT_EQ(missing.exitCode, 2);
    const Outcome inside = Corvidpak({"pack", Native("MEDIA"), Native("MEDIA/data.pak")});
    EXPECT_EQ(inside.exitCode, 2);
    const Outcome usage = Corvidpak({"pack", Native("MEDIA")});
    EXPECT_EQ(usage.exitCode, 2);

    // Targets that are not a data file: refused, said, nothing written (no hidden "out/.PAK", no
    // "data.pak.MAN.PAK").
    WriteFile("good/A.DDS", "texture");
    MakeDir("out/folder.pak");
    struct Target {
        std::string path;
        std::string said;
    };
    for (const Target& t : std::vector<Target>{{Native("out") + "/", "不能以路径分隔符结尾"},
                                               {Native("out") + "\\", "不能以路径分隔符结尾"},
                                               {Native("out/folder.pak"), "目标是一个文件夹"},
                                               {Native("out/data.pak.MAN"), "目标是清单（.MAN）"},
                                               {Native("out/data.pak.man"), "目标是清单（.MAN）"}}) {
        const Outcome refused = Corvidpak({"pack", Native("good"), t.path});
        EXPECT_EQ(refused.exitCode, 2) << t.path;
        EXPECT_NE(refused.err.find(t.said), std::string::npos) << t.path << ": " << refused.err;
    }
    std::filesystem::remove_all(Native("out/folder.pak"));

    EXPECT_TRUE(Names("out").empty());
#ifndef _WIN32
    EXPECT_EQ(Names("MEDIA"), (std::set<std::string>{"A.DDS", "pipe"}));
#else
    EXPECT_EQ(Names("MEDIA"), (std::set<std::string>{"A.DDS"}));
#endif
}

#ifndef _WIN32 // a link to /proc/cpuinfo: Linux only
// A file whose content runs past the size it reports (a link to /proc/cpuinfo, size 0 by its
// status) stops the pack: exit 2, the file named, the older pair as it was, no temporaries. The
// same for --fast, which reads such a file whole.
TEST_F(PackCliTest, FileLongerThanItsSizeExitsTwoAndKeepsTheOldPair)
{
    WriteFile("MEDIA/A.DDS", "texture");
    std::filesystem::create_symlink("/proc/cpuinfo", Native("MEDIA/cpuinfo"));
    WriteFile("out/data.pak", "OLD DATA");
    WriteFile("out/data.pak.MAN", "OLD MANIFEST");
    std::vector<std::vector<std::string>> runs = {{"pack", Native("MEDIA"), Native("out/data.pak")}};
    if (corvid::FastDeflateAvailable()) runs.push_back({"pack", "--fast", Native("MEDIA"), Native("out/data.pak")});
    for (const auto& args : runs) {
        const Outcome run = Corvidpak(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("cpuinfo"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("比它报告的大小更长"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile("out/data.pak"), Bytes({'O', 'L', 'D', ' ', 'D', 'A', 'T', 'A'}));
        EXPECT_EQ(ReadFile("out/data.pak.MAN").size(), 12u);
        EXPECT_EQ(Names("out"), (std::set<std::string>{"data.pak", "data.pak.MAN"}));
    }
}
#endif

} // namespace

// --reuse OLD takes OLD's records of unchanged files: the archive a full pack writes. An OLD that
// cannot be read stops the pack before anything is written.
TEST_F(PackCliTest, ReuseGivesTheFullPacksBytesAndAnUnreadableOldExitsTwo)
{
    WriteFile("MEDIA/A.DDS", std::string(20000, 't'));
    WriteFile("MEDIA/UI/B.PNG", "image");
    WriteFile("MEDIA/UI/C.LAYOUT", "<Window />");
    ASSERT_EQ(Corvidpak({"pack", Native("MEDIA"), Native("old")}).exitCode, 0);
    WriteFile("MEDIA/UI/B.PNG", "imagE");
    WriteFile("MEDIA/UI/D.LAYOUT", "<Window Name=\"D\" />");

    MakeDir("out");
    const Outcome reused = Corvidpak({"pack", "--reuse", Native("old.PAK"), Native("MEDIA"), Native("out/new")});
    ASSERT_EQ(reused.exitCode, 0) << reused.err;
    ASSERT_EQ(Corvidpak({"pack", Native("MEDIA"), Native("full")}).exitCode, 0);
    EXPECT_TRUE(ReadFile("out/new.PAK") == ReadFile("full.PAK"));
    EXPECT_TRUE(ReadFile("out/new.PAK.MAN") == ReadFile("full.PAK.MAN"));

    MakeDir("empty");
    const Outcome missing = Corvidpak({"pack", "--reuse", Native("gone.PAK"), Native("MEDIA"), Native("empty/new")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("无法读取要复用的旧包"), std::string::npos) << missing.err;
    EXPECT_TRUE(Names("empty").empty());
}
