// The unpack core on several threads: the same files, the same events in the same order and the
// same stop as on one, on an archive that mixes good records with damaged ones, a name written
// twice and a file where a later subfolder wants to be.
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <map>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

class ParallelUnpackTest : public UnpackTest {
protected:
    // 3 folders of 40 files; every seventh record damaged, one past the end of the data file,
    // one name written twice with other contents, a file "SAME" before a subfolder "SAME/".
    void WriteMixedArchive()
    {
        DataFileBuilder data;
        ManifestBuilder manifest;
        const Bytes garbage = {0x78, 0x9C, 0xFF, 0xFF, 0x00, 0x01};
        for (const std::u16string folder : {u"MEDIA/", u"MEDIA/A/", u"MEDIA/A/B/"}) {
            const bool root = folder == u"MEDIA/";
            const bool middle = folder == u"MEDIA/A/";
            manifest.Folder(folder, 40 + (root ? 4 : 0) + (middle ? 1 : 0));
            if (root) {
                manifest.File(u"SAME", data.Add("a file first"), 12).Subfolder(u"SAME/").Subfolder(u"A/");
                manifest.File(u"OUTSIDE.DAT", 0x7FFFFFF0u, 1);
            }
            if (middle) manifest.Subfolder(u"B/");
            for (int i = 0; i < 40; ++i) {
                const std::string content(static_cast<std::size_t>(1000 * (i % 5) + i),
                                          static_cast<char>('a' + i % 26));
                const std::uint32_t offset = i % 7 == 3
                                                 ? data.AddRaw(static_cast<std::uint32_t>(content.size()), 6, garbage)
                                                 : data.Add(content);
                const std::u16string name = i == 39 ? u"F0.TXT" : u"F" + Utf8ToUtf16Lossy(std::to_string(i)) + u".TXT";
                manifest.File(name, offset, static_cast<std::uint32_t>(content.size()));
            }
        }
        WriteArchive(manifest.Data(), data);
    }

    struct Outcome {
        std::vector<std::string> events;
        std::map<std::string, std::string> tree;
        UnpackResult result;
    };

    // Asks for a stop at the start of the file named `stopAt`.
    Outcome Run(unsigned threads, const std::string& stopAt = {})
    {
        fs::remove_all(Out());
        EventRecorder log;
        if (!stopAt.empty()) {
            log.onEvent = [&log, stopAt](const std::string& line) {
                if (line.starts_with("started " + stopAt + " ")) log.stop = true;
            };
        }
        UnpackRequest request{CString(Utf8ToUtf16Lossy(Pak().string())), CString(Utf8ToUtf16Lossy(Out().string()))};
        request.threads = threads;
        Outcome outcome;
        outcome.result = RunUnpack(request, log);
        outcome.events = log.lines;
        outcome.tree = Snapshot(Out());
        return outcome;
    }
};

TEST_F(ParallelUnpackTest, ManyThreadsTellAndWriteWhatOneDoes)
{
    WriteMixedArchive();
    const Outcome one = Run(1);
    ASSERT_GT(one.result.entriesFailed, 10u);
    EXPECT_EQ(one.tree.at("MEDIA/SAME"), "a file first");
    EXPECT_EQ(one.tree.at("MEDIA/F0.TXT"), std::string(1000 * (39 % 5) + 39, static_cast<char>('a' + 39 % 26)));
    for (const unsigned threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome many = Run(threads);
        EXPECT_EQ(many.events, one.events);
        EXPECT_EQ(many.tree, one.tree) << "no temporary file left, every file as one thread left it";
        EXPECT_EQ(many.result.message, one.result.message);
        EXPECT_EQ(many.result.filesWritten, one.result.filesWritten);
    }
}

TEST_F(ParallelUnpackTest, AStopEndsWhereItEndsOnOneThread)
{
    WriteMixedArchive();
    const Outcome one = Run(1, "F12.TXT");
    ASSERT_TRUE(one.result.stopped);
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome many = Run(threads, "F12.TXT");
        EXPECT_TRUE(many.result.stopped);
        EXPECT_EQ(many.events, one.events);
        // Folders the walk had already made ahead may be there too; files never.
        std::map<std::string, std::string> files = many.tree;
        std::erase_if(files, [](const auto& item) { return item.first.ends_with('/'); });
        std::map<std::string, std::string> expected = one.tree;
        std::erase_if(expected, [](const auto& item) { return item.first.ends_with('/'); });
        EXPECT_EQ(files, expected);
    }
}

} // namespace
} // namespace corvid::test
