// The unpack core asked to keep what stands at a file's place: nothing there is replaced, read
// through or even inflated for, each such entry is told as kept, not failed; a folder in the way
// fails the entry as it always does. On one thread and on several, and for a name the run itself
// takes first (written twice in the archive).
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <functional>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

class KeepOldFilesTest : public UnpackTest {
protected:
    // MEDIA/GOOD.TXT ("new"), then MEDIA/BROKEN.TXT, whose record lies past the data file's
    // end: any attempt to inflate it fails, so a kept BROKEN.TXT shows it was never read.
    void WriteGoodAndBroken()
    {
        DataFileBuilder data;
        const std::uint32_t good = data.Add("new");
        WriteArchive(ManifestBuilder()
                         .Folder(u"MEDIA/", 2)
                         .File(u"GOOD.TXT", good, 3)
                         .File(u"BROKEN.TXT", 0x7FFFFFF0u, 5)
                         .Data(),
                     data);
    }

    struct Outcome {
        std::vector<std::string> events;
        UnpackResult result;
    };

    Outcome Run(unsigned threads, bool keep = true)
    {
        EventRecorder log;
        UnpackRequest request{CString(Utf8ToUtf16Lossy(Pak().string())), CString(Utf8ToUtf16Lossy(Out().string()))};
        request.threads = threads;
        request.keepOldFiles = keep;
        Outcome outcome;
        outcome.result = RunUnpack(request, log);
        outcome.events = log.lines;
        return outcome;
    }

    fs::path Media() const { return Out() / "MEDIA"; }
};

TEST_F(KeepOldFilesTest, WhatStandsThereIsKeptAndNeverRead)
{
    WriteGoodAndBroken();
    const std::string outsideText = "outside's own";
    const std::string broken = "failed MEDIA/BROKEN.TXT: 数据记录超出数据文件范围";
    struct Case {
        const char* what;
        std::function<void(const fs::path& media, const fs::path& outside)> plant;
        std::vector<std::string> events; // after "starting"
        std::uint32_t kept, failed, written;
    };
    const Case cases[] = {
        {"nothing there: written, and the broken record is read and fails",
         [](const fs::path&, const fs::path&) {},
         {"started GOOD.TXT 0/2 3", "written MEDIA/GOOD.TXT 3", "started BROKEN.TXT 1/2 5", broken},
         0,
         1,
         1},
        {"older files",
         [](const fs::path& media, const fs::path&) {
             WriteText(media / "GOOD.TXT", "old");
             WriteText(media / "BROKEN.TXT", "old too");
         },
         {"started GOOD.TXT 0/2 3", "kept MEDIA/GOOD.TXT", "started BROKEN.TXT 1/2 5", "kept MEDIA/BROKEN.TXT"},
         2,
         0,
         0},
#ifndef _WIN32 // links: POSIX only
        {"links, one to a file outside and one dangling",
         [](const fs::path& media, const fs::path& outside) {
             fs::create_symlink(outside / "target", media / "GOOD.TXT");
             fs::create_symlink(outside / "missing", media / "BROKEN.TXT");
         },
         {"started GOOD.TXT 0/2 3", "kept MEDIA/GOOD.TXT", "started BROKEN.TXT 1/2 5", "kept MEDIA/BROKEN.TXT"},
         2,
         0,
         0},
#endif
        {"a folder in the way fails the entry as without keeping",
         [](const fs::path& media, const fs::path&) {
             fs::create_directories(media / "GOOD.TXT");
             WriteText(media / "GOOD.TXT" / "inner", "inner");
             WriteText(media / "BROKEN.TXT", "old");
         },
         {"started GOOD.TXT 0/2 3", "failed MEDIA/GOOD.TXT: 无法写入文件：Is a directory", "started BROKEN.TXT 1/2 5",
          "kept MEDIA/BROKEN.TXT"},
         1,
         1,
         0},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            fs::remove_all(Out());
            fs::remove_all(Root() / "outside");
            fs::create_directories(Media());
            fs::create_directories(Root() / "outside");
            WriteText(Root() / "outside" / "target", outsideText);
            c.plant(Media(), Root() / "outside");
            const auto before = Snapshot(Media());

            const Outcome outcome = Run(threads);
            std::vector<std::string> expected = {"starting 2 files 8 bytes"};
            expected.insert(expected.end(), c.events.begin(), c.events.end());
            EXPECT_EQ(outcome.events, expected);
            EXPECT_EQ(outcome.result.entriesKept, c.kept);
            EXPECT_EQ(outcome.result.entriesFailed, c.failed);
            EXPECT_EQ(outcome.result.filesWritten, c.written);
            EXPECT_EQ(outcome.result.bytesWritten, c.written * 3u);
            if (c.written == 0) {
                EXPECT_EQ(Snapshot(Media()), before) << "nothing replaced, nothing left behind";
            } else {
                EXPECT_EQ(Snapshot(Media()), (std::map<std::string, std::string>{{"GOOD.TXT", "new"}}));
            }
            EXPECT_EQ(ReadText(Root() / "outside" / "target"), outsideText);
            EXPECT_FALSE(fs::exists(Root() / "outside" / "missing"));
        }
    }
}

// A name written twice: the first entry takes it, the second finds it taken, by the walk's look
// or, when the threads ran ahead, at the moment its file would be put there.
TEST_F(KeepOldFilesTest, ANameTheRunTookFirstIsKeptToo)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 40);
    for (int i = 0; i < 19; ++i) {
        manifest.File(u"F" + Utf8ToUtf16Lossy(std::to_string(i)) + u".TXT", data.Add(std::string(5000, 'x')), 5000);
    }
    manifest.File(u"DUP.TXT", data.Add("first"), 5);
    for (int i = 19; i < 38; ++i) {
        manifest.File(u"F" + Utf8ToUtf16Lossy(std::to_string(i)) + u".TXT", data.Add(std::string(5000, 'y')), 5000);
    }
    manifest.File(u"dup.txt", data.Add("second"), 6);
    WriteArchive(manifest.Data(), data);

    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        fs::remove_all(Out());
        const Outcome outcome = Run(threads);
        EXPECT_EQ(outcome.result.entriesKept, 1u);
        EXPECT_EQ(outcome.result.entriesFailed, 0u);
        EXPECT_EQ(outcome.result.entriesWarned, 0u) << "the later entry does not win: no warning says it does";
        EXPECT_EQ(outcome.result.filesWritten, 39u);
        EXPECT_EQ(ReadText(Media() / "DUP.TXT"), "first");
        EXPECT_EQ(outcome.events.back(), "kept MEDIA/dup.txt");
        EXPECT_EQ(Snapshot(Media()).size(), 39u) << "no temporary file left";
    }
}

TEST_F(KeepOldFilesTest, WithoutKeepingTheTreeIsReplacedAsBefore)
{
    WriteGoodAndBroken();
    fs::create_directories(Media());
    WriteText(Media() / "GOOD.TXT", "old");
    const Outcome outcome = Run(1, false);
    EXPECT_EQ(outcome.result.entriesKept, 0u);
    EXPECT_EQ(ReadText(Media() / "GOOD.TXT"), "new");
    EXPECT_EQ(outcome.result.treePath, CString(Utf8ToUtf16Lossy(Out().string())) + u"\\MEDIA");
}

} // namespace
} // namespace corvid::test
