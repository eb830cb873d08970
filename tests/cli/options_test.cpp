// corvidpak's conventions, run as a user runs them: unpack -C DIR (as tar's), -v (what was
// written, on stdout), -q (errors only), -k (keep what is there), verify -q, and the closing
// line of unpack and pack that says what was written where. stdout and stderr compared whole.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include <gtest/gtest.h>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

class OptionsTest : public ::testing::Test {
protected:
    fs::path Pak() const { return m_tmp.Path() / "DATA.PAK"; }
    fs::path Out() const { return m_tmp.Path() / "out"; }
    std::string Media() const { return (Out() / "MEDIA").string(); }

    // MEDIA/ holds A.DDS ("AAAA") and UI/; MEDIA/UI/ holds B.PNG ("BB"). With `broken`, a third
    // file MEDIA/C.BIN whose record lies past the data file's end, and B.PNG's checksum wrong.
    void WriteExample(bool broken = false)
    {
        DataFileBuilder data;
        const std::uint32_t a = data.Add("AAAA");
        Bytes body = Zlib("BB");
        if (broken) body.back() ^= 0xFF; // the Adler-32 at the record's end
        const std::uint32_t b = data.AddRaw(2, static_cast<std::uint32_t>(body.size()), body);
        ManifestBuilder manifest;
        manifest.Folder(u"MEDIA/", broken ? 3 : 2).File(u"A.DDS", a, 4, 4);
        if (broken) manifest.File(u"C.BIN", 0x7FFFFFF0u, 1);
        manifest.Subfolder(u"UI/").Folder(u"MEDIA/UI/", 1).File(u"B.PNG", b, 2, 5);
        WriteBytes(Pak(), data.Data());
        WriteBytes(Pak().string() + ".MAN", manifest.Data());
    }

    RunResult Run(const std::vector<std::string>& args) const
    {
        return RunCorvidpak(CORVIDPAK_PATH, args, m_tmp.Path());
    }
    const fs::path& Scratch() const { return m_tmp.Path(); }

private:
    TempDir m_tmp;
};

TEST_F(OptionsTest, UnpackTakesItsFolderFromDashCAndPathsAfterTheArchive)
{
    WriteExample();
    const Tree whole = {{"MEDIA/", ""}, {"MEDIA/A.DDS", "AAAA"}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "BB"}};
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        Tree tree;
        std::string err; // a line stderr must hold; "" for: not looked at
    } cases[] = {
        {"-C alone", {"unpack", "-C", Out().string(), Pak().string()}, 0, whole, ""},
        {"-C after the archive", {"unpack", Pak().string(), "-C", Out().string()}, 0, whole, ""},
        {"--directory", {"unpack", "--directory", Out().string(), Pak().string()}, 0, whole, ""},
        {"the slot after the archive is a PATH",
         {"unpack", "-C", Out().string(), Pak().string(), "UI"},
         0,
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "BB"}},
         ""},
        {"two PATHs", {"unpack", "-C", Out().string(), Pak().string(), "A.DDS", "UI/B.PNG"}, 0, whole, ""},
        {"a PATH that selects nothing",
         {"unpack", "-C", Out().string(), Pak().string(), "NONE"},
         1,
         {},
         "包中没有与“NONE”匹配的条目\n"},
        {"no folder at all",
         {"unpack", Pak().string()},
         2,
         {},
         "缺少输出文件夹：请在 ARCHIVE 之后给出 OUTDIR，或用 -C DIR 指定。\n"},
        {"an empty -C", {"unpack", "-C", "", Pak().string()}, 2, {}, "输出文件夹不能为空。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(Snapshot(Out()), c.tree);
        if (!c.err.empty()) EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(OptionsTest, ClosingLinesSayWhatWasWrittenWhere)
{
    WriteExample();
    RunResult r = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "文件解压完成！\n已写出 2 个文件（6 B）到“" + Media() + "”\n");

    // After the failure and warning counts.
    WriteExample(true);
    fs::remove_all(Out());
    r = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.ends_with(
        "解包结束，但有 1 个条目失败（见上）。\n另有 1 个警告（见上）。\n已写出 2 个文件（6 B）到“" + Media() + "”\n"))
        << r.err;

    // A pack names both files it wrote, the files and their bytes.
    const fs::path target = Scratch() / "NEW";
    r = Run({"pack", Media(), target.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "新的pak包已经创建！\n已写出“" + target.string() + ".PAK”和“" + target.string() +
                         ".PAK.MAN”：2 个文件，6 B\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(OptionsTest, VerboseListsEachFileWrittenOnStdout)
{
    WriteExample();
    const std::string listed = "MEDIA/A.DDS\nMEDIA/UI/B.PNG\n";
    // Into an empty folder, then over the same files (put in place in a batch, told as they go).
    for (const char* round : {"new files", "replacing"}) {
        SCOPED_TRACE(round);
        const RunResult r = Run({"unpack", "-v", Pak().string(), Out().string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, listed);
        EXPECT_EQ(r.err, "文件解压完成！\n已写出 2 个文件（6 B）到“" + Media() + "”\n");
    }
    // Only what was written: a failed entry is not listed.
    WriteExample(true);
    fs::remove_all(Out());
    RunResult r = Run({"unpack", "--verbose", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, listed);

    r = Run({"pack", "-v", Media(), (Scratch() / "NEW").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, listed);

    EXPECT_EQ(Run({"unpack", "-v", "-q", Pak().string(), Out().string()}).exitCode, 2);
    EXPECT_EQ(Run({"pack", "-v", "-q", Media(), (Scratch() / "NEW").string()}).exitCode, 2);
}

TEST_F(OptionsTest, QuietSaysOnlyWhatFailed)
{
    WriteExample();
    RunResult r = Run({"unpack", "-q", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");

    // The failure is still told, with its count; the warning is not, though it still counts in
    // the exit status.
    WriteExample(true);
    fs::remove_all(Out());
    r = Run({"unpack", "--quiet", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "MEDIA/C.BIN: 数据记录超出数据文件范围\n解包结束，但有 1 个条目失败（见上）。\n");

    r = Run({"verify", "-q", Pak().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("MEDIA/C.BIN"), std::string::npos) << r.err;
    WriteExample();
    r = Run({"verify", "-q", Pak().string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");

    r = Run({"pack", "-q", Media(), (Scratch() / "NEW").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // A pack that fails says why.
    r = Run({"pack", "-q", (Scratch() / "missing").string(), (Scratch() / "NEW").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "要打包的文件夹不存在：" + (Scratch() / "missing").string() + "\n");
}

TEST_F(OptionsTest, KeepOldFilesKeepsAndSaysSo)
{
    WriteExample();
    fs::create_directories(Out() / "MEDIA" / "UI");
    WriteText(Out() / "MEDIA" / "A.DDS", "mine");
    RunResult r = Run({"unpack", "-k", "-v", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 0) << "kept files are no failure";
    EXPECT_EQ(Snapshot(Out()),
              (Tree{{"MEDIA/", ""}, {"MEDIA/A.DDS", "mine"}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "BB"}}));
    EXPECT_EQ(r.out, "MEDIA/UI/B.PNG\n");
    EXPECT_EQ(r.err, "已保留现有文件，未覆盖：MEDIA/A.DDS\n文件解压完成！\n已写出 1 个文件（2 B）到“" + Media() +
                         "”，保留了 1 个已有文件\n");

    // Again: nothing left to write. -q keeps it silent.
    r = Run({"unpack", "--keep-old-files", "-q", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadText(Out() / "MEDIA" / "A.DDS"), "mine");
}

// The closing lines in English: one file in the singular, files kept counted in one line
// unless -v names them, and a PATH that matched nothing said before a closing line that does not
// call the run complete.
TEST_F(OptionsTest, ClosingLinesCountInTheSingularAndSayWhatDidNotMatch)
{
    WriteExample();
    RunOptions english;
    english.locale = std::vector<std::string>{"LANG=en_US.UTF-8"};
    const auto run = [&](const std::vector<std::string>& args) {
        return RunCorvidpak(CORVIDPAK_PATH, args, Scratch(), english);
    };
    const std::string to = " to \"" + Media() + "\"";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"one file",
         {"unpack", Pak().string(), Out().string(), "UI/B.PNG"},
         "Unpacking complete.\nWrote 1 file (2 B)" + to + "\n"},
        {"a PATH that matched nothing",
         {"unpack", Pak().string(), Out().string(), "A.DDS", "NONE"},
         "Nothing in the archive matches \"NONE\"\nUnpacking finished, but 1 PATH matched nothing (see above).\n"
         "Wrote 1 file (4 B)" +
             to + "\n"},
        {"two kept, one line",
         {"unpack", "-k", Pak().string(), Out().string()},
         "Kept 2 existing files, not overwritten (-v names them).\nUnpacking complete.\nWrote 0 files (0 B)" + to +
             ", kept 2 existing\n"},
        {"one kept, -v names it",
         {"unpack", "-k", "-v", Pak().string(), Out().string(), "A.DDS"},
         "Kept the existing file, not overwritten: MEDIA/A.DDS\nUnpacking complete.\nWrote 0 files (0 B)" + to +
             ", kept 1 existing\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

} // namespace
} // namespace corvid::test
