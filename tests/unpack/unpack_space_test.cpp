// Room on the output's file system: the check before the first entry counts every file and
// folder as at least one block and one of the file system's entries (inodes), not only the
// bytes the records declare; and a disk that fills up during the run stops it at the first
// create or write that finds it full, said once.
#include "unpack_test_support.h"

#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"
#include "unpack/unpack_archive.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBlock = 4096;
constexpr std::uint32_t kFiles = 100;
constexpr std::uint32_t kFolders = 100;
// MEDIA/ and its folders, each made once however often the manifest comes back to it, and the
// empty files: one block and one entry each.
constexpr std::uint64_t kEntriesNeeded = 1 + kFolders + kFiles;

class SpaceCheckTest : public UnpackTest {
protected:
    // MEDIA/ holding kFiles empty files, then kFolders empty folders whose records come back ten
    // times over, alternating: a few KiB of manifest and a data file of empty records, which
    // still take a block and an inode each on the disk.
    void WriteEmptyTree()
    {
        DataFileBuilder data;
        const std::uint32_t empty = data.Add("");
        ManifestBuilder manifest;
        manifest.Folder(u"MEDIA/", kFiles);
        for (std::uint32_t f = 0; f < kFiles; ++f) manifest.File(u"F" + U16(f) + u".TXT", empty, 0);
        for (int round = 0; round < 10; ++round) {
            for (std::uint32_t d = 0; d < kFolders; ++d) manifest.Folder(u"MEDIA/D" + U16(d) + u"/", 0);
        }
        WriteArchive(manifest.Data(), data);
    }

    static std::u16string U16(std::uint32_t n) { return Utf8ToUtf16Lossy(std::to_string(n)); }

    UnpackResult Run(const FileSystemSpace& space)
    {
        UnpackRequest request{CString(Utf8ToUtf16Lossy(Pak().string())), CString(Utf8ToUtf16Lossy(Out().string()))};
        request.threads = 1;
        request.outputSpace = [space](const FolderHandle&) { return space; };
        return RunUnpack(request, events);
    }
};

TEST_F(SpaceCheckTest, EveryFileAndFolderTakesABlockAndAnEntry)
{
    WriteEmptyTree();
    const auto space = [](std::uint64_t blocks, std::optional<std::uint64_t> entries) {
        FileSystemSpace s;
        s.freeBytes = blocks * kBlock;
        s.blockSize = kBlock;
        s.entriesLimited = entries.has_value();
        s.freeEntries = entries.value_or(0);
        return s;
    };
    const std::string bytesNeeded = std::to_string(kEntriesNeeded * kBlock);
    const struct {
        const char* what;
        FileSystemSpace space;
        std::string refusal; // empty: it fits
    } cases[] = {
        {"room for all", space(kEntriesNeeded, kEntriesNeeded), ""},
        {"one block short", space(kEntriesNeeded - 1, kEntriesNeeded),
         "需要 " + bytesNeeded + " 字节，可用 " + std::to_string((kEntriesNeeded - 1) * kBlock) + " 字节"},
        {"one entry short", space(10 * kEntriesNeeded, kEntriesNeeded - 1),
         "需要创建 " + std::to_string(kEntriesNeeded) + " 个文件和文件夹，文件系统只能再容纳 " +
             std::to_string(kEntriesNeeded - 1) + " 个"},
        {"no count of entries kept", space(kEntriesNeeded, std::nullopt), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        Forget();
        const UnpackResult outcome = Run(c.space);
        if (c.refusal.empty()) {
            EXPECT_FALSE(outcome.archiveUnusable) << Utf16ToUtf8Lossy(outcome.message);
            EXPECT_EQ(outcome.filesWritten, kFiles);
            EXPECT_EQ(outcome.foldersCreated, 1 + kFolders);
            continue;
        }
        ASSERT_TRUE(outcome.unusable.has_value());
        EXPECT_EQ(outcome.unusable->GetKind(), ArchiveError::Kind::OutputTooSmall);
        EXPECT_EQ(Utf16ToUtf8Lossy(outcome.unusable->Reason()), c.refusal);
        EXPECT_TRUE(fs::is_empty(Out())) << "nothing is made before the check";
    }
}

// A create that finds the disk full (here: the fifth file's, failed on purpose) ends the run: one
// failure says so and names the file on disk, the files before it stay written, and no entry
// after it is started, on one thread as on several.
TEST_F(SpaceCheckTest, AFullDiskStopsTheRunWithOneMessage)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 20);
    for (std::uint32_t f = 0; f < 20; ++f) manifest.File(u"F" + U16(f), data.Add("content " + std::to_string(f)), 9);
    WriteArchive(manifest.Data(), data);

    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        fs::remove_all(Out());
        Forget();
        UnpackRequest request{CString(Utf8ToUtf16Lossy(Pak().string())), CString(Utf8ToUtf16Lossy(Out().string()))};
        request.threads = threads;
        int creates = 0;
        request.beforeFileCreate = [&creates](const CString& shownPath) {
            if (++creates >= 5) throw CFileException(shownPath, "create", ENOSPC);
        };
        const UnpackResult outcome = RunUnpack(request, events);

        EXPECT_TRUE(outcome.diskFull);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(outcome.filesWritten, 4u);
        EXPECT_EQ(outcome.entriesFailed, 1u);
        EXPECT_EQ(creates, 5) << "no file is made after the disk was found full";
        const std::string shown =
            Utf16ToUtf8Lossy(ShownPath(CString(Utf8ToUtf16Lossy(Out().string())) + u"\\MEDIA\\F4"));
        EXPECT_EQ(events.Of("failed"),
                  std::vector<std::string>{
                      "MEDIA/F4: " +
                      Utf16ToUtf8Lossy(FormatText(text::kReasonDiskFull, {CString(Utf8ToUtf16Lossy(shown))}))});
        EXPECT_EQ(events.Of("started").size(), 5u);
        EXPECT_EQ(Snapshot(Out()).size(), 5u) << "MEDIA/ and the four files written before";
    }
}

} // namespace
} // namespace corvid::test
