// The unpack core with a selection of PATHs: only the selected entries and the folders they lie
// in reach the disk; progress counts only those; names are judged as in a whole unpack.
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

class SelectiveUnpackTest : public UnpackTest {
protected:
    // MEDIA/ holds A.DDS, UI/, EVIL and EMPTY/; MEDIA/UI/ holds B.PNG and FONTS/; MEDIA/UI/FONTS/
    // holds C.TTF; MEDIA/EMPTY/ holds nothing. EVIL's name climbs out of the output folder.
    void SetUp() override
    {
        UnpackTest::SetUp();
        DataFileBuilder data;
        const std::uint32_t a = data.Add("AAAA");
        const std::uint32_t b = data.Add("BB");
        const std::uint32_t c = data.Add("C");
        WriteArchive(ManifestBuilder()
                         .Folder(u"MEDIA/", 4)
                         .File(u"A.DDS", a, 4, 4)
                         .Subfolder(u"UI/")
                         .File(u"..\\..\\EVIL.DDS", a, 4, 4)
                         .Subfolder(u"EMPTY/")
                         .Folder(u"MEDIA/UI/", 2)
                         .File(u"B.PNG", b, 2, 5)
                         .Subfolder(u"FONTS/")
                         .Folder(u"MEDIA/UI/FONTS/", 1)
                         .File(u"C.TTF", c, 1, 12)
                         .Folder(u"MEDIA/EMPTY/", 0)
                         .Data(),
                     data);
    }

    struct Outcome {
        UnpackResult result;
        std::vector<std::string> events;
        std::vector<CString> unmatched;
    };

    Outcome UnpackSelected(std::vector<CString> paths, unsigned threads)
    {
        PathSelection selection(std::move(paths));
        UnpackRequest request{CString(Utf8ToUtf16Lossy(Pak().string())), CString(Utf8ToUtf16Lossy(Out().string()))};
        request.selection = &selection;
        request.threads = threads;
        EventRecorder log;
        Outcome outcome;
        outcome.result = RunUnpack(request, log);
        outcome.events = log.lines;
        outcome.unmatched = selection.Unmatched();
        return outcome;
    }
};

struct SelectiveCase {
    std::vector<CString> paths;
    Tree tree;                       // what is on disk below the output folder afterwards
    std::vector<std::string> events; // as the event recorder has them, in order
    std::vector<CString> unmatched;
};

TEST_F(SelectiveUnpackTest, WritesOnlyWhatIsSelectedAndItsFolders)
{
    const std::string evil = "failed MEDIA/..\\..\\EVIL.DDS: 名称指向输出文件夹之外，已拒绝";
    const std::vector<SelectiveCase> cases = {
        {{u"UI/FONTS/C.TTF"},
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/FONTS/", ""}, {"MEDIA/UI/FONTS/C.TTF", "C"}},
         {"starting 1 files 1 bytes", "started C.TTF 0/1 1", "written MEDIA/UI/FONTS/C.TTF 1"},
         {}},
        {{u"media\\ui"},
         {{"MEDIA/", ""},
          {"MEDIA/UI/", ""},
          {"MEDIA/UI/B.PNG", "BB"},
          {"MEDIA/UI/FONTS/", ""},
          {"MEDIA/UI/FONTS/C.TTF", "C"}},
         {"starting 2 files 3 bytes", "started B.PNG 0/2 2", "written MEDIA/UI/B.PNG 2", "started C.TTF 1/2 1",
          "written MEDIA/UI/FONTS/C.TTF 1"},
         {}},
        {{u"**/*.dds", u"EMPTY/"},
         {{"MEDIA/", ""}, {"MEDIA/A.DDS", "AAAA"}, {"MEDIA/EMPTY/", ""}},
         {"starting 2 files 8 bytes", "started A.DDS 0/2 4", "written MEDIA/A.DDS 4", "started ..\\..\\EVIL.DDS 1/2 4",
          evil},
         {}}, // selected, and still refused
        {{u"NOPE", u"UI/B.PNG"},
         {{"MEDIA/", ""}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", "BB"}},
         {"starting 1 files 2 bytes", "started B.PNG 0/1 2", "written MEDIA/UI/B.PNG 2"},
         {u"NOPE"}},
        {{u"NOPE/*"}, {}, {"starting 0 files 0 bytes"}, {u"NOPE/*"}}, // nothing selected: nothing made, not even MEDIA/
    };
    for (const unsigned threads : {1u, 4u}) {
        for (const SelectiveCase& c : cases) {
            fs::remove_all(Out());
            const Outcome outcome = UnpackSelected(c.paths, threads);
            const std::string label = Utf16ToUtf8Lossy(c.paths[0]) + " on " + std::to_string(threads);
            EXPECT_FALSE(outcome.result.archiveUnusable) << label;
            EXPECT_EQ(fs::exists(Out()) ? Snapshot(Out()) : Tree{}, c.tree) << label;
            EXPECT_EQ(outcome.events, c.events) << label;
            EXPECT_EQ(outcome.unmatched, c.unmatched) << label;
        }
    }
    EXPECT_FALSE(fs::exists(Root().parent_path() / "EVIL.DDS"));
}

TEST_F(SelectiveUnpackTest, SelectedNamesGoWhereAWholeUnpackPutsThem)
{
    // "ui/" is spelled first by an entry left out; the selected file still goes below it, as the
    // whole unpack put it, and into the tree that unpack left.
    DataFileBuilder data;
    const std::uint32_t x = data.Add("X");
    const std::uint32_t y = data.Add("Y");
    WriteArchive(ManifestBuilder()
                     .Folder(u"MEDIA/", 2)
                     .File(u"ui\\X.DDS", x, 1)
                     .Subfolder(u"UI/")
                     .Folder(u"MEDIA/UI/", 1)
                     .File(u"Y.DDS", y, 1)
                     .Data(),
                 data);
    fs::create_directories(Out() / "MEDIA" / "ui");
    const Outcome outcome = UnpackSelected({u"UI/Y.DDS"}, 1);
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/ui/", ""}, {"MEDIA/ui/Y.DDS", "Y"}}));
    EXPECT_EQ(outcome.result.filesWritten, 1u);
    EXPECT_EQ(outcome.result.fileEntries, 1u);
}

} // namespace
} // namespace corvid::test
