// Shared pieces of the worker tests: the fixed texts as UTF-8, and a scratch layout with the
// archive and the output folder side by side.
#pragma once

#include "archive_builder.h"
#include "recorder.h"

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

    // Writes the archive and runs the worker on it.
    void Unpack(const Bytes& manifest, const DataFileBuilder& data)
    {
        WriteArchive(manifest, data);
        ASSERT_TRUE(RunWorker(Pak(), Out(), recorder));
    }

    Recorder recorder;

private:
    TempDir m_tmp;
};

} // namespace corvid::test
