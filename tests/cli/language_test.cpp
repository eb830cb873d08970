// corvidpak's language: chosen from LC_ALL, LC_MESSAGES and LANG as POSIX chooses the locale of
// messages (from their values alone: no locale here need be installed), and kept through all it
// prints: its help and the parser's errors, its own lines, the core's messages and reasons.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include "platform/core/utf.h"
#include "res/strings.h"

#include <gtest/gtest.h>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using text::Language;

// A text of the tool in `language`, as corvidpak prints it; "%1" replaced by `arg`.
std::string Said(const text::Text& t, Language language, const std::string& arg = {})
{
    std::string said = Utf16ToUtf8Lossy(t.In(language));
    if (const std::size_t at = said.find("%1"); at != std::string::npos) said.replace(at, 2, arg);
    return said;
}

// True when `utf8` holds a CJK character or CJK punctuation.
bool HasChinese(const std::string& utf8)
{
    const std::u16string units = Utf8ToUtf16Lossy(utf8);
    return std::any_of(units.begin(), units.end(),
                       [](char16_t c) { return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF); });
}

std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

struct LocaleCase {
    const char* name;
    std::vector<std::string> locale; // the only locale variables corvidpak sees
    Language expected;
};

class LanguageTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    RunResult Run(const std::vector<std::string>& args) const
    {
        RunOptions options;
        options.locale = GetParam().locale;
        // Wide enough that the help keeps each text of the tool on one line, as written.
        options.environment = {"COLUMNS=1000"};
        return RunCorvidpak(CORVIDPAK_PATH, args, m_tmp.Path(), options);
    }
    Language Expected() const { return GetParam().expected; }
    Language Other() const { return Expected() == Language::Chinese ? Language::English : Language::Chinese; }
    fs::path Path(const std::string& name) const { return m_tmp.Path() / name; }

    // Chinese runs hold none of the English words of CLI11 or of ours; English runs no Chinese.
    void ExpectOnlyTheLanguage(const std::string& said) const
    {
        if (Expected() == Language::English) {
            EXPECT_FALSE(HasChinese(said)) << said;
            return;
        }
        for (const char* english : {"Usage", "Options", "OPTIONS", "Positionals", "Subcommand", "SUBCOMMAND",
                                    "REQUIRED", "TEXT", "Exit status", "Print this", "Display program", "is required",
                                    "Run with", "not expected", "Commands", "missing", "See "}) {
            EXPECT_EQ(said.find(english), std::string::npos) << english << " in " << said;
        }
    }

private:
    TempDir m_tmp;
};

TEST_P(LanguageTest, MainHelpHasItsLabelsAndTheExitStatuses)
{
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    const bool zh = Expected() == Language::Chinese;
    for (const char* label : zh ? std::vector<const char*>{"用法:", "选项:", "命令:", "显示帮助并退出"}
                                : std::vector<const char*>{"Usage:", "Options:", "Commands:", "Print this help"}) {
        EXPECT_NE(help.out.find(label), std::string::npos) << label << " in " << help.out;
    }
    // The footer names every exit status, in the run's language.
    const std::string footer = Said(text::kCliExitStatuses, Expected());
    EXPECT_NE(help.out.find(footer), std::string::npos) << help.out;
    for (const char* status : {"  0 ", "  1 ", "  2 ", "  128+N "}) {
        EXPECT_NE(footer.find(status), std::string::npos) << status;
    }
    EXPECT_NE(help.out.find(Said(text::kCliUnpackHelp, Expected())), std::string::npos) << help.out;
    ExpectOnlyTheLanguage(help.out);

    // A command's help has the labels too, and no footer.
    const RunResult pack = Run({"pack", "--help"});
    EXPECT_EQ(pack.exitCode, 0);
    EXPECT_NE(pack.out.find(zh ? "参数:" : "Arguments:"), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find(zh ? "FOLDER 必需" : "FOLDER REQUIRED"), std::string::npos) << pack.out;
    EXPECT_EQ(pack.out.find(footer), std::string::npos) << pack.out;
    ExpectOnlyTheLanguage(pack.out);
}

TEST_P(LanguageTest, ParserErrorsAreOneLineOfOurs)
{
    // What the parser found wrong, and the command whose help says more.
    const RunResult missing = Run({"pack", Path("in").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(Lines(missing.err), 1u) << missing.err;
    EXPECT_NE(missing.err.find(Said(text::kCliMissingArgument, Expected(), "TARGET")), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("corvidpak pack --help"), std::string::npos) << missing.err;
    ExpectOnlyTheLanguage(missing.err);

    const RunResult badValue = Run({"pack", "-j", "0", "in", "out"});
    EXPECT_EQ(badValue.exitCode, 2);
    EXPECT_EQ(Lines(badValue.err), 1u) << badValue.err;
    EXPECT_NE(badValue.err.find("--threads"), std::string::npos) << badValue.err;
    ExpectOnlyTheLanguage(badValue.err);

    const RunResult extra = Run({"verify", "a", "b"});
    EXPECT_EQ(extra.exitCode, 2);
    EXPECT_NE(extra.err.find(Said(text::kCliUnexpectedArgument, Expected(), "b")), std::string::npos) << extra.err;
    ExpectOnlyTheLanguage(extra.err);

    // An unknown command, or none: one line naming the commands and pointing at the help.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"frob"}, std::vector<std::string>{}}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        for (const char* word : {"unpack", "list", "verify", "pack", "help", "corvidpak --help"}) {
            EXPECT_NE(r.err.find(word), std::string::npos) << word << " in " << r.err;
        }
        if (!args.empty()) {
            EXPECT_NE(r.err.find("frob"), std::string::npos) << r.err;
        }
        ExpectOnlyTheLanguage(r.err);
    }
}

TEST_P(LanguageTest, CoreMessagesAndReasonsFollow)
{
    // A folder given for the archive: the core's message.
    fs::create_directory(Path("folder"));
    const RunResult folder = Run({"unpack", Path("folder").string(), Path("out").string()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(folder.err.find(Said(text::kArchiveIsAFolder, Expected())), std::string::npos) << folder.err;
    ExpectOnlyTheLanguage(folder.err);

    // A record that is no zlib stream: its entry's reason, and the closing line.
    DataFileBuilder data;
    const std::uint32_t good = data.Add("good");
    const std::uint32_t broken = data.AddRaw(5, 5, {0x11, 0x22, 0x33, 0x44, 0x55});
    WriteBytes(Path("DATA.PAK"), data.Data());
    WriteBytes(Path("DATA.PAK.MAN"),
               ManifestBuilder().Folder(u"MEDIA/", 2).File(u"GOOD.TXT", good, 4).File(u"BROKEN.DDS", broken, 5).Data());
    const RunResult damaged = Run({"unpack", Path("DATA.PAK").string(), Path("out").string()});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.err;
    EXPECT_NE(damaged.err.find("MEDIA/BROKEN.DDS: " + Said(text::kReasonBadStream, Expected())), std::string::npos)
        << damaged.err;
    EXPECT_EQ(damaged.err.find(Said(text::kReasonBadStream, Other())), std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find(Said(text::kCliUnpackFailedCount, Expected(), "1")), std::string::npos) << damaged.err;
    ExpectOnlyTheLanguage(damaged.err);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageTest,
    ::testing::Values(
        LocaleCase{"LcAllChinese", {"LC_ALL=zh_CN.UTF-8"}, Language::Chinese},
        LocaleCase{"LangChinese", {"LANG=zh_CN.UTF-8"}, Language::Chinese},
        LocaleCase{"LcMessagesTaiwan", {"LC_MESSAGES=zh_TW.UTF-8"}, Language::Chinese},
        LocaleCase{"LangEnglish", {"LANG=en_US.UTF-8"}, Language::English},
        LocaleCase{"NoneSet", {}, Language::English},
        LocaleCase{"LcAllC", {"LC_ALL=C", "LANG=zh_CN.UTF-8"}, Language::English},
        LocaleCase{"LcAllPosix", {"LC_ALL=POSIX"}, Language::English},
        LocaleCase{"LcAllOverridesMessages", {"LC_ALL=en_US.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, Language::English},
        LocaleCase{"MessagesOverrideLang", {"LC_MESSAGES=zh_CN.UTF-8", "LANG=en_US.UTF-8"}, Language::Chinese},
        LocaleCase{"EmptyLcAllSkipped", {"LC_ALL=", "LC_MESSAGES=", "LANG=zh_CN.UTF-8"}, Language::Chinese}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// `corvidpak help` is `corvidpak --help`, `corvidpak help CMD` that command's help; an unknown
// CMD is said as an unknown command is.
TEST(HelpCommandTest, PrintsTheHelpAsTheFlagDoes)
{
    TempDir tmp;
    const auto run = [&](const std::vector<std::string>& args) {
        return RunCorvidpak(CORVIDPAK_PATH, args, tmp.Path());
    };
    const RunResult help = run({"help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out, run({"--help"}).out);
    const RunResult list = run({"help", "list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, run({"list", "--help"}).out);
    EXPECT_NE(list.out.find("corvidpak list"), std::string::npos) << list.out;

    const RunResult unknown = run({"help", "frob"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
    EXPECT_EQ(unknown.err, run({"frob"}).err);
}

} // namespace
} // namespace corvid::test
