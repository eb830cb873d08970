// Shared pieces of the worker tests: the fixed texts as UTF-8, and a scratch layout with the
// archive and the output folder side by side.
#pragma once

#include "archive_builder.h"
#include "event_recorder.h"
#include "recorder.h"

#include "platform/core/file.h"
#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvid::test {

inline const std::string kStatusPrefix = "解包中：\r\n正在处理文件：  ";
inline const std::string kFinishedBox = "box 文件解压完成！\n ";
inline const std::string kDoneStatus = "status 解包完成！";

// tmp/arc/DATA.PAK (+ ".MAN") and tmp/out/, the output folder.
class UnpackTest : public ::testing::Test {
protected:
    std::filesystem::path Arc() const { return m_tmp.Path() / "arc"; }
    std::filesystem::path Pak() const { return Arc() / "DATA.PAK"; }
    std::filesystem::path Out() const { return m_tmp.Path() / "out"; }
    const std::filesystem::path& Root() const { return m_tmp.Path(); }

    void SetUp() override
    {
        std::filesystem::create_directories(Arc());
        std::filesystem::create_directories(Out());
    }

    void WriteArchive(const Bytes& manifest, const DataFileBuilder& data)
    {
        WriteBytes(Pak(), data.Data());
        WriteBytes(Pak().string() + ".MAN", manifest);
    }

    // Runs the core on `pak` into `outDir` as the dialog's Unpack command starts it: the data
    // file opened first and handed over, the output folder followed by "\", one thread. The
    // events go to `events`, the outcome to `result`; the data file must be closed by then.
    // Returns false when the data file could not be opened.
    bool RunUnpackOf(const std::filesystem::path& pak, const std::filesystem::path& outDir)
    {
        const CString pakPath(Utf8ToUtf16Lossy(pak.string()));
        CFile dataFile;
        if (!dataFile.Open(pakPath, CFile::modeRead)) return false;
        UnpackRequest request{pakPath, CString(Utf8ToUtf16Lossy(outDir.string())) + u'\\', &dataFile};
        request.threads = 1;
        result = RunUnpack(request, events);
        EXPECT_FALSE(dataFile.IsOpen()) << "the data file is closed when the run ends";
        return true;
    }

    // Writes the archive and runs the worker on it.
    void Unpack(const Bytes& manifest, const DataFileBuilder& data)
    {
        WriteArchive(manifest, data);
        ASSERT_TRUE(RunWorker(Pak(), Out(), recorder));
    }

    // Forgets the last run's events and result, for a next run in the same test.
    void Forget()
    {
        events.lines.clear();
        events.stop = false;
        result = UnpackResult();
    }

    Recorder recorder;
    EventRecorder events;
    UnpackResult result;

private:
    TempDir m_tmp;
};

} // namespace corvid::test
