// The unpack's sweep of leftovers: what a killed run left for an entry being written goes, told
// after the entry's start; every other file of our temporary form stays, a user's that merely
// looks like one included, and so does a temporary that may still be a running writer's.
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <chrono>
#include <vector>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

class LeftoverSweepTest : public UnpackTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // Makes a file look as a run killed a while ago left it: nothing has written to it since.
    static void Plant(const fs::path& path, bool old = true)
    {
        WriteText(path, "left by someone");
        if (old) fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    }
};

TEST_P(LeftoverSweepTest, OnlyTheEntriesOwnLeftoversGoAndEachIsTold)
{
    // The tree an earlier unpack made, with what a killed unpack and the user left in it.
    const fs::path media = Out() / "MEDIA";
    fs::create_directories(media / "UI");
    Plant(media / ".A.DDS.corvid-AbC123");        // A.DDS is written: goes
    Plant(media / "UI" / ".B.PNG.corvid-x9Y8z7"); // so is UI/B.PNG: goes
    Plant(media / ".A.DDS.corvid-Fresh1", false); // may be a running writer's, not locked yet
    Plant(media / ".todo.corvid-backup");         // the user's own, of our form by chance
    Plant(media / ".plan.txt.corvid-v2beta");     // likewise
    Plant(media / "UI" / ".C.PNG.corvid-q1W2e3"); // for a name the archive does not hold
    Plant(Out() / ".MEDIA.corvid-r4T5y6");        // beside the root folder, not in it

    const ExampleArchive archive(true);
    WriteArchive(archive.manifest, archive.data);
    EventRecorder log;
    UnpackRequest request{CString(Utf8ToUtf16Lossy(Pak().string())), CString(Utf8ToUtf16Lossy(Out().string()))};
    request.threads = GetParam();
    const UnpackResult outcome = RunUnpack(request, log);

    EXPECT_EQ(outcome.entriesFailed, 0u);
    EXPECT_EQ(outcome.leftoversRemoved, 2u);
    const std::string removedA = "removed " + (media / ".A.DDS.corvid-AbC123").string();
    const std::string removedB = "removed " + (media / "UI" / ".B.PNG.corvid-x9Y8z7").string();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"starting 2 files 129 bytes", "started A.DDS 0/2 100", removedA,
                                                   "written MEDIA/A.DDS 100", "started B.PNG 1/2 29", removedB,
                                                   "written MEDIA/UI/B.PNG 29"}));
    std::map<std::string, std::string> expected = kExampleTree;
    for (const char* kept : {".MEDIA.corvid-r4T5y6", "MEDIA/.A.DDS.corvid-Fresh1", "MEDIA/.todo.corvid-backup",
                             "MEDIA/.plan.txt.corvid-v2beta", "MEDIA/UI/.C.PNG.corvid-q1W2e3"}) {
        expected[kept] = "left by someone";
    }
    EXPECT_EQ(Snapshot(Out()), expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, LeftoverSweepTest, ::testing::Values(1u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

} // namespace
} // namespace corvid::test
