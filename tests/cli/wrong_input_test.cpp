// An archive argument that names no archive is said the same way by every command that reads one:
// list, verify, unpack, update and diff give the same one line for each mistake, and exit 2.
#include "archive_builder.h"
#include "corvidpak_runner.h"
#include "temp_dir.h"

#include "platform/core/utf.h"
#include "res/strings.h"

#include <gtest/gtest.h>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

// What corvidpak says, in English, with "%1" and "%2" filled in.
std::string Said(const text::Text& said, const std::string& first = {}, const std::string& second = {})
{
    std::string line = Utf16ToUtf8Lossy(said.In(text::Language::English));
    for (const auto& [mark, value] : {std::pair{"%1", first}, std::pair{"%2", second}}) {
        for (std::size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, 2, value);
    }
    return line;
}

struct WrongInput {
    const char* name;
    std::string argument;
    std::string said; // the whole of stderr but its line feed
    bool folder;      // diff compares folders: not a mistake there
};

TEST(WrongInputTest, EveryCommandSaysTheSameOfTheSameMistake)
{
    TempDir tmp;
    const fs::path dir = tmp.Path();
    // A real archive to pack from, beside it a folder, a lone manifest and a file that is no archive.
    fs::create_directories(dir / "src" / "UI");
    fs::create_directories(dir / "mod");
    WriteText(dir / "src" / "UI" / "A.TXT", "a");
    WriteText(dir / "mod" / "B.TXT", "b");
    WriteText(dir / "junk.bin", "not an archive");
    RunOptions english;
    english.locale = std::vector<std::string>{"LANG=en_US.UTF-8"};
    ASSERT_EQ(RunCorvidpak(CORVIDPAK_PATH, {"pack", (dir / "src").string(), (dir / "DATA.PAK").string()}, dir, english)
                  .exitCode,
              0);
    fs::copy_file(dir / "DATA.PAK.MAN", dir / "LONE.PAK.MAN");
    // Paths are shown with the system's separator: the inputs are written with it too.
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const std::string d = dir.string() + sep;

    const std::vector<WrongInput> inputs = {
        {"folder", d + "src", Said(text::kArchiveIsAFolder) + d + "src", true},
        {"missing", d + "DATTA.PAK", Said(text::kArchiveMissing) + d + "DATTA.PAK", false},
        {"missing, NAME.PAK beside", d + "DATA", Said(text::kArchiveMissingPakBeside, d + "DATA", d + "DATA.PAK"),
         false},
        {"trailing separator", d + "DATA.PAK" + sep, Said(text::kArchiveFileAsFolder) + d + "DATA.PAK" + sep, false},
        {"manifest alone", d + "LONE.PAK.MAN", Said(text::kArchiveIsAManifest) + d + "LONE.PAK.MAN", false},
        {"no archive", d + "junk.bin", Said(text::kArchiveWithoutManifest, d + "junk.bin", d + "junk.bin.MAN"), false},
    };
    for (const WrongInput& input : inputs) {
        const std::vector<std::vector<std::string>> commands = {
            {"list", input.argument},
            {"verify", input.argument},
            {"unpack", input.argument, d + "out"},
            {"update", input.argument, d + "mod"},
            {"diff", input.argument, d + "DATA.PAK"},
        };
        for (const std::vector<std::string>& command : commands) {
            if (input.folder && command.front() == "diff") continue;
            const RunResult run = RunCorvidpak(CORVIDPAK_PATH, command, dir, english);
            EXPECT_EQ(run.exitCode, 2) << command.front() << ", " << input.name << ": " << run.err;
            EXPECT_EQ(run.err, input.said + "\n") << command.front() << ", " << input.name;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// `update FOLDER ARCHIVE`: the two the other way round, said so, and nothing written.
TEST(WrongInputTest, UpdateWithFolderAndArchiveSwappedSaysSo)
{
    TempDir tmp;
    const fs::path dir = tmp.Path();
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "mod");
    WriteText(dir / "src" / "A.TXT", "a");
    WriteText(dir / "mod" / "A.TXT", "changed");
    RunOptions english;
    english.locale = std::vector<std::string>{"LANG=en_US.UTF-8"};
    const std::string pak = (dir / "DATA.PAK").string();
    ASSERT_EQ(RunCorvidpak(CORVIDPAK_PATH, {"pack", (dir / "src").string(), pak}, dir, english).exitCode, 0);
    const std::string before = ReadText(dir / "DATA.PAK");
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const std::string mod = dir.string() + sep + "mod" + sep;
    const RunResult run = RunCorvidpak(CORVIDPAK_PATH, {"update", mod, pak}, dir, english);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, Said(text::kCliUpdateSwapped, mod, pak) + "\n");
    EXPECT_EQ(ReadText(dir / "DATA.PAK"), before);
}

} // namespace
} // namespace corvid::test
