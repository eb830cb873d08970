// corvidpak update through the real binary: what it prints for the modder (replaced and added
// paths on stdout, a count on stderr), where it writes, and its exit status.
#include "archive_builder.h"
#include "corvidpak_runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

class UpdateCliTest : public ::testing::Test {
protected:
    fs::path At(const std::string& name) const { return m_tmp.Path() / name; }
    void Write(const std::string& name, const std::string& content) const
    {
        fs::create_directories(At(name).parent_path());
        std::ofstream(At(name), std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(At(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    RunResult Run(const std::vector<std::string>& args) const
    {
        return RunCorvidpak(CORVIDPAK_PATH, args, m_tmp.Path());
    }

    TempDir m_tmp;
};

TEST_F(UpdateCliTest, NamesWhatItReplacedAndAddedAndWritesWhereAsked)
{
    Write("MEDIA/UI/MAIN.LAYOUT", "<old/>");
    Write("MEDIA/A.DDS", "texture");
    ASSERT_EQ(Run({"pack", At("MEDIA").string(), At("DATA.PAK").string()}).exitCode, 0);
    const std::string original = Read("DATA.PAK");
    Write("mod/ui/main.layout", "<new/>");
    Write("mod/NEW.LUA", "print(1)");

    // -o writes a new pair and leaves the archive alone; the manifest names the archive too.
    const RunResult beside = Run({"update", At("DATA.PAK.MAN").string(), At("mod").string(), "-o", At("NEW").string()});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(beside.out, "替换：MEDIA/UI/MAIN.LAYOUT\n新增：MEDIA/NEW.LUA\n");
    EXPECT_NE(beside.err.find("替换了 1 个文件，新增了 1 个文件，0 个文件与包中的完全相同、未改动；文件夹中没有的 1 "
                              "个文件从原包复制。"),
              std::string::npos)
        << beside.err;
    EXPECT_EQ(Read("DATA.PAK"), original);
    EXPECT_TRUE(fs::exists(At("NEW.PAK.MAN")));

    // In place (-q: nothing printed), and the result unpacks to the merged tree.
    const RunResult quiet = Run({"update", "-q", At("DATA.PAK").string(), At("mod").string()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(Read("DATA.PAK"), Read("NEW.PAK"));
    ASSERT_EQ(Run({"unpack", At("DATA.PAK").string(), At("out").string()}).exitCode, 0);
    EXPECT_EQ(Read("out/MEDIA/UI/MAIN.LAYOUT"), "<new/>");
    EXPECT_EQ(Read("out/MEDIA/NEW.LUA"), "print(1)");
    EXPECT_EQ(Read("out/MEDIA/A.DDS"), "texture");
}

TEST_F(UpdateCliTest, FailuresExitTwoAndWriteNothing)
{
    Write("MEDIA/A.DDS", "texture");
    ASSERT_EQ(Run({"pack", At("MEDIA").string(), At("DATA.PAK").string()}).exitCode, 0);
    Write("mod/A.DDS/inside", "a folder where the archive has a file");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"update", At("DATA.PAK").string(), At("mod").string()}, "是文件"},
        {{"update", At("NONE.PAK").string(), At("mod").string()}, "没有这个文件"},
        {{"update", At("DATA.PAK").string(), At("missing").string()}, "要打包的文件夹不存在"},
        {{"update", At("DATA.PAK").string()}, "FOLDER"},
    };
    const std::string original = Read("DATA.PAK");
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Read("DATA.PAK"), original);
}

// Only a file whose bytes differ is called replaced: one given with the archive's own bytes is
// counted as unchanged and not listed. The closing line counts in the singular where it is one.
TEST_F(UpdateCliTest, SameBytesAreUnchangedAndTheCountsSaySo)
{
    Write("MEDIA/A.DDS", "texture");
    Write("MEDIA/B.DDS", "other");
    Write("MEDIA/UI/MAIN.LAYOUT", "<old/>");
    Write("MEDIA/C.DDS", "kept");
    ASSERT_EQ(Run({"pack", At("MEDIA").string(), At("DATA.PAK").string()}).exitCode, 0);
    Write("mod/A.DDS", "texture");
    Write("mod/B.DDS", "other");
    Write("mod/UI/MAIN.LAYOUT", "<new/>");
    Write("mod/NEW.LUA", "print(1)");

    RunOptions english;
    english.locale = std::vector<std::string>{"LANG=en_US.UTF-8"};
    const RunResult run =
        RunCorvidpak(CORVIDPAK_PATH, {"update", At("DATA.PAK").string(), At("mod").string()}, m_tmp.Path(), english);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "replaced: MEDIA/UI/MAIN.LAYOUT\nadded: MEDIA/NEW.LUA\n");
    EXPECT_NE(run.err.find(": 1 file replaced, 1 file added, 2 files unchanged (the same bytes as in the archive); 1 "
                           "file not in the folder copied from it.\n"),
              std::string::npos)
        << run.err;

    // Given again whole, nothing is a change.
    const RunResult again = Run({"update", At("DATA.PAK").string(), At("mod").string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("替换了 0 个文件，新增了 0 个文件，4 个文件与包中的完全相同"), std::string::npos)
        << again.err;
}

// The unpacked tree given one level too high (a folder holding nothing but the archive's root
// folder) would add every file again below MEDIA/MEDIA/: refused in place and with -o, the
// archive untouched, nothing written, and the message names the folder to give instead.
TEST_F(UpdateCliTest, FolderAboveTheRootIsRefused)
{
    Write("MEDIA/UI/MAIN.LAYOUT", "<old/>");
    ASSERT_EQ(Run({"pack", At("MEDIA").string(), At("DATA.PAK").string()}).exitCode, 0);
    const std::string original = Read("DATA.PAK");
    const std::string originalManifest = Read("DATA.PAK.MAN");
    const struct {
        const char* label;
        const char* inner; // the one folder in "work"
        std::vector<std::string> output;
    } cases[] = {
        {"in place", "MEDIA", {}},
        {"-o", "MEDIA", {"-o", At("NEW").string()}},
        {"other case", "media", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(At("work"));
        Write(std::string("work/") + c.inner + "/UI/MAIN.LAYOUT", "<new/>");
        std::vector<std::string> args = {"update", At("DATA.PAK").string(), At("work").string()};
        args.insert(args.end(), c.output.begin(), c.output.end());
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(
            run.err.find(std::string("中只有包的根文件夹 ") + c.inner + "，更新会把其中的文件放到 MEDIA/" + c.inner),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("请改为更新“" + (At("work") / c.inner).string() + "”"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("打包"), std::string::npos) << run.err;
        EXPECT_EQ(Read("DATA.PAK"), original);
        EXPECT_EQ(Read("DATA.PAK.MAN"), originalManifest);
        EXPECT_FALSE(fs::exists(At("NEW.PAK")));
    }

    // An archive that really holds MEDIA/MEDIA/ takes such a folder as it is.
    fs::remove_all(At("work"));
    Write("deep/MEDIA/X.TXT", "x");
    ASSERT_EQ(Run({"pack", At("deep").string(), At("DEEP.PAK").string()}).exitCode, 1);
    const RunResult deep = Run({"update", At("DEEP.PAK").string(), At("deep").string()});
    EXPECT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_EQ(deep.out, "");
}

// --backup keeps the pair an update replaces as an archive of its own beside it, and never
// replaces a backup that is there: after any number of updates it is still the first original.
TEST_F(UpdateCliTest, BackupKeepsTheFirstOriginal)
{
    Write("MEDIA/UI/MAIN.LAYOUT", "<old/>");
    Write("MEDIA/A.DDS", "texture");
    ASSERT_EQ(Run({"pack", At("MEDIA").string(), At("DATA.PAK").string()}).exitCode, 0);
    const std::string original = Read("DATA.PAK");
    const std::string originalManifest = Read("DATA.PAK.MAN");

    Write("mod/UI/MAIN.LAYOUT", "<first/>");
    const RunResult first = Run({"update", "--backup", At("DATA.PAK").string(), At("mod").string()});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.err.find("原来的包已备份为“" + At("DATA.PAK.bak").string() + "”和“" +
                             At("DATA.PAK.bak.MAN").string() + "”"),
              std::string::npos)
        << first.err;
    EXPECT_EQ(Read("DATA.PAK.bak"), original);
    EXPECT_EQ(Read("DATA.PAK.bak.MAN"), originalManifest);
    EXPECT_NE(Read("DATA.PAK"), original);

    Write("mod/UI/MAIN.LAYOUT", "<second/>");
    const RunResult second = Run({"update", "--backup", At("DATA.PAK").string(), At("mod").string()});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find("已有备份“" + At("DATA.PAK.bak").string() + "”，保持不变"), std::string::npos)
        << second.err;
    EXPECT_EQ(Read("DATA.PAK.bak"), original);
    EXPECT_EQ(Read("DATA.PAK.bak.MAN"), originalManifest);

    // The backup is an archive every command opens, and it holds the original.
    EXPECT_EQ(Run({"verify", At("DATA.PAK.bak").string()}).exitCode, 0);
    ASSERT_EQ(Run({"unpack", At("DATA.PAK.bak").string(), At("back").string()}).exitCode, 0);
    EXPECT_EQ(Read("back/MEDIA/UI/MAIN.LAYOUT"), "<old/>");
    ASSERT_EQ(Run({"unpack", At("DATA.PAK").string(), At("now").string()}).exitCode, 0);
    EXPECT_EQ(Read("now/MEDIA/UI/MAIN.LAYOUT"), "<second/>");

    // Without --backup, nothing is said of it, and it stays.
    Write("mod/UI/MAIN.LAYOUT", "<third/>");
    const RunResult plain = Run({"update", At("DATA.PAK").string(), At("mod").string()});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err.find(".bak"), std::string::npos) << plain.err;
    EXPECT_EQ(Read("DATA.PAK.bak"), original);
}

// pack --backup: the archive it replaces is kept; with no archive there, nothing is kept and
// nothing is said. A manifest left of a backup that never got its data file is replaced.
TEST_F(UpdateCliTest, PackBackupKeepsWhatItReplaces)
{
    Write("MEDIA/A.DDS", "texture");
    const struct {
        const char* label;
        bool before;              // an archive at the target already
        const char* leftManifest; // content of a lone DATA.PAK.bak.MAN before the pack; null: none
        const char* said;         // on stderr; null: nothing of a backup
    } cases[] = {
        {"new target", false, nullptr, nullptr},
        {"over an archive", true, nullptr, "原来的包已备份为"},
        {"over an archive, a lone backup manifest", true, "left over", "原来的包已备份为"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* name : {"DATA.PAK", "DATA.PAK.MAN", "DATA.PAK.bak", "DATA.PAK.bak.MAN"}) fs::remove(At(name));
        std::string original, originalManifest;
        if (c.before) {
            Write("OLD/B.DDS", "older");
            ASSERT_EQ(Run({"pack", At("OLD").string(), At("DATA.PAK").string()}).exitCode, 0);
            original = Read("DATA.PAK");
            originalManifest = Read("DATA.PAK.MAN");
        }
        if (c.leftManifest != nullptr) Write("DATA.PAK.bak.MAN", c.leftManifest);
        const RunResult run = Run({"pack", "--backup", At("MEDIA").string(), At("DATA.PAK").string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.said == nullptr) {
            EXPECT_EQ(run.err.find(".bak"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }
        EXPECT_EQ(fs::exists(At("DATA.PAK.bak")), c.before);
        EXPECT_EQ(fs::exists(At("DATA.PAK.bak.MAN")), c.before);
        if (c.before) {
            EXPECT_EQ(Read("DATA.PAK.bak"), original);
            EXPECT_EQ(Read("DATA.PAK.bak.MAN"), originalManifest);
        }
        ASSERT_EQ(Run({"unpack", At("DATA.PAK").string(), At("out").string()}).exitCode, 0);
        EXPECT_EQ(Read("out/MEDIA/A.DDS"), "texture");
        fs::remove_all(At("out"));
    }
}

} // namespace
} // namespace corvid::test
