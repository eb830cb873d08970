// The dialog's unpack worker: what it tells the window and in which order (busy state, status
// texts, the completion box), the status a run ends with, its stop flag and its data file, with
// a recorder in the dialog's place. What the core writes and reports is tested through the core
// (tests/unpack).
#include "recorder.h"
#include "unpack_test_support.h"

#include "platform/core/utf.h"
#include "shell/unpack_worker.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using Events = std::vector<std::string>;

const std::string kStatusPrefix = "解包中：\r\n正在处理文件：  ";
const std::string kFinishedBox = "box 文件解压完成！\n ";
const std::string kDoneStatus = "status 解包完成！";

const Events kExampleEvents = {
    "busy 1",   "status " + kStatusPrefix + "A.DDS", "status " + kStatusPrefix + "B.PNG", kFinishedBox, "busy 0",
    kDoneStatus};

// The scratch layout of the unpack tests, with the worker run on it instead of the core.
class UnpackWorkerTest : public UnpackTest {
protected:
    // Writes the archive and runs the worker on it as the Unpack command starts it.
    void Unpack(const Bytes& manifest, const DataFileBuilder& data)
    {
        WriteArchive(manifest, data);
        ASSERT_TRUE(RunWorker(Pak(), Out(), recorder));
    }

    Recorder recorder;
};

class ExampleTest : public UnpackWorkerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExampleTest, UnpacksEndToEndInOrder)
{
    const ExampleArchive archive(GetParam());
    ASSERT_EQ(archive.manifest.size(), GetParam() ? 161u : 160u);
    // The writer's fixed start, as every manifest of the tool begins (46 bytes).
    const Bytes fixedStart = {0x00, 0x00, 0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00,
                              0x41, 0x00, 0x2F, 0x00, 0xA7, 0xC7, 0x00, 0x00, 0x25, 0x09, 0x00, 0x00,
                              0x06, 0x00, 0x4D, 0x00, 0x45, 0x00, 0x44, 0x00, 0x49, 0x00, 0x41, 0x00,
                              0x2F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x33, 0x5E, 0xED, 0xBC};
    ASSERT_TRUE(std::equal(fixedStart.begin(), fixedStart.end(), archive.manifest.begin()));

    Unpack(archive.manifest, archive.data);

    EXPECT_EQ(recorder.events, kExampleEvents);
    EXPECT_FALSE(recorder.pakOpenAtBox) << "the data file is closed before the completion message";
    EXPECT_EQ(Snapshot(Out()), kExampleTree);
    EXPECT_FALSE(g_pakIn.IsOpen());
    EXPECT_EQ(g_bUnpacking.load(), 0);
    EXPECT_EQ(g_unpackSummary.filesWritten, 2u);
    EXPECT_EQ(g_unpackSummary.fileEntries, 2u);
    EXPECT_EQ(g_unpackSummary.entriesFailed, 0u);
    EXPECT_FALSE(g_unpackSummary.archiveUnusable);
    EXPECT_FALSE(g_unpackSummary.stopped);
}

INSTANTIATE_TEST_SUITE_P(FinalByte, ExampleTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Present" : "Missing"; });

TEST_F(UnpackWorkerTest, RunsOnItsOwnThreadLikeTheDialogStartsIt)
{
    const ExampleArchive archive(false);
    WriteArchive(archive.manifest, archive.data);
    ASSERT_TRUE(RunWorkerOnThread(Pak(), Out(), recorder));
    EXPECT_EQ(recorder.events, kExampleEvents);
    EXPECT_EQ(Snapshot(Out()), kExampleTree);
}

TEST_F(UnpackWorkerTest, StopsBetweenEntriesWhenAsked)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 3);
    for (const char16_t* name : {u"1.TXT", u"2.TXT", u"3.TXT"}) manifest.File(name, data.Add("x"), 1);
    recorder.onEvent = [](const std::string& event) {
        if (event == "status " + kStatusPrefix + "2.TXT") g_bStopUnpack = true;
    };
    Unpack(manifest.Data(), data);

    // The entry under way is finished; the next one is not begun.
    EXPECT_EQ(Snapshot(Out()), (Tree{{"MEDIA/", ""}, {"MEDIA/1.TXT", "x"}, {"MEDIA/2.TXT", "x"}}));
    EXPECT_EQ(recorder.events,
              (Events{"busy 1", "status " + kStatusPrefix + "1.TXT", "status " + kStatusPrefix + "2.TXT",
                      "box 解包已中止。", "busy 0", "status 解包已中止：写出了 2 个文件（共 3 个）。"}));
    EXPECT_TRUE(g_unpackSummary.stopped);
    EXPECT_FALSE(g_pakIn.IsOpen());
    EXPECT_FALSE(g_bStopUnpack.load()); // the next run starts without a stop request
}

// A stop after a failure: the status names both, the stop first as the completion message does.
// The failure went to the window's list as it happened.
TEST_F(UnpackWorkerTest, StatusAfterAStopCountsTheFailuresToo)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 3).File(u"BAD.DAT", data.AddRaw(5, 8, {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}), 5);
    for (const char16_t* name : {u"2.TXT", u"3.TXT"}) manifest.File(name, data.Add("x"), 1);
    recorder.onEvent = [](const std::string& event) {
        if (event == "status " + kStatusPrefix + "2.TXT") g_bStopUnpack = true;
    };
    Unpack(manifest.Data(), data);

    EXPECT_EQ(g_unpackSummary.entriesFailed, 1u);
    EXPECT_EQ(recorder.failures, std::vector<std::string>{"MEDIA/BAD.DAT: 数据无法解压"});
    EXPECT_EQ(recorder.events.back(), "status 解包已中止：写出了 1 个文件（共 3 个）。\r\n1 个条目失败。");
}

TEST_F(UnpackWorkerTest, AStopAskedForBeforeTheStartIsNotLost)
{
    DataFileBuilder data;
    ManifestBuilder manifest;
    manifest.Folder(u"MEDIA/", 1).File(u"1.TXT", data.Add("x"), 1);
    g_bStopUnpack = true; // e.g. the dialog closed while the worker was being started
    Unpack(manifest.Data(), data);

    EXPECT_FALSE(fs::exists(Out() / "MEDIA" / "1.TXT"));
    EXPECT_TRUE(g_unpackSummary.stopped);
    EXPECT_FALSE(g_bStopUnpack.load());
}

TEST_F(UnpackWorkerTest, DataFileNotOpenIsReportedAndTheEndSequenceRuns)
{
    const ExampleArchive archive(false);
    WriteArchive(archive.manifest, archive.data);
    g_strPakPath = CString(*Utf8ToUtf16(Pak().string()));
    g_strOutDir = CString(*Utf8ToUtf16(Out().string())) + u'\\';
    g_hMainDlg = &recorder;
    SetMessageBoxSink(&recorder);
    UnpackThreadProc(nullptr); // g_pakIn was never opened
    g_hMainDlg = nullptr;
    SetMessageBoxSink(nullptr);

    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_TRUE(recorder.events[1].starts_with("box 无法读取数据文件：")) << recorder.events[1];
    EXPECT_EQ(recorder.events[2], "busy 0");
    EXPECT_TRUE(g_unpackSummary.archiveUnusable);
    EXPECT_TRUE(Snapshot(Out()).empty());
}

// The status a run ends with, for every kind of end: "解包完成！" only when everything was written
// without a failure or a warning; an unusable archive says so alone; a stop comes first, then
// failures, then warnings, the later ones as further lines.
TEST(UnpackEndStatusTest, SaysHowTheRunEnded)
{
    struct Row {
        std::string label;
        UnpackSummary summary;
        std::string status;
    };
    const auto summary = [](std::uint32_t written, std::uint32_t failed, std::uint32_t warned, bool unusable,
                            bool stopped) {
        UnpackSummary s;
        s.filesWritten = written;
        s.fileEntries = 5;
        s.entriesFailed = failed;
        s.entriesWarned = warned;
        s.archiveUnusable = unusable;
        s.stopped = stopped;
        return s;
    };
    const Row rows[] = {
        {"done", summary(5, 0, 0, false, false), "解包完成！"},
        {"unusable", summary(0, 0, 0, true, false), "解包失败，没有写出任何文件。"},
        {"failed", summary(3, 2, 0, false, false), "解包结束，但有 2 个条目失败。"},
        {"warned", summary(5, 0, 1, false, false), "解包完成，但有 1 个警告。"},
        {"failed and warned", summary(3, 2, 1, false, false), "解包结束，但有 2 个条目失败。\r\n1 个警告。"},
        {"stopped", summary(2, 0, 0, false, true), "解包已中止：写出了 2 个文件（共 5 个）。"},
        {"stopped after failures", summary(1, 1, 0, false, true),
         "解包已中止：写出了 1 个文件（共 5 个）。\r\n1 个条目失败。"},
        {"stopped after warnings", summary(2, 0, 3, false, true),
         "解包已中止：写出了 2 个文件（共 5 个）。\r\n3 个警告。"},
        {"stopped after both", summary(1, 1, 1, false, true),
         "解包已中止：写出了 1 个文件（共 5 个）。\r\n1 个条目失败。\r\n1 个警告。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Utf16ToUtf8Lossy(UnpackEndStatus(row.summary)), row.status);
    }
}

} // namespace
} // namespace corvid::test
