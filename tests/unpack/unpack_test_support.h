// Shared pieces of the unpack tests: a scratch layout with the archive and the output folder side
// by side, the unpack core run on it as the dialog runs it with its events recorded, and the
// example archive.
#pragma once

#include "archive_builder.h"
#include "event_recorder.h"

#include "platform/core/file.h"
#include "platform/core/utf.h"
#include "unpack/unpack_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace corvid::test {

// The second example archive: root MEDIA/ holds the file A.DDS (100 bytes) and the subfolder UI/,
// which holds the file B.PNG. 160 bytes stored, 161 with the final byte.
inline const std::string kExampleA(100, 'a');
inline const std::string kExampleB = "B.PNG is not really a picture";
struct ExampleArchive {
    DataFileBuilder data;
    Bytes manifest;
    explicit ExampleArchive(bool withFinalByte)
    {
        const std::uint32_t a = data.Add(kExampleA);
        const std::uint32_t b = data.Add(kExampleB);
        manifest = ManifestBuilder()
                       .Folder(u"MEDIA/", 2)
                       .File(u"A.DDS", a, 100, 4)
                       .Subfolder(u"UI/")
                       .Folder(u"MEDIA/UI/", 1)
                       .File(u"B.PNG", b, static_cast<std::uint32_t>(kExampleB.size()), 5)
                       .Data(!withFinalByte);
    }
};
inline const std::map<std::string, std::string> kExampleTree = {
    {"MEDIA/", ""}, {"MEDIA/A.DDS", kExampleA}, {"MEDIA/UI/", ""}, {"MEDIA/UI/B.PNG", kExampleB}};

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

    // Writes the archive and runs the core on it.
    void Unpack(const Bytes& manifest, const DataFileBuilder& data)
    {
        WriteArchive(manifest, data);
        ASSERT_TRUE(RunUnpackOf(Pak(), Out()));
    }

    // Forgets the last run's events and result, for a next run in the same test.
    void Forget()
    {
        events.lines.clear();
        events.stop = false;
        result = UnpackResult();
    }
    EventRecorder events;
    UnpackResult result;

private:
    TempDir m_tmp;
};

} // namespace corvid::test
