// A small good archive damaged at every byte and unpacked through the unpack core as the dialog
// runs it: the manifest cut after each of its bytes, the data file cut after each of its bytes,
// and each byte of the data file flipped. Whatever the damage: the run ends with the data file
// closed, nothing lands outside the output folder, every file written is whole and right, every
// missing file is reported, and success is said only when nothing failed.
#include "unpack_test_support.h"

#include "formats/manifest_reader.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <functional>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kDamagedMessage = "清单文件已损坏：";
const std::string kWarnedMessage = "解包完成，但有 ";
const std::string kFinished = Utf16ToUtf8Lossy(text::kUnpackFinished);

// MEDIA/ holds A.DDS, UI/, EMPTY/ and Z.TXT; MEDIA/UI/ holds B.PNG; MEDIA/EMPTY/ holds nothing
// and comes last, so the stored manifest ends inside its entry count, as our writer leaves it.
struct SmallArchive {
    Bytes manifest; // with its final byte
    DataFileBuilder data;
    Tree tree;

    SmallArchive()
    {
        const std::uint32_t a = data.Add("the first file, A.DDS");
        const std::uint32_t b = data.Add("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
        const std::uint32_t z = data.Add("");
        manifest = ManifestBuilder()
                       .Folder(u"MEDIA/", 4)
                       .File(u"A.DDS", a, 21, 4)
                       .Subfolder(u"UI/")
                       .Subfolder(u"EMPTY/")
                       .File(u"Z.TXT", z, 0)
                       .Folder(u"MEDIA/UI/", 1)
                       .File(u"B.PNG", b, 44, 5)
                       .Folder(u"MEDIA/EMPTY/", 0)
                       .Data(false);
        tree = {{"MEDIA/", ""},
                {"MEDIA/A.DDS", "the first file, A.DDS"},
                {"MEDIA/EMPTY/", ""},
                {"MEDIA/UI/", ""},
                {"MEDIA/UI/B.PNG", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"},
                {"MEDIA/Z.TXT", ""}};
    }
};

class DamagedArchiveTest : public UnpackTest {
protected:
    // Unpacks `manifest` + `data` into an emptied output folder and checks what holds whatever
    // the damage. Returns the output tree.
    Tree UnpackDamaged(const Bytes& manifest, const Bytes& data)
    {
        fs::remove_all(Out());
        fs::create_directories(Out());
        WriteBytes(Pak(), data);
        WriteBytes(Pak().string() + ".MAN", manifest);
        Forget();
        EXPECT_TRUE(RunUnpackOf(Pak(), Out()));

        for (const auto& [path, contents] : Snapshot(Root())) {
            EXPECT_TRUE(path.starts_with("arc/") || path.starts_with("out/")) << path;
        }
        m_message = Utf16ToUtf8Lossy(result.message);
        // The plain success only when nothing failed or was warned about; after failures the
        // message gives their count.
        EXPECT_EQ(m_message == kFinished,
                  !result.archiveUnusable && !result.stopped && result.entriesFailed == 0 && result.entriesWarned == 0)
            << m_message;
        if (result.entriesFailed > 0) {
            EXPECT_NE(m_message.find(std::to_string(result.entriesFailed) + " 个条目失败"), std::string::npos)
                << m_message;
        }
        return Snapshot(Out());
    }

    // The completion message of the last run: the dialog's box, corvidpak's closing lines.
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

// A manifest cut anywhere after its root name still gives every file whose entry is complete
// before the cut (its name and data offset; nothing else of the record is used), whole and
// right, and nothing else; a cut that breaks a record is reported once, and success is shown
// only for a cut that breaks none.
TEST_F(DamagedArchiveTest, ManifestCutAtEveryByte)
{
    const SmallArchive archive;
    const Manifest full = ParseManifest(Bytes(archive.manifest));
    const std::size_t rootEnd = layout::kHeaderRootNameOffset + 2 * std::size_t{full.RootName().units};
    int damaged = 0;
    int partial = 0;
    for (std::size_t length = 0; length <= archive.manifest.size(); ++length) {
        SCOPED_TRACE("manifest cut to " + std::to_string(length) + " bytes");
        const Bytes cut(archive.manifest.begin(), archive.manifest.begin() + static_cast<std::ptrdiff_t>(length));
        const Tree out = UnpackDamaged(cut, archive.data.Data());

        if (length < rootEnd) {
            // No root name, nothing to unpack to: found before anything was written, said once.
            EXPECT_TRUE(result.archiveUnusable);
            EXPECT_TRUE(Message().starts_with(kDamagedMessage)) << Message();
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(events.lines.empty());
            continue;
        }
        for (const ManifestFolder& folder : full.Folders()) {
            for (const ManifestEntry& entry : full.EntriesOf(folder)) {
                if (entry.isSubfolder) continue;
                const std::size_t used = entry.name.offset + 2 * std::size_t{entry.name.units} + 4;
                if (used > length) continue;
                const std::string path = Utf16ToUtf8Lossy(full.Text(folder.path) + full.Text(entry.name));
                const auto written = out.find(path);
                ASSERT_NE(written, out.end()) << path << " is complete before the cut";
                EXPECT_EQ(written->second, archive.tree.at(path)) << path;
            }
        }
        for (const auto& [path, contents] : out) {
            const auto it = archive.tree.find(path);
            ASSERT_NE(it, archive.tree.end()) << path;
            EXPECT_EQ(contents, it->second) << path;
        }
        // The break, if any, is the one failure.
        const std::size_t failures = events.Of("failed").size();
        EXPECT_LE(failures, 1u);
        EXPECT_EQ(Message() == kFinished, failures == 0) << Message();
        if (failures > 0) ++damaged;
        if (out != archive.tree) ++partial;
    }
    // The whole manifest and the one without its final byte give the whole tree.
    EXPECT_EQ(UnpackDamaged(archive.manifest, archive.data.Data()), archive.tree);
    EXPECT_EQ(Message(), kFinished);
    const Bytes stored(archive.manifest.begin(), archive.manifest.end() - 1);
    EXPECT_EQ(UnpackDamaged(stored, archive.data.Data()), archive.tree);
    EXPECT_EQ(Message(), kFinished);
    // Most cuts break a record; all but the last few give part of the tree.
    EXPECT_GT(damaged, static_cast<int>(archive.manifest.size()) / 2);
    EXPECT_GT(partial, damaged);
}

// Every file is either written whole and right or reported and absent; plain success only when
// all are there and none broke a rule. A record whose checksum is wrong is written as a reader of
// the format writes it, whatever its bytes became: then the completion message warns of it.
void ExpectWholeOrReported(const SmallArchive& archive, const Tree& out, const EventRecorder& events,
                           const UnpackResult& result, const std::string& message)
{
    std::uint32_t missing = 0;
    for (const auto& [path, contents] : archive.tree) {
        const auto it = out.find(path);
        if (it == out.end()) {
            ++missing;
            // Folders are made from the manifest alone; only files may be missing.
            EXPECT_FALSE(path.ends_with("/")) << path;
            continue;
        }
        if (it->second != contents) {
            EXPECT_NE(message.find(path + ": 数据的校验和不符"), std::string::npos)
                << path << " differs unwarned: " << message;
        }
    }
    EXPECT_EQ(out.size() + missing, archive.tree.size()) << "nothing but the archive's tree";
    EXPECT_EQ(events.Of("failed").size(), missing);
    EXPECT_EQ(result.entriesFailed, missing);
    if (missing > 0) {
        EXPECT_NE(message, kFinished);
    } else {
        EXPECT_TRUE(message == kFinished || message.starts_with(kWarnedMessage)) << message;
    }
}

TEST_F(DamagedArchiveTest, DataFileCutAtEveryByte)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file rewritten for every byte takes over five minutes under Wine; the reader is the same";
#endif
    const SmallArchive archive;
    const Bytes& data = archive.data.Data();
    std::uint32_t said = 0;
    for (std::size_t length = 0; length <= data.size(); ++length) {
        SCOPED_TRACE("data file cut to " + std::to_string(length) + " bytes");
        const Tree out =
            UnpackDamaged(archive.manifest, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)));
        ExpectWholeOrReported(archive, out, events, result, Message());
        if (Message() != kFinished) ++said;
    }
    // Every cut is said: a failure, or (the last record cut only in its checksum, which is
    // written as it is read) a warning. Only the whole data file passes quietly.
    EXPECT_EQ(said, data.size());
}

TEST_F(DamagedArchiveTest, DataFileByteFlippedAtEveryPosition)
{
    const SmallArchive archive;
    const Bytes& data = archive.data.Data();
    for (std::size_t at = 0; at < data.size(); ++at) {
        SCOPED_TRACE("data file byte " + std::to_string(at) + " flipped");
        Bytes flipped = data;
        flipped[at] ^= 0xFF;
        const Tree out = UnpackDamaged(archive.manifest, flipped);
        ExpectWholeOrReported(archive, out, events, result, Message());
        // The data file's header is never read: flipping it changes nothing.
        if (at < 4) {
            EXPECT_EQ(out, archive.tree);
        }
    }
}

} // namespace
} // namespace corvid::test
