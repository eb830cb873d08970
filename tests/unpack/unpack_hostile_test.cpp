// Hostile and damaged archives, one table: names that would climb out of the output folder, bad
// names, records outside the data file, bad streams, damaged manifests. For each: nothing is
// created outside the output folder, the right failure or message comes, and the good entries
// around a bad one are still written. Run through the unpack core as the dialog runs it; the
// events, the result and the disk are checked.
#include "unpack_test_support.h"

#include "archive/data_file_reader.h"
#include "formats/manifest_reader.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/verify_archive.h"

#include <functional>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// A name no other run uses, for entries that try to reach the folder above the scratch folder.
const std::string kEvil = "corvid-evil-" + std::to_string(::getpid());
const std::u16string kEvil16(kEvil.begin(), kEvil.end());

// Exactly: the output holds `extra` and nothing else (no FIRST.TXT and LAST.TXT around it).
// Warned: written as a reader of the format writes it, with one warning naming `reason`.
enum class Outcome { Ok, EntriesFail, Unusable, Exactly, Warned };

struct Archive {
    Bytes manifest;
    DataFileBuilder data;
    bool writeManifest = true;
};

using AddEntries = std::function<void(ManifestBuilder&, DataFileBuilder&)>;

// Root MEDIA/ holding FIRST.TXT, then `count` entries made by `entries`, then LAST.TXT; then
// whatever folder records `after` adds.
Archive Between(std::uint32_t count, const AddEntries& entries, const AddEntries& after = {})
{
    Archive a;
    ManifestBuilder m;
    m.Folder(u"MEDIA/", count + 2);
    m.File(u"FIRST.TXT", a.data.Add("first"), 5);
    entries(m, a.data);
    m.File(u"LAST.TXT", a.data.Add("last"), 4);
    if (after) after(m, a.data);
    a.manifest = m.Data();
    return a;
}

Archive OneEntry(const AddEntries& entry) { return Between(1, entry); }

AddEntries FileNamed(std::u16string name)
{
    return [name](ManifestBuilder& m, DataFileBuilder& d) { m.File(name, d.Add("evil"), 4); };
}
AddEntries SubfolderNamed(std::u16string name)
{
    return [name](ManifestBuilder& m, DataFileBuilder&) { m.Subfolder(name); };
}
AddEntries RawRecord(std::uint32_t uncompressed, std::uint32_t compressed, Bytes body)
{
    return [=](ManifestBuilder& m, DataFileBuilder& d) {
        m.File(u"BAD.DAT", d.AddRaw(uncompressed, compressed, body), uncompressed);
    };
}
AddEntries AtOffset(std::function<std::uint32_t(const DataFileBuilder&)> offset)
{
    return [offset](ManifestBuilder& m, DataFileBuilder& d) { m.File(u"BAD.DAT", offset(d), 4); };
}

Archive WithRoot(std::u16string root)
{
    Archive a;
    a.manifest = ManifestBuilder(root).Folder(root, 1).File(u"A.TXT", a.data.Add("a"), 1).Data();
    return a;
}

Archive RawManifest(Bytes bytes)
{
    Archive a;
    a.manifest = std::move(bytes);
    return a;
}

Bytes WithBadAdler(std::string_view content)
{
    Bytes body = Zlib(content);
    body.back() ^= 0x01;
    return body;
}

struct HostileCase {
    std::string label;
    std::function<Archive()> make;
    Outcome outcome;
    std::uint32_t failed = 0; // entries counted as failed
    std::string reason;       // in every failure or warning line, or at the start of the one message
    Tree extra = {};          // written besides FIRST.TXT and LAST.TXT
};

const std::string kClimbs = "名称指向输出文件夹之外，已拒绝";
const std::string kBadName = "名称无法用作路径";
const std::string kOurOwn = "名称与本工具的临时文件或提交记录相同，已拒绝";
const std::string kOutside = "数据记录超出数据文件范围";
const std::string kBadStream = "数据无法解压";
const std::string kTooLong = "解压后的数据超过声明的大小";
const std::string kDamaged = "清单文件已损坏：";
const std::string kUnreadable = "无法读取清单文件：";
const std::string kRootInvalid = "清单中的根目录名无效：";
const std::string kBreaksOff = "清单在第 ";
const std::string kWarnChecksum = "数据的校验和不符，已按解压出的数据写出";
const std::string kWarnNoChecksum = "数据缺少校验和，已按解压出的数据写出";
const std::string kWarnPastEnd = "数据记录的压缩大小超出数据文件末尾，已按解压出的数据写出";

std::vector<HostileCase> Cases()
{
    const auto tooBig = [](const DataFileBuilder&) { return 0xFFFFFFF0u; };
    // The last 4 bytes of the data file, which LAST.TXT's record (added after) ends with: only
    // half of the record's sizes are there.
    const auto headerCut = [](const DataFileBuilder& d) {
        return d.Size() + 8 + static_cast<std::uint32_t>(Zlib("last").size()) - 4;
    };
    return {
        // Names that climb out, with "/" and "\" alike.
        {"SubfolderUpTwo", [] { return OneEntry(SubfolderNamed(u"../../" + kEvil16 + u"/")); }, Outcome::EntriesFail, 1,
         kClimbs},
        {"FileBackslashesUp", [] { return OneEntry(FileNamed(u"..\\..\\" + kEvil16)); }, Outcome::EntriesFail, 1,
         kClimbs},
        {"FileLeadingSlashUp", [] { return OneEntry(FileNamed(u"/../../" + kEvil16)); }, Outcome::EntriesFail, 1,
         kClimbs},
        {"FileUpThree", [] { return OneEntry(FileNamed(u"..\\..\\..\\" + kEvil16)); }, Outcome::EntriesFail, 1,
         kClimbs},
        {"SubfolderDownThenUp", [] { return OneEntry(SubfolderNamed(u"A/../../../" + kEvil16 + u"/")); },
         Outcome::EntriesFail, 1, kClimbs},
        {"FileDot", [] { return OneEntry(FileNamed(u".")); }, Outcome::EntriesFail, 1, kClimbs},
        {"SubfolderDot", [] { return OneEntry(SubfolderNamed(u"./")); }, Outcome::EntriesFail, 1, kClimbs},
        // Names that cannot be a file's path.
        {"FileEmptyName", [] { return OneEntry(FileNamed(u"")); }, Outcome::EntriesFail, 1, kBadName},
        // Names of our own leftovers: a commit record the next command would complete, and
        // temporaries it would rename over the pair (or the sweep would take for a killed run's).
        {"FileNamedLikeACommitRecord", [] { return OneEntry(FileNamed(u"DATA.PAK.corvid-commit")); },
         Outcome::EntriesFail, 1, kOurOwn},
        {"FileNamedLikeACommitRecordInCaps", [] { return OneEntry(FileNamed(u"DATA.PAK.CORVID-COMMIT")); },
         Outcome::EntriesFail, 1, kOurOwn},
        {"FileNamedLikeATemporary", [] { return OneEntry(FileNamed(u".DATA.PAK.corvid-a1B2c3")); },
         Outcome::EntriesFail, 1, kOurOwn},
        {"SubfolderNamedLikeATemporary", [] { return OneEntry(SubfolderNamed(u".X.corvid-abcdef/")); },
         Outcome::EntriesFail, 1, kOurOwn},
        {"FileSlashOnly", [] { return OneEntry(FileNamed(u"/")); }, Outcome::EntriesFail, 1, kBadName},
        {"FileBackslashOnly", [] { return OneEntry(FileNamed(u"\\")); }, Outcome::EntriesFail, 1, kBadName},
        {"FileLoneSurrogate", [] { return OneEntry(FileNamed(u"\xD800.TXT")); }, Outcome::EntriesFail, 1, kBadName},
        {"SubfolderLoneSurrogate", [] { return OneEntry(SubfolderNamed(u"\xDC00/")); }, Outcome::EntriesFail, 1,
         kBadName},
        // A name ends at its first 0 unit; what follows is not part of it.
        {"NameCutAtZero", [] { return OneEntry(FileNamed(std::u16string(u"OK.TXT\0../../x", 14))); }, Outcome::Ok, 0,
         "", Tree{{"MEDIA/OK.TXT", "evil"}}},
        // Data records that are not inside the data file, or do not inflate.
        {"OffsetPastEnd", [&] { return OneEntry(AtOffset(tooBig)); }, Outcome::EntriesFail, 1, kOutside},
        {"SizesCutByEnd", [&] { return Between(1, AtOffset(headerCut)); }, Outcome::EntriesFail, 1, kOutside},
        // A compressed size past the data file's end, the stream ending inside it: written, and
        // warned about; the stream not ending inside (running into the next record): outside.
        {"BodyPastEnd",
         [] { return OneEntry(RawRecord(5, 0x7FFFFFFF, Zlib("hello"))); },
         Outcome::Warned,
         0,
         kWarnPastEnd,
         {{"MEDIA/BAD.DAT", "hello"}}},
        {"BodyPastEndStreamCut",
         [] {
             const Bytes body = Zlib("hello");
             return OneEntry(RawRecord(5, 0x7FFFFFFF, Bytes(body.begin(), body.begin() + 4)));
         },
         Outcome::EntriesFail, 1, kOutside},
        {"GarbageBody",
         [] {
             return OneEntry(RawRecord(5, 8, {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}));
         },
         Outcome::EntriesFail, 1, kBadStream},
        // All the data there and right by its size, the Adler-32 wrong or missing: written, and
        // warned about. Missing from a stream that is also short of its data: a failure.
        {"ChecksumWrong",
         [] { return OneEntry(RawRecord(5, static_cast<std::uint32_t>(Zlib("hello").size()), WithBadAdler("hello"))); },
         Outcome::Warned,
         0,
         kWarnChecksum,
         {{"MEDIA/BAD.DAT", "hello"}}},
        {"ChecksumMissing",
         [] {
             const Bytes body = Zlib("hello");
             return OneEntry(
                 RawRecord(5, static_cast<std::uint32_t>(body.size() - 4), Bytes(body.begin(), body.end() - 4)));
         },
         Outcome::Warned,
         0,
         kWarnNoChecksum,
         {{"MEDIA/BAD.DAT", "hello"}}},
        {"ChecksumAndDataMissing",
         [] {
             const Bytes body = Zlib("hello");
             return OneEntry(
                 RawRecord(5, static_cast<std::uint32_t>(body.size() - 6), Bytes(body.begin(), body.end() - 6)));
         },
         Outcome::EntriesFail, 1, kBadStream},
        {"NoBodyButSize", [] { return OneEntry(RawRecord(5, 0, {})); }, Outcome::EntriesFail, 1, kBadStream},
        {"StreamLongerThanDeclared",
         [] {
             return OneEntry(RawRecord(3, static_cast<std::uint32_t>(Zlib("0123456789").size()), Zlib("0123456789")));
         },
         Outcome::EntriesFail, 1, kTooLong},
        {"StreamWithZeroDeclared",
         [] { return OneEntry(RawRecord(0, static_cast<std::uint32_t>(Zlib("x").size()), Zlib("x"))); },
         Outcome::EntriesFail, 1, kTooLong},
        // Streams shorter than declared give what they hold, also when 4 GiB is declared.
        {"StreamShorterThanDeclared",
         [] { return OneEntry(RawRecord(100, static_cast<std::uint32_t>(Zlib("short").size()), Zlib("short"))); },
         Outcome::Ok, 0, "", Tree{{"MEDIA/BAD.DAT", "short"}}},
        {"FourGiBDeclaredTinyBody",
         [] { return OneEntry(RawRecord(0xFFFFFFFF, static_cast<std::uint32_t>(Zlib("tiny").size()), Zlib("tiny"))); },
         Outcome::Ok, 0, "", Tree{{"MEDIA/BAD.DAT", "tiny"}}},
        // Folder records that climb out: reported once, their entries counted and not written.
        {"FolderUp",
         [] {
             return Between(
                 0, [](ManifestBuilder&, DataFileBuilder&) {},
                 [](ManifestBuilder& m, DataFileBuilder& d) {
                     m.Folder(u"MEDIA/../../", 2).File(kEvil16, d.Add("e"), 1).File(u"x" + kEvil16, d.Add("e"), 1);
                 });
         },
         Outcome::EntriesFail, 2, kClimbs},
        {"EmptyFolderBackslashUp",
         [] {
             return Between(
                 0, [](ManifestBuilder&, DataFileBuilder&) {},
                 [](ManifestBuilder& m, DataFileBuilder&) { m.Folder(u"..\\..\\" + kEvil16 + u"\\", 0); });
         },
         Outcome::EntriesFail, 1, kClimbs},
        {"FolderLoneSurrogate",
         [] {
             return Between(
                 0, [](ManifestBuilder&, DataFileBuilder&) {},
                 [](ManifestBuilder& m, DataFileBuilder& d) {
                     m.Folder(u"MEDIA/\xD800/", 1).File(u"A", d.Add("a"), 1);
                 });
         },
         Outcome::EntriesFail, 1, kBadName},
        // Archives that cannot be used at all.
        {"RootUp", [] { return WithRoot(u"../"); }, Outcome::Unusable, 0, kRootInvalid},
        {"RootDownThenUp", [] { return WithRoot(u"MEDIA/../../" + kEvil16 + u"/"); }, Outcome::Unusable, 0,
         kRootInvalid},
        // A root name without a component names the output folder itself.
        {"RootEmpty", [] { return WithRoot(u""); }, Outcome::Exactly, 0, "", {{"A.TXT", "a"}}},
        {"RootSlash", [] { return WithRoot(u"/"); }, Outcome::Exactly, 0, "", {{"A.TXT", "a"}}},
        {"RootLoneSurrogate", [] { return WithRoot(u"\xD800/"); }, Outcome::Unusable, 0, kRootInvalid},
        {"ManifestMissing",
         [] {
             Archive a;
             a.writeManifest = false;
             return a;
         },
         Outcome::Unusable, 0, kUnreadable},
        {"ManifestEndsInHeader",
         [] {
             return RawManifest({0x00, 0x00, 0x06});
         },
         Outcome::Unusable, 0, kDamaged},
        {"RootLengthPastEnd",
         [] {
             return RawManifest(Bytes{0x00, 0x00, 0xFF, 0x7F, 0x4D, 0x00});
         },
         Outcome::Unusable, 0, kDamaged},
        // A manifest that breaks off: what is complete before the break is written, the break is
        // reported once. The count's last byte is not stored: its 3 bytes end the manifest.
        {"HugeEntryCount",
         [] { return RawManifest(ManifestBuilder().Folder(u"MEDIA/", 0xFFFFFFFF).Data(false)); },
         Outcome::Exactly,
         1,
         kBreaksOff,
         {{"MEDIA/", ""}}},
        {"CountBeyondRecords",
         [] {
             Archive a;
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 1000).File(u"A", a.data.Add("a"), 1).Data();
             return a;
         },
         Outcome::Exactly,
         1,
         kBreaksOff,
         {{"MEDIA/", ""}, {"MEDIA/A", "a"}}},
        {"NameLengthPastEnd",
         [] {
             Archive a;
             a.manifest = ManifestBuilder().Folder(u"MEDIA/", 1).Raw({0, 0, 0, 0, 9, 0xFF, 0x7F, 'A', 0}).Data(false);
             return a;
         },
         Outcome::Exactly,
         1,
         kBreaksOff,
         {{"MEDIA/", ""}}},
        {"FolderPathLengthPastEnd",
         [] {
             Archive a;
             a.manifest = ManifestBuilder()
                              .Folder(u"MEDIA/", 1)
                              .File(u"A", a.data.Add("a"), 1)
                              .Raw({0xFF, 0xFF, 'M', 0, 'E', 0})
                              .Data(false);
             return a;
         },
         Outcome::Exactly,
         1,
         kBreaksOff,
         {{"MEDIA/", ""}, {"MEDIA/A", "a"}}},
        // Entries that collide: two names sharing one record are both written. A file and a
        // folder of one name are in TwinTest below.
        {"TwoEntriesShareOneRecord",
         [] { return OneEntry([](ManifestBuilder& m, DataFileBuilder&) { m.File(u"COPY.TXT", 4, 5); }); }, Outcome::Ok,
         0, "", Tree{{"MEDIA/COPY.TXT", "first"}}},
        // Folder paths and root names that are "." or empty. An empty folder path names the
        // output folder itself, which is inside.
        {"FolderPathDot",
         [] {
             return Between(
                 0, [](ManifestBuilder&, DataFileBuilder&) {},
                 [](ManifestBuilder& m, DataFileBuilder& d) {
                     m.Folder(u"MEDIA/./", 1).File(u"X.TXT", d.Add("x"), 1);
                 });
         },
         Outcome::EntriesFail, 1, kClimbs},
        {"FolderPathEmpty",
         [] {
             return Between(
                 0, [](ManifestBuilder&, DataFileBuilder&) {},
                 [](ManifestBuilder& m, DataFileBuilder& d) { m.Folder(u"", 1).File(u"X.TXT", d.Add("x"), 1); });
         },
         Outcome::Ok, 0, "", Tree{{"X.TXT", "x"}}},
        {"RootDot", [] { return WithRoot(u"./"); }, Outcome::Exactly, 0, "", {{"A.TXT", "a"}}},
        {"RootDotDot", [] { return WithRoot(u"../"); }, Outcome::Unusable, 0, kRootInvalid},
    };
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileTest : public UnpackTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTest, StaysInsideAndReportsTheFault)
{
    const HostileCase& c = GetParam();
    const Archive archive = c.make();
    WriteBytes(Pak(), archive.data.Data());
    if (archive.writeManifest) WriteBytes(Pak().string() + ".MAN", archive.manifest);
    ASSERT_TRUE(RunUnpackOf(Pak(), Out()));

    // Nothing outside the output folder: the scratch folder holds the archive and the output
    // folder only, and nothing reached the folder above it.
    for (const auto& [path, contents] : Snapshot(Root())) {
        EXPECT_TRUE(path.starts_with("arc/") || path.starts_with("out/")) << path;
    }
    EXPECT_FALSE(fs::exists(Root().parent_path() / kEvil));
    // The completion message: the dialog's box, corvidpak's closing lines.
    const std::string message = Utf16ToUtf8Lossy(result.message);
    const std::vector<std::string> failures = events.Of("failed");
    const std::vector<std::string> warnings = events.Of("warned");

    if (c.outcome == Outcome::Unusable) {
        EXPECT_TRUE(result.archiveUnusable);
        EXPECT_TRUE(message.starts_with(c.reason)) << message;
        EXPECT_TRUE(events.lines.empty()) << "one message, nothing else";
        EXPECT_TRUE(Snapshot(Out()).empty()) << "nothing is written for an unusable archive";
        return;
    }

    Tree expected;
    if (c.outcome != Outcome::Exactly) {
        expected = {{"MEDIA/", ""}, {"MEDIA/FIRST.TXT", "first"}, {"MEDIA/LAST.TXT", "last"}};
    }
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(Snapshot(Out()), expected);
    EXPECT_EQ(result.entriesFailed, c.failed);
    EXPECT_FALSE(result.archiveUnusable);
    EXPECT_FALSE(result.stopped);
    if (c.outcome == Outcome::Warned) {
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(warnings, std::vector<std::string>{"MEDIA/BAD.DAT: " + c.reason});
        EXPECT_EQ(result.entriesWarned, 1u);
        EXPECT_EQ(message, "解包完成，但有 1 个警告：\nMEDIA/BAD.DAT: " + c.reason + "\n");
        return;
    }
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_EQ(result.entriesWarned, 0u);
    if (c.outcome == Outcome::Ok || (c.outcome == Outcome::Exactly && c.failed == 0)) {
        EXPECT_EQ(result.message, CString(text::kUnpackFinished));
        EXPECT_EQ(failures, std::vector<std::string>{});
        return;
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(": " + c.reason), std::string::npos) << failures[0];
    EXPECT_TRUE(message.starts_with("解包结束，但有 " + std::to_string(c.failed) + " 个条目失败：\n")) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.label; });

// A file and a folder of one name, exactly or in another case, in one folder: the game's file
// system holds a name as one or the other, so the entry met later fails with the reason, and unpack
// and verify tell the same failures. The archives hold MEDIA/ with FIRST.TXT, the entries, and
// LAST.TXT, then whatever folder records follow.
struct TwinCase {
    std::string label;
    std::function<Archive()> make;
    std::vector<std::string> failures; // "PATH: REASON", in order, from unpack and verify alike
    Tree extra;                        // written besides FIRST.TXT and LAST.TXT
};

std::vector<TwinCase> TwinCases()
{
    const std::string isFolder = Utf16ToUtf8Lossy(CString(text::kReasonNameIsFolder));
    const std::string isFile = Utf16ToUtf8Lossy(CString(text::kReasonNameIsFile));
    const auto holdingB = [](std::u16string path) {
        return [path](ManifestBuilder& m, DataFileBuilder& d) { m.Folder(path, 1).File(u"B.PNG", d.Add("b"), 1); };
    };
    const auto fileThenSubfolder = [](std::u16string file, std::u16string folder) {
        return [=](ManifestBuilder& m, DataFileBuilder& d) { m.File(file, d.Add("file"), 4).Subfolder(folder); };
    };
    const auto subfolderThenFile = [](std::u16string folder, std::u16string file) {
        return [=](ManifestBuilder& m, DataFileBuilder& d) { m.Subfolder(folder).File(file, d.Add("file"), 4); };
    };
    return {
        {"FileThenSubfolderSameName",
         [=] { return Between(2, fileThenSubfolder(u"SAME", u"SAME/")); },
         {"MEDIA/SAME/: " + isFile},
         {{"MEDIA/SAME", "file"}}},
        {"SubfolderThenFileSameName",
         [=] { return Between(2, subfolderThenFile(u"SAME/", u"SAME")); },
         {"MEDIA/SAME: " + isFolder},
         {{"MEDIA/SAME/", ""}}},
        // ui, then UI/ with its folder record: both the subfolder entry and the record fail, and
        // the record's file is not written into a folder that cannot be.
        {"FileThenSubfolderOtherCase",
         [=] { return Between(2, fileThenSubfolder(u"ui", u"UI/"), holdingB(u"MEDIA/UI/")); },
         {"MEDIA/UI/: " + isFile, "MEDIA/UI/: " + isFile},
         {{"MEDIA/ui", "file"}}},
        {"SubfolderThenFileOtherCase",
         [=] { return Between(2, subfolderThenFile(u"UI/", u"ui"), holdingB(u"MEDIA/UI/")); },
         {"MEDIA/ui: " + isFolder},
         {{"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "b"}}},
        // A folder record alone names its levels: one of them being a file's name fails it.
        {"FileThenFolderRecordDeeper",
         [=] { return Between(1, FileNamed(u"ui"), holdingB(u"MEDIA/Ui/SUB/")); },
         {"MEDIA/Ui/SUB/: " + isFile},
         {{"MEDIA/ui", "evil"}}},
        {"FolderRecordThenFile",
         [=] {
             Archive a;
             ManifestBuilder m;
             holdingB(u"MEDIA/UI/")(m, a.data);
             m.Folder(u"MEDIA/", 3).File(u"FIRST.TXT", a.data.Add("first"), 5);
             m.File(u"ui", a.data.Add("file"), 4).File(u"LAST.TXT", a.data.Add("last"), 4);
             a.manifest = m.Data();
             return a;
         },
         {"MEDIA/ui: " + isFolder},
         {{"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "b"}}},
        // Names that only begin alike are two names.
        {"FileAndFolderOfOtherNames",
         [=] { return Between(2, fileThenSubfolder(u"UI.TXT", u"UI/"), holdingB(u"MEDIA/UI/")); },
         {},
         {{"MEDIA/UI.TXT", "file"}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "b"}}},
    };
}

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.label; }

class TwinTest : public UnpackTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(TwinTest, UnpackAndVerifyFailTheLaterEntry)
{
    const TwinCase& c = GetParam();
    const Archive archive = c.make();
    WriteArchive(archive.manifest, archive.data);
    ASSERT_TRUE(RunUnpackOf(Pak(), Out()));
    Tree expected = {{"MEDIA/", ""}, {"MEDIA/FIRST.TXT", "first"}, {"MEDIA/LAST.TXT", "last"}};
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(Snapshot(Out()), expected) << "never a file and a folder of one name";
    EXPECT_EQ(events.Of("failed"), c.failures);
    EXPECT_EQ(result.entriesFailed == 0, c.failures.empty());

    const Manifest manifest = ParseManifest(Bytes(archive.manifest));
    CFile file;
    ASSERT_TRUE(file.Open(CString(Utf8ToUtf16Lossy(Pak().string())), CFile::modeRead | CFile::shareDenyWrite));
    const DataFileReader data(file);
    std::vector<std::string> told;
    const VerifyCounts counts = VerifyArchive(manifest, data, 1, [&told](const CString& path, const CString& reason) {
        told.push_back(Utf16ToUtf8Lossy(path) + ": " + Utf16ToUtf8Lossy(reason));
    });
    EXPECT_EQ(told, c.failures);
    EXPECT_EQ(counts.problems, c.failures.size());
}

INSTANTIATE_TEST_SUITE_P(Archives, TwinTest, ::testing::ValuesIn(TwinCases()),
                         [](const auto& info) { return info.param.label; });

// A failed entry's name is listed in the completion message on one line of its own: its control
// characters are shown escaped, so it cannot end the list with a forged line of ours.
TEST_F(UnpackTest, NamesInTheCompletionMessageCannotForgeLines)
{
    DataFileBuilder data;
    WriteArchive(ManifestBuilder().Folder(u"MEDIA/", 1).File(u"X\r\n文件解压完成！\x1B[2J", 0x7FFFFFF0u, 4).Data(),
                 data);
    ASSERT_TRUE(RunUnpackOf(Pak(), Out()));
    EXPECT_EQ(Utf16ToUtf8Lossy(result.message),
              "解包结束，但有 1 个条目失败：\nMEDIA/X\\x0D\\x0A文件解压完成！\\x1B[2J: " +
                  Utf16ToUtf8Lossy(text::kReasonRecordOutside) + "\n");
}

#ifndef _WIN32 // fork and RLIMIT_AS: POSIX only
// A record that declares 4 GiB but holds a few bytes is unpacked within a small address-space
// limit, so nothing sized by the declaration is allocated. Runs in a child process; the limit
// cannot be used under AddressSanitizer, which reserves terabytes of shadow memory.
TEST_F(UnpackTest, DeclaredSizeDoesNotDecideMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
#endif
    DataFileBuilder data;
    const Bytes body = Zlib("tiny");
    const std::uint32_t offset = data.AddRaw(0xFFFFFFFF, static_cast<std::uint32_t>(body.size()), body);
    WriteArchive(ManifestBuilder().Folder(u"MEDIA/", 1).File(u"HUGE.DAT", offset, 0xFFFFFFFF).Data(), data);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Whatever the process has mapped now, plus 1 GiB: a 4 GiB buffer cannot be had.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (1ull << 30);
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        if (!RunUnpackOf(Pak(), Out())) ::_exit(4);
        ::_exit(result.filesWritten == 1 && result.entriesFailed == 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(Out() / "MEDIA" / "HUGE.DAT"), "tiny");
}
#endif

} // namespace
} // namespace corvid::test
