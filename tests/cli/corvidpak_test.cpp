// corvidpak unpack, list and verify, run as a separate process: exit status (0 all well, 1 some
// entries failed, 2 bad usage or unusable archive), what goes to stdout and what to stderr.
#include "archive_builder.h"
#include "corvidpak_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

using Result = RunResult;

// Runs corvidpak with `args`, stdin empty, stdout and stderr caught in `scratch`.
Result Run(const fs::path& scratch, const std::vector<std::string>& args)
{
    return RunCorvidpak(CORVIDPAK_PATH, args, scratch);
}

class CorvidpakTest : public ::testing::Test {
protected:
    fs::path Scratch() const { return m_tmp.Path(); }
    fs::path Pak() const { return m_tmp.Path() / "DATA.PAK"; }
    fs::path Out() const { return m_tmp.Path() / "out"; }

    void WriteArchive(const Bytes& manifest, const DataFileBuilder& data)
    {
        WriteBytes(Pak(), data.Data());
        WriteBytes(Pak().string() + ".MAN", manifest);
    }

    // MEDIA/ holds A.DDS and UI/; MEDIA/UI/ holds B.PNG.
    void WriteExample()
    {
        DataFileBuilder data;
        const std::uint32_t a = data.Add("AAAA");
        const std::uint32_t b = data.Add("BB");
        WriteArchive(ManifestBuilder()
                         .Folder(u"MEDIA/", 2)
                         .File(u"A.DDS", a, 4, 4)
                         .Subfolder(u"UI/")
                         .Folder(u"MEDIA/UI/", 1)
                         .File(u"B.PNG", b, 2, 5)
                         .Data(),
                     data);
    }

    Result Run(const std::vector<std::string>& args) const { return test::Run(m_tmp.Path(), args); }

private:
    TempDir m_tmp;
};

TEST_F(CorvidpakTest, VersionAndHelp)
{
    const Result version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("1.0.0.2"), std::string::npos) << version.out;

    const Result help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"unpack", "list", "verify"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " in " << help.out;
    }
}

TEST_F(CorvidpakTest, BadUsageExitsWithTwo)
{
    WriteExample();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"unpack", Pak().string()},
        {"unpack", Pak().string(), ""}, // "" + "\" would be the root of the file system
        {"list"},
        {"verify", "a", "b"},
        {"list", std::string("bad\xFFutf8")},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += "[" + a + "] ";
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << joined << r.err;
        EXPECT_FALSE(r.err.empty()) << joined;
    }
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(CorvidpakTest, UnpackWritesTheTreeAndSaysSo)
{
    WriteExample();
    const Result r = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Snapshot(Out()),
              (Tree{{"MEDIA/", ""}, {"MEDIA/A.DDS", "AAAA"}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "BB"}}));
    EXPECT_EQ(r.err, "文件解压完成！\n已写出 2 个文件（6 B）到“" + (Out() / "MEDIA").string() + "”\n");
    EXPECT_TRUE(r.out.empty());
}

TEST_F(CorvidpakTest, UnpackReportsEachFailedEntryAndExitsWithOne)
{
    DataFileBuilder data;
    const std::uint32_t good = data.Add("good");
    WriteArchive(ManifestBuilder()
                     .Folder(u"MEDIA/", 3)
                     .File(u"..\\..\\EVIL", good, 4)
                     .File(u"BAD\x1B[2J\n文件解压完成！", 0xFFFFFF00u, 4)
                     .File(u"GOOD.TXT", good, 4)
                     .Data(),
                 data);
    const Result r = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/GOOD.TXT", "good"}}));
    EXPECT_FALSE(fs::exists(Scratch().parent_path() / "EVIL"));
    // One line per failure as it happens, then a summary that counts them without listing
    // them again. A name can neither send control sequences to the terminal nor forge a line.
    EXPECT_EQ(r.err, "MEDIA/..\\..\\EVIL: 名称指向输出文件夹之外，已拒绝\n"
                     "MEDIA/BAD\\x1B[2J\\x0A文件解压完成！: 数据记录超出数据文件范围\n"
                     "解包结束，但有 2 个条目失败（见上）。\n"
                     "已写出 1 个文件（4 B）到“" +
                         (Out() / "MEDIA").string() + "”\n");
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
}

TEST_F(CorvidpakTest, UnpackOfUnusableArchiveExitsWithTwo)
{
    // No data file at all.
    Result r = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("没有这个文件：")) << r.err;

    // A manifest whose root name runs past its end: nothing is written.
    WriteBytes(Pak(), {0x73, 0x10, 0x10, 0x00});
    WriteBytes(Pak().string() + ".MAN", {0x00, 0x00, 0x40, 0x00, 0x4D, 0x00});
    r = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("清单文件已损坏：")) << r.err;
    EXPECT_TRUE(Snapshot(Out()).empty());
}

#ifndef _WIN32 // a folder's modes and read-only mounts: POSIX only
// A folder closed to writing for this process: read-only by its mode where the mode binds
// (not root), else a read-only file system mounted over it (root, where mounts are allowed).
class ClosedFolder {
public:
    explicit ClosedFolder(const fs::path& where) : m_where(where)
    {
        fs::create_directories(where);
        if (::geteuid() != 0) {
            fs::permissions(where, fs::perms::owner_read | fs::perms::owner_exec);
            m_closed = true;
        } else if (::mount("tmpfs", where.c_str(), "tmpfs", MS_RDONLY, "mode=0755") == 0) {
            m_mounted = m_closed = true;
        }
    }
    ~ClosedFolder()
    {
        if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::permissions(m_where, fs::perms::owner_all, ignored);
    }
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;
    bool Closed() const { return m_closed; }

private:
    fs::path m_where;
    bool m_mounted = false;
    bool m_closed = false;
};
#endif

// An output folder nothing can be written to is found before the first entry: one message
// naming it and the reason, exit 2, no line per entry.
TEST_F(CorvidpakTest, UnusableOutputFolderIsOneMessageBeforeAnyEntry)
{
    WriteExample();
    enum class Setup { FileInTheWay, BelowAFile, ClosedToWriting, RootClosedToWriting };
    const struct {
        Setup setup;
        fs::path Named; // relative to the output folder's parent
    } cases[] = {
        {Setup::FileInTheWay, "out"},
        {Setup::BelowAFile, "out/sub"},
#ifndef _WIN32
        {Setup::ClosedToWriting, "out"},
        {Setup::RootClosedToWriting, "out/MEDIA"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named.string());
        fs::remove_all(Out());
#ifndef _WIN32
        std::optional<ClosedFolder> closed;
#endif
        fs::path outDir = Out();
        switch (c.setup) {
        case Setup::FileInTheWay: WriteText(Out(), "a file"); break;
        case Setup::BelowAFile:
            WriteText(Out(), "a file");
            outDir = Out() / "sub";
            break;
#ifndef _WIN32
        case Setup::ClosedToWriting: closed.emplace(Out()); break;
        case Setup::RootClosedToWriting: closed.emplace(Out() / "MEDIA"); break;
        }
        if (closed && !closed->Closed()) {
            ADD_FAILURE() << "cannot close a folder to writing here (root without mounts?)";
            continue;
        }
#else
        default: break;
        }
#endif
        const Result r = Run({"unpack", Pak().string(), outDir.string()});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        const std::string named = "无法使用输出文件夹：" + (Scratch() / c.Named).make_preferred().string();
        EXPECT_TRUE(r.err.starts_with(named)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "the message and its reason: " << r.err;
        EXPECT_EQ(r.err.find("MEDIA/A.DDS"), std::string::npos) << r.err;
    }
}

// What was given instead of an archive is named as what it is, in the tool's language, and a
// manifest given for its data file stands for it.
TEST_F(CorvidpakTest, WrongInputIsNamedAsItIs)
{
    WriteExample();
    WriteText(Scratch() / "notes.txt", "not an archive");
    WriteText(Scratch() / "junk.PAK", "junk");
    WriteBytes(Scratch() / "junk.PAK.MAN", {0x00, 0x00, 0x40, 0x00, 0x4D, 0x00});
    WriteBytes(Scratch() / "ALONE.PAK.MAN", {0x00, 0x00});
    fs::create_directories(Scratch() / "folder.PAK");
    const std::string manifest = Pak().string() + ".MAN";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string start; // of stderr
    } cases[] = {
        {{"unpack", manifest, Out().string()}, 0, "文件解压完成！"},
        {{"verify", manifest}, 0, ""},
        {{"list", (Scratch() / "ALONE.PAK.MAN").string()},
         2,
         "这是清单（.MAN），而它旁边没有对应的数据文件；请给出数据文件（.PAK）的路径：" +
             (Scratch() / "ALONE.PAK.MAN").string()},
        {{"unpack", (Scratch() / "folder.PAK").string(), Out().string()},
         2,
         "这是一个文件夹，请给出数据文件（.PAK）的路径：" + (Scratch() / "folder.PAK").string()},
        {{"unpack", (Scratch() / "notes.txt").string(), Out().string()},
         2,
         "这不是资源包：旁边没有它的清单“" + (Scratch() / "notes.txt.MAN").string() + "”："},
        {{"list", (Scratch() / "junk.PAK").string()},
         2,
         "清单文件已损坏：" + (Scratch() / "junk.PAK.MAN").string() + "\n这不是资源包的清单：第 4 字节处"},
        {{"pack", (Scratch() / "notes.txt").string(), (Scratch() / "new").string()},
         2,
         "要打包的不是文件夹，而是一个文件：" + (Scratch() / "notes.txt").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        fs::remove_all(Out());
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(r.err.starts_with(c.start)) << r.err;
        // No words of the system or the parser in another language.
        for (const char* english : {"No such", "offset", "root name", "Is a directory"}) {
            EXPECT_EQ(r.err.find(english), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(Scratch() / "new.PAK"));
}

TEST_F(CorvidpakTest, ListPrintsOnePathPerLine)
{
    DataFileBuilder data;
    const std::uint32_t a = data.Add("A");
    // MEDIA/GONE/ is a subfolder entry without a folder record; MEDIA/EMPTY/ a folder record
    // without entries. Each folder appears once.
    WriteArchive(ManifestBuilder()
                     .Folder(u"MEDIA/", 4)
                     .File(u"A.DDS", a, 1, 4)
                     .Subfolder(u"UI/")
                     .Subfolder(u"GONE/")
                     .File(u"X\xD800\x07", a, 1)
                     .Folder(u"MEDIA/UI/", 1)
                     .File(u"B.PNG", a, 1, 5)
                     .Folder(u"MEDIA/EMPTY/", 0)
                     .Data(),
                 data);
    const Result r = Run({"list", Pak().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "MEDIA/\nMEDIA/A.DDS\nMEDIA/GONE/\nMEDIA/X\xEF\xBF\xBD\\x07\nMEDIA/UI/\nMEDIA/UI/B.PNG\nMEDIA/EMPTY/\n");

    const Result json = Run({"list", "--json", Pak().string()});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"path": "MEDIA/", "kind": "folder", "type": 0, "size": 0, "offset": 0, "typeName": null},
        {"path": "MEDIA/A.DDS", "kind": "file", "type": 4, "size": 1, "offset": 4, "typeName": "DDS"},
        {"path": "MEDIA/GONE/", "kind": "folder", "type": 0, "size": 0, "offset": 0, "typeName": null},
        {"path": "MEDIA/X\uFFFD\u0007", "kind": "file", "type": 9, "size": 1, "offset": 4, "typeName": "RAW"},
        {"path": "MEDIA/UI/", "kind": "folder", "type": 0, "size": 0, "offset": 0, "typeName": null},
        {"path": "MEDIA/UI/B.PNG", "kind": "file", "type": 5, "size": 1, "offset": 4, "typeName": "PNG"},
        {"path": "MEDIA/EMPTY/", "kind": "folder", "type": 0, "size": 0, "offset": 0, "typeName": null}
    ])");
    // Written item by item, in the very text the whole array dumps to.
    EXPECT_EQ(json.out, expected.dump(2) + "\n");

    // A manifest of its header alone lists nothing.
    WriteArchive(ManifestBuilder().Data(), data);
    const Result none = Run({"list", Pak().string()});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "");
    const Result noneJson = Run({"list", "--json", Pak().string()});
    EXPECT_EQ(noneJson.exitCode, 0) << noneJson.err;
    EXPECT_EQ(noneJson.out, nlohmann::json::array().dump(2) + "\n");
}

// A name that would turn the line around it (U+202E), end it (U+2028) or reach the terminal as a
// control (DEL, the C1 CSI U+009B) is escaped in the plain list and in --json alike.
TEST_F(CorvidpakTest, ListEscapesWhatCouldDeceiveATerminal)
{
    DataFileBuilder data;
    const std::uint32_t a = data.Add("A");
    WriteArchive(ManifestBuilder().Folder(u"MEDIA/", 1).File(u"EVIL\u202Egpj\u2028\x7F\u009B2J.EXE", a, 1).Data(),
                 data);
    const Result r = Run({"list", Pak().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "MEDIA/\nMEDIA/EVIL\\u202Egpj\\u2028\\x7F\\u009B2J.EXE\n");

    const Result json = Run({"list", "--json", Pak().string()});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find(R"("path": "MEDIA/EVIL\u202egpj\u2028\u007f\u009b2J.EXE")"), std::string::npos) << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)[1]["path"], "MEDIA/EVIL\u202Egpj\u2028\x7F\u009B2J.EXE");
}

TEST_F(CorvidpakTest, ListNeedsAReadableManifest)
{
    WriteBytes(Pak(), {0x73, 0x10, 0x10, 0x00});
    Result r = Run({"list", Pak().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("这不是资源包：")) << r.err;
    EXPECT_TRUE(r.out.empty());

    // Without a whole root name the manifest names nothing.
    WriteBytes(Pak().string() + ".MAN", {0x00, 0x00, 0x09, 0x00, 'M', 0x00});
    r = Run({"list", "--json", Pak().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("清单文件已损坏：")) << r.err;
    EXPECT_TRUE(r.out.empty());

    // Seven entries promised, none there: what was read is listed, the break said, exit 1.
    WriteBytes(Pak().string() + ".MAN", ManifestBuilder().Folder(u"MEDIA/", 7).Data());
    r = Run({"list", "--json", Pak().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(".MAN: 清单在第 42 字节处中断"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"MEDIA/\""), std::string::npos) << r.out;

    // One byte over the 1 GiB cap (a sparse file): refused before a byte of it is read.
    fs::resize_file(Pak().string() + ".MAN", (std::uintmax_t{1} << 30) + 1);
    r = Run({"list", Pak().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("无法读取清单文件：")) << r.err;
    EXPECT_NE(r.err.find("1 GiB"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(CorvidpakTest, ListAndVerifyFindAManifestOfAnotherCase)
{
    WriteExample();
    fs::rename(Pak().string() + ".MAN", Pak().string() + ".man");
    const Result list = Run({"list", Pak().string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "MEDIA/\nMEDIA/A.DDS\nMEDIA/UI/\nMEDIA/UI/B.PNG\n");
    const Result verify = Run({"verify", Pak().string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
}

TEST_F(CorvidpakTest, VerifyPassesAGoodArchiveAndWritesNothing)
{
    WriteExample();
    const Tree before = Snapshot(Scratch());
    const Result r = Run({"verify", Pak().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "校验通过：共 2 个文件。\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(Snapshot(Scratch()), before);
}

TEST_F(CorvidpakTest, VerifyReportsEachProblem)
{
    DataFileBuilder data;
    const std::uint32_t good = data.Add("good");
    const std::uint32_t size = data.Add("good");
    const std::uint32_t up = data.Add("good");
    Bytes badAdler = Zlib("hello");
    badAdler.back() ^= 0x01;
    const std::uint32_t adler = data.AddRaw(5, static_cast<std::uint32_t>(badAdler.size()), badAdler);
    const std::uint32_t shortStream = data.AddRaw(9, static_cast<std::uint32_t>(Zlib("short").size()), Zlib("short"));
    const std::uint32_t longStream = data.AddRaw(2, static_cast<std::uint32_t>(Zlib("long").size()), Zlib("long"));
    WriteArchive(ManifestBuilder()
                     .Folder(u"MEDIA/", 7)
                     .File(u"GOOD.TXT", good, 4)
                     .File(u"ADLER.TXT", adler, 5)
                     .File(u"SHORT.TXT", shortStream, 9)
                     .File(u"LONG.TXT", longStream, 2)
                     .File(u"OUTSIDE.TXT", 0xFFFFFFF0u, 4)
                     .File(u"SIZE.TXT", size, 5) // the record says 4
                     .File(u"../UP.TXT", up, 4)  // subfolder-shaped, and climbs
                     .Data(),
                 data);
    const Result r = Run({"verify", Pak().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err, "MEDIA/ADLER.TXT: 数据的校验和不符，已按解压出的数据写出\n"
                     "MEDIA/SHORT.TXT: 解压后为 5 字节，数据记录声明为 9 字节\n"
                     "MEDIA/LONG.TXT: 解压后的数据超过声明的大小\n"
                     "MEDIA/OUTSIDE.TXT: 数据记录超出数据文件范围\n"
                     "MEDIA/SIZE.TXT: 数据记录声明为 4 字节，清单中的文件大小为 5 字节\n"
                     "MEDIA/../UP.TXT: 名称指向输出文件夹之外，已拒绝\n"
                     "校验发现 6 个问题（共 6 个文件）。\n");
}

TEST_F(CorvidpakTest, VerifyReportsEntriesThatShareARecord)
{
    // Three entries on one sound record, three on one damaged record; each record is inflated
    // once (RecordCheckerTest counts that), every entry after the first reported with both paths.
    DataFileBuilder data;
    const std::uint32_t good = data.Add("good");
    Bytes badAdler = Zlib("hello");
    badAdler.back() ^= 0x01;
    const std::uint32_t bad = data.AddRaw(5, static_cast<std::uint32_t>(badAdler.size()), badAdler);
    WriteArchive(ManifestBuilder()
                     .Folder(u"MEDIA/", 4)
                     .File(u"A.TXT", good, 4)
                     .File(u"X.TXT", bad, 5)
                     .Subfolder(u"UI/")
                     .File(u"B.TXT", good, 4)
                     .Folder(u"MEDIA/UI/", 3)
                     .File(u"C.TXT", good, 4)
                     .File(u"Y.TXT", bad, 5)
                     .File(u"Z.TXT", bad, 5)
                     .Data(),
                 data);
    const Result r = Run({"verify", Pak().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err, "MEDIA/X.TXT: 数据的校验和不符，已按解压出的数据写出\n"
                     "MEDIA/B.TXT: 与 MEDIA/A.TXT 共用同一个数据记录\n"
                     "MEDIA/UI/C.TXT: 与 MEDIA/A.TXT 共用同一个数据记录\n"
                     "MEDIA/UI/Y.TXT: 与 MEDIA/X.TXT 共用同一个数据记录\n"
                     "MEDIA/UI/Y.TXT: 数据的校验和不符，已按解压出的数据写出\n"
                     "MEDIA/UI/Z.TXT: 与 MEDIA/X.TXT 共用同一个数据记录\n"
                     "MEDIA/UI/Z.TXT: 数据的校验和不符，已按解压出的数据写出\n"
                     "校验发现 7 个问题（共 6 个文件）。\n");

    // Unpack still writes every entry, as the original tool does.
    const Result unpack = Run({"unpack", Pak().string(), Out().string()});
    EXPECT_EQ(unpack.exitCode, 1);
    const Tree tree = Snapshot(Out());
    EXPECT_EQ(tree.at("MEDIA/A.TXT"), "good");
    EXPECT_EQ(tree.at("MEDIA/B.TXT"), "good");
    EXPECT_EQ(tree.at("MEDIA/UI/C.TXT"), "good");
}

TEST_F(CorvidpakTest, VerifyOfUnusableArchiveExitsWithTwo)
{
    Result r = Run({"verify", Pak().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("没有这个文件：")) << r.err;

    WriteBytes(Pak(), {0x73, 0x10, 0x10, 0x00});
    WriteBytes(Pak().string() + ".MAN", {0x00, 0x00, 0x09, 0x00, 'M', 0x00});
    r = Run({"verify", Pak().string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("清单文件已损坏：")) << r.err;

    // A manifest that breaks off is a problem verify names, not an unusable archive.
    WriteBytes(Pak().string() + ".MAN", ManifestBuilder().Folder(u"MEDIA/", 0xFFFFFFFF).Data(false));
    r = Run({"verify", Pak().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(".MAN: 清单在第 42 字节处中断"), std::string::npos) << r.err;
}

// pack --fast through the real binary: accepted and documented where the build has libdeflate,
// its archive passes verify, unpacks to the packed tree and is the same on 1 and 2 threads;
// refused with exit 2 and nothing written where it has not.
TEST_F(CorvidpakTest, PackFastIsAcceptedAndVerifies)
{
    const fs::path media = Scratch() / "MEDIA";
    Tree tree = {{"MEDIA/", ""}, {"MEDIA/EMPTY.DAT", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/LAYOUTS/", ""}};
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "<Window Name=\"Root/Button" + std::to_string(i % 97) + "\" />\n";
    tree["MEDIA/UI/LAYOUTS/登录界面.LAYOUT"] = text;
    tree["MEDIA/UI/B.PNG"] = std::string(5000, 'b') + "end";
    for (const auto& [path, content] : tree) {
        if (path.ends_with("/")) {
            fs::create_directories(Scratch() / path);
        } else {
            WriteText(Scratch() / path, content);
        }
    }

    const Result help = Run({"pack", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--fast"), std::string::npos) << help.out;

    const fs::path target = Scratch() / "packed" / "FAST.PAK";
    fs::create_directories(target.parent_path());
    const Result pack = Run({"pack", "--fast", "-j", "2", media.string(), target.string()});
#if CORVID_HAVE_LIBDEFLATE
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const Result verify = Run({"verify", target.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.out, "校验通过：共 3 个文件。\n");
    EXPECT_TRUE(verify.err.empty()) << verify.err;

    const Result unpack = Run({"unpack", target.string(), Out().string()});
    EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
    EXPECT_EQ(Snapshot(Out()), tree);

    const fs::path one = Scratch() / "packed" / "ONE.PAK";
    ASSERT_EQ(Run({"pack", "-j", "1", "--fast", media.string(), one.string()}).exitCode, 0);
    EXPECT_EQ(ReadText(one), ReadText(target));
    EXPECT_EQ(ReadText(one.string() + ".MAN"), ReadText(target.string() + ".MAN"));
#else
    EXPECT_EQ(pack.exitCode, 2);
    EXPECT_NE(pack.err.find("libdeflate"), std::string::npos) << pack.err;
    EXPECT_TRUE(fs::is_empty(target.parent_path()));
#endif
}

} // namespace
} // namespace corvid::test
