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
    EXPECT_NE(beside.err.find("替换了 1 个文件，新增了 1 个文件，其余 1 个文件原样保留"), std::string::npos)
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

} // namespace
} // namespace corvid::test
