// corvidpak unpack and list with PATHs, list -l and list --json's type names, through the real
// binary: tables of selections, patterns, case and PATHs that match nothing.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

class SelectListTest : public ::testing::Test {
protected:
    fs::path Pak() const { return m_tmp.Path() / "DATA.PAK"; }
    fs::path Out() const { return m_tmp.Path() / "out"; }

    // MEDIA/ holds A.DDS and UI/; MEDIA/UI/ holds MAIN.LAYOUT, 字体/ and a name of code 7;
    // MEDIA/UI/字体/ holds C.TTF.
    void SetUp() override
    {
        DataFileBuilder data;
        const std::uint32_t a = data.Add(std::string(1000, 'a'));
        const std::uint32_t m = data.Add("<layout/>");
        const std::uint32_t c = data.Add("C");
        const std::uint32_t s = data.Add("");
        WriteBytes(Pak(), data.Data());
        WriteBytes(Pak().string() + ".MAN", ManifestBuilder()
                                                .Folder(u"MEDIA/", 2)
                                                .File(u"A.DDS", a, 1000, 4)
                                                .Subfolder(u"UI/")
                                                .Folder(u"MEDIA/UI/", 3)
                                                .File(u"MAIN.LAYOUT", m, 9, 1)
                                                .Subfolder(u"字体/")
                                                .File(u"ODD.X", s, 0, 7)
                                                .Folder(u"MEDIA/UI/字体/", 1)
                                                .File(u"C.TTF", c, 1, 12)
                                                .Data());
    }

    RunResult Run(const std::vector<std::string>& args) const
    {
        return RunCorvidpak(CORVIDPAK_PATH, args, m_tmp.Path());
    }

private:
    TempDir m_tmp;
};

struct SelectCase {
    std::vector<std::string> paths;
    int exitCode;
    std::string listed;  // corvidpak list ARCHIVE PATHS...
    Tree unpacked;       // corvidpak unpack ARCHIVE OUT PATHS...
    std::string noMatch; // the lines said for PATHs that matched nothing
};

TEST_F(SelectListTest, UnpackAndListTakeTheSamePaths)
{
    const Tree ui = {{"MEDIA/", ""},         {"MEDIA/UI/", ""},      {"MEDIA/UI/MAIN.LAYOUT", "<layout/>"},
                     {"MEDIA/UI/ODD.X", ""}, {"MEDIA/UI/字体/", ""}, {"MEDIA/UI/字体/C.TTF", "C"}};
    const std::vector<SelectCase> cases = {
        // An archive path, with the root or without it.
        {{"MEDIA/UI/MAIN.LAYOUT"},
         0,
         "MEDIA/UI/MAIN.LAYOUT\n",
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/MAIN.LAYOUT", "<layout/>"}},
         ""},
        {{"UI/MAIN.LAYOUT"},
         0,
         "MEDIA/UI/MAIN.LAYOUT\n",
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/MAIN.LAYOUT", "<layout/>"}},
         ""},
        // Case and "\".
        {{"ui\\main.layout"},
         0,
         "MEDIA/UI/MAIN.LAYOUT\n",
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/MAIN.LAYOUT", "<layout/>"}},
         ""},
        // A folder: everything below it, with or without a "/" at its end.
        {{"ui"}, 0, "MEDIA/UI/\nMEDIA/UI/MAIN.LAYOUT\nMEDIA/UI/ODD.X\nMEDIA/UI/字体/\nMEDIA/UI/字体/C.TTF\n", ui, ""},
        {{"MEDIA/UI/"},
         0,
         "MEDIA/UI/\nMEDIA/UI/MAIN.LAYOUT\nMEDIA/UI/ODD.X\nMEDIA/UI/字体/\nMEDIA/UI/字体/C.TTF\n",
         ui,
         ""},
        // Patterns: "*" within one name, "**" across folders, "?".
        {{"*.DDS"}, 0, "MEDIA/A.DDS\n", {{"MEDIA/", ""}, {"MEDIA/A.DDS", std::string(1000, 'a')}}, ""},
        {{"**/*.ttf"},
         0,
         "MEDIA/UI/字体/C.TTF\n",
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/字体/", ""}, {"MEDIA/UI/字体/C.TTF", "C"}},
         ""},
        {{"UI/???.?"}, 0, "MEDIA/UI/ODD.X\n", {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/ODD.X", ""}}, ""},
        {{"UI/??"},
         0,
         "MEDIA/UI/字体/\nMEDIA/UI/字体/C.TTF\n", // 字体 is two characters
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/字体/", ""}, {"MEDIA/UI/字体/C.TTF", "C"}},
         ""},
        // PATHs that match nothing: each said, the rest still done, exit 1.
        {{"*.TTF", "UI/MAIN.LAYOUT", "NOPE\\**"},
         1,
         "MEDIA/UI/MAIN.LAYOUT\n",
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/MAIN.LAYOUT", "<layout/>"}},
         "包中没有与“*.TTF”匹配的条目\n包中没有与“NOPE\\**”匹配的条目\n"},
        {{"A.DDS/"}, 1, "", {}, "包中没有与“A.DDS/”匹配的条目\n"}, // a file is no folder
        // Brackets are part of a name, not a list or a set of characters.
        {{"[UI]"}, 1, "", {}, "包中没有与“[UI]”匹配的条目\n"},
        {{"[A.DDS,UI]"}, 1, "", {}, "包中没有与“[A.DDS,UI]”匹配的条目\n"},
    };
    for (const SelectCase& c : cases) {
        std::string label;
        for (const std::string& path : c.paths) label += "[" + path + "] ";

        std::vector<std::string> listArgs = {"list", Pak().string()};
        listArgs.insert(listArgs.end(), c.paths.begin(), c.paths.end());
        const RunResult list = Run(listArgs);
        EXPECT_EQ(list.exitCode, c.exitCode) << label << list.err;
        EXPECT_EQ(list.out, c.listed) << label;
        EXPECT_EQ(list.err, c.noMatch) << label;

        fs::remove_all(Out());
        std::vector<std::string> unpackArgs = {"unpack", Pak().string(), Out().string()};
        unpackArgs.insert(unpackArgs.end(), c.paths.begin(), c.paths.end());
        const RunResult unpack = Run(unpackArgs);
        EXPECT_EQ(unpack.exitCode, c.exitCode) << label << unpack.err;
        EXPECT_EQ(Snapshot(Out()), c.unpacked) << label;
        // The PATHs that selected nothing come first, then the closing lines, which call the run
        // complete only when every PATH selected something.
        std::size_t files = 0, bytes = 0;
        for (const auto& [path, content] : c.unpacked) {
            if (!path.ends_with('/')) ++files, bytes += content.size();
        }
        ASSERT_LT(bytes, 1024u) << "shown in bytes";
        const auto unmatched = std::count(c.noMatch.begin(), c.noMatch.end(), '\n');
        const std::string closing =
            unmatched == 0 ? "文件解压完成！\n"
                           : "解包结束，但有 " + std::to_string(unmatched) + " 个 PATH 没有匹配任何条目（见上）。\n";
        EXPECT_EQ(unpack.err, c.noMatch + closing + "已写出 " + std::to_string(files) + " 个文件（" +
                                  std::to_string(bytes) + " B）到“" + (Out() / "MEDIA").string() + "”\n")
            << label;
    }
}

TEST_F(SelectListTest, UnpackSelectionIsCheckedBeforeAnythingIsWritten)
{
    // A PATH that is not UTF-8 is bad usage (exit 2); so is an empty one (it would select
    // everything), and -l and --json together.
    const std::vector<std::vector<std::string>> cases = {
#ifndef _WIN32 // a command line of UTF-16 units carries no bytes that are not UTF-8
        {"unpack", Pak().string(), Out().string(), std::string("UI/\xFF")},
        {"list", Pak().string(), std::string("\xFF")},
        {"list", Pak().string(), std::string("\xFF[UI]")},
#endif
        {"unpack", Pak().string(), Out().string(), ""},
        {"unpack", "-C", Out().string(), Pak().string(), "UI", ""},
        {"list", Pak().string(), ""},
        {"list", "-l", "--json", Pak().string()},
    };
    for (const auto& args : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(fs::exists(Out()));
}

// An argument written as a bracketed list is taken as written, as a PATH and as the output folder.
TEST_F(SelectListTest, BracketedArgumentsAreTakenAsWritten)
{
    DataFileBuilder data;
    const std::uint32_t a = data.Add("a");
    const std::uint32_t b = data.Add("b");
    const fs::path pak = Out().parent_path() / "B.PAK";
    WriteBytes(pak, data.Data());
    WriteBytes(pak.string() + ".MAN", ManifestBuilder()
                                          .Folder(u"MEDIA/", 2)
                                          .Subfolder(u"UI/")
                                          .Subfolder(u"[UI]/")
                                          .Folder(u"MEDIA/UI/", 1)
                                          .File(u"A", a, 1)
                                          .Folder(u"MEDIA/[UI]/", 1)
                                          .File(u"B", b, 1)
                                          .Data());
    const Tree bracketed = {{"MEDIA/", ""}, {"MEDIA/[UI]/", ""}, {"MEDIA/[UI]/B", "b"}};

    const RunResult list = Run({"list", pak.string(), "[UI]"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "MEDIA/[UI]/\nMEDIA/[UI]/B\n");

    // "[out]" is relative: the runs see the scratch folder as their working folder.
    struct WorkingFolder {
        fs::path before = fs::current_path();
        explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
        ~WorkingFolder() { fs::current_path(before); }
    } working(Out().parent_path());
    const fs::path out = Out().parent_path() / "[out]";
    const RunResult unpack = Run({"unpack", pak.string(), "[out]", "[UI]"});
    EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
    EXPECT_EQ(Snapshot(out), bracketed);

    fs::remove_all(out);
    const RunResult directory = Run({"unpack", "-C", "[out]", pak.string(), "[UI]/B"});
    EXPECT_EQ(directory.exitCode, 0) << directory.err;
    EXPECT_EQ(Snapshot(out), bracketed);
}

TEST_F(SelectListTest, ListLongShowsAlignedColumnsAndATotal)
{
    const std::string aBody = std::to_string(Zlib(std::string(1000, 'a')).size());
    ASSERT_EQ(aBody, "17"); // zlib's compress() of 1000 "a"; the table below is written for it
    RunResult r = Run({"list", "-l", Pak().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // "文件夹" and "类型" take two columns a character.
    EXPECT_EQ(r.out, "类型    大小  压缩后   压缩率  路径\n"
                     "文件夹                         MEDIA/\n"
                     "DDS     1000      17    98.3%  MEDIA/A.DDS\n"
                     "文件夹                         MEDIA/UI/\n"
                     "LAYOUT     9      17   -88.9%  MEDIA/UI/MAIN.LAYOUT\n"
                     "7          0       8        -  MEDIA/UI/ODD.X\n"
                     "文件夹                         MEDIA/UI/字体/\n"
                     "TTF        1       9  -800.0%  MEDIA/UI/字体/C.TTF\n"
                     "        1010      51    95.0%  合计：4 个文件，3 个文件夹\n");

    // With PATHs, only what they select, and the total of that.
    r = Run({"list", "-l", Pak().string(), "**/*.TTF"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "类型  大小  压缩后   压缩率  路径\n"
                     "TTF      1       9  -800.0%  MEDIA/UI/字体/C.TTF\n"
                     "         1       9  -800.0%  合计：1 个文件，0 个文件夹\n");
}

TEST_F(SelectListTest, ListLongShowsAQuestionMarkForARecordItCannotRead)
{
    // C.TTF's record is moved past the end of the data file: its compressed size is "?", the
    // total's too, the entry is reported and the exit status is 1.
    DataFileBuilder data;
    const std::uint32_t a = data.Add("AAAA");
    const Bytes body = Zlib("BB");
    const std::uint32_t b = data.AddRaw(2, static_cast<std::uint32_t>(body.size()) + 100, body);
    WriteBytes(Pak(), data.Data());
    WriteBytes(Pak().string() + ".MAN", ManifestBuilder()
                                            .Folder(u"MEDIA/", 3)
                                            .File(u"A.DDS", a, 4, 4)
                                            .File(u"GONE.PNG", 0x7FFFFFF0u, 2, 5)
                                            .File(u"CUT.PNG", b, 2, 5)
                                            .Data());
    const RunResult r = Run({"list", "-l", Pak().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "类型    大小  压缩后   压缩率  路径\n"
                     "文件夹                         MEDIA/\n"
                     "DDS        4      12  -200.0%  MEDIA/A.DDS\n"
                     "PNG        2       ?        ?  MEDIA/GONE.PNG\n"
                     "PNG        2       ?        ?  MEDIA/CUT.PNG\n"
                     "           8       ?        ?  合计：3 个文件，1 个文件夹\n");
    EXPECT_NE(r.err.find("MEDIA/GONE.PNG: 数据记录超出数据文件范围\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MEDIA/CUT.PNG: "), std::string::npos) << r.err;
}

TEST_F(SelectListTest, ListJsonGivesTheTypeNameBesideItsCode)
{
    const RunResult r = Run({"list", "--json", Pak().string(), "UI"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"path": "MEDIA/UI/", "kind": "folder", "type": 0, "size": 0, "offset": 0, "typeName": null},
        {"path": "MEDIA/UI/MAIN.LAYOUT", "kind": "file", "type": 1, "size": 9, "offset": 29, "typeName": "LAYOUT"},
        {"path": "MEDIA/UI/ODD.X", "kind": "file", "type": 7, "size": 0, "offset": 71, "typeName": null},
        {"path": "MEDIA/UI/字体/", "kind": "folder", "type": 0, "size": 0, "offset": 0, "typeName": null},
        {"path": "MEDIA/UI/字体/C.TTF", "kind": "file", "type": 12, "size": 1, "offset": 54, "typeName": "TTF"}
    ])");
    EXPECT_EQ(r.out, expected.dump(2) + "\n");
}

} // namespace
} // namespace corvid::test
